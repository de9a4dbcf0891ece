#pragma once
// The report table builder: one entry turns a report name of the tree into a
// filled report buffer, and the case report writer puts the power-flow text
// reports and the contingency summaries into a .rep file.

#include <string_view>

#include "reports/report_buffer.h"

namespace kelvora {

// Builds the report named (tree form, 20 characters) into buffer 1 (buffer
// == 1) or buffer 2 (any other value). Status 0, or 9000/9001 when the rows
// could not be allocated. A name found nowhere builds nothing.
void REPORT_BUILD(const REPORT_NAME& name, int buffer, int& status);
// The same; the length is ignored (names are always 20 characters).
void REPORT_BUILD_ENTRY(const REPORT_NAME& name, int length, int buffer, int& status);

// The case report on an open unit: header lines of the last power flow, the
// sections the switches ask for, the system summary and, when asked, the
// contingency summaries and the user-defined tables. Status 0, or 9001.
void REPORT_CASE_WRITE(int unit, int& status);

}  // namespace kelvora
