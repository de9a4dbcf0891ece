#pragma once
// The numbered message and format texts shared by the assessment, the FTP
// transfer, the security regions, the Anarede reader and the case comparison
// report. A slot holds a literal line or a format beginning with "(" that the
// user formats at run time through the run-time layer. Filled once at
// start-up; nothing writes it afterwards.

#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int MSG_TABLE_SLOTS = 2000;
extern FixedTable<FText<128>, MSG_TABLE_SLOTS> MSG_TABLE;

// Blanks all 2000 slots and puts each text into its slot.
void DSA_MESSAGES_INIT();

}  // namespace kelvora
