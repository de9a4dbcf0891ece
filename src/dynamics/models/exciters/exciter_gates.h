#pragma once
// The limiter gates of the exciter types that take the under-excitation
// limiter's signal through a high-value gate after their regulator and,
// most of them, the over-excitation limiter's through a low-value gate
// after that: the gate weights, their switching in the limit pass, the gated
// output and its entries; and the output window of the static types, which
// follows the terminal voltage and the field current.

#include "dynamics/models/controllers/exciter_table.h"

namespace kelvora {

// The companion mode that refreshes a controller's output in the record.
inline constexpr int EXC_MODE_REFRESH = 7;

// Gate weights in WorkA: the regulator's output and the UEL signal in the
// high-value gate, that gate's output and the OEL signal in the low-value
// gate (1 for the input that passes, 0 for the other).
enum { EXC_GATE_WA = 1, EXC_GATE_WU = 2, EXC_GATE_WH = 3, EXC_GATE_WO = 4 };

// The weights that pass the regulator, and limiter signals that neither gate
// selects until a limiter delivers one.
void EXC_GATES_START(REGT_REC& r);
// (wA va + wU Vuel) wH + wO Voel.
double EXC_GATED_SIGNAL(const REGT_REC& r, double va);
// Mode 5: each gate whose limiter the slot has compares its inputs anew
// (refreshing the limiter's signal first); changed := 1 when a selection
// changes. Without `low_gate` only the high-value gate exists.
void EXC_GATES_SWITCH(int slot, REGT_REC& r, double va, bool low_gate, int& changed);
// The companion's gated signal: the OEL's or the UEL's refreshed signal
// while its gate passes it, else va.
double EXC_GATED_OUTPUT(int slot, REGT_REC& r, double va);
// Entries of the gated signal in the row being built, each times k: wA wH k
// at the regulator's column, then the UEL's (wH wU k) and OEL's (wO k).
void EXC_GATED_ENTRIES(int slot, const REGT_REC& r, int va_column, double k);

// Output window of the static types: Vt (WorkB[1]) = the bus voltage (at
// least 1e-5), P(22) = Efdmin Vt, P(21) = Efdmax Vt - Kc Ifd.
enum { EXC_STATIC_EHI = 21, EXC_STATIC_ELO = 22, EXC_STATIC_VT = 1 };
void EXC_STATIC_WINDOW(int slot, REGT_REC& r, double efdmin, double efdmax, double kc);

}  // namespace kelvora
