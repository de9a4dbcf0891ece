#pragma once
// What the exciter types with limiter gates after their regulator share
// beyond the gate switching itself (exciter_blocks.h): the gated output of
// the companion and its entries, and the output window of the static types,
// which follows the terminal voltage and the field current.

#include "dynamics/models/controllers/exciter_table.h"

namespace kelvora {

// Gate weights in WorkA: the regulator's output and the UEL signal in the
// high-value gate, that gate's output and the OEL signal in the low-value
// gate (1 for the input that passes, 0 for the other).
enum { EXC_GATE_WA = 1, EXC_GATE_WU = 2, EXC_GATE_WH = 3, EXC_GATE_WO = 4 };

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
// The static types whose regulator output VA is their first state: the
// limit pass (both gates, then the window), and Efd = CLAMP(gated VA, Elo,
// Ehi) with its entries.
void EXC_STATIC_LIMITS(int slot, REGT_REC& r, double efdmin, double efdmax, double kc, int& changed);
void EXC_STATIC_OUTPUT_ENTRIES(int slot, REGT_REC& r, double value);
double EXC_STATIC_OUTPUT(int slot, REGT_REC& r);

}  // namespace kelvora
