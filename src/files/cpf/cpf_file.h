#pragma once
// The continuation data file (.cpf): one line per row of the load-growth
// table, the element, its kind letter and the P load, Q load and P
// generation growth in percent.

namespace kelvora {

// Writes every row of the table to a unit open for formatted writing.
void CPF_DATA_WRITE(int unit);
// Reads the file on an open unit into the table (replacing it). Status 0;
// 1 when every growth value is zero or there is no row; 7000 for a line that
// cannot be read, a kind letter other than S, A, Z, B, or a row beyond the
// table's 510 (the rows before it stay).
void CPF_DATA_READ(int unit, int& status);

}  // namespace kelvora
