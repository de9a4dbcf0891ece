#pragma once
// Continuation power flow: the load-growth table.
//
// The load-growth table does not exist yet: clearing it has nothing to do.

namespace kelvora {

// Sets the length of the load-growth table to 0.
inline void CPF_GROWTH_TABLE_CLEAR() {}

}  // namespace kelvora
