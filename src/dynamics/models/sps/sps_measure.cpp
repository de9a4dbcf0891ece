// Measurement blocks: bus, machine, DC-link pole, relay and branch
// quantities of the simulated network. None has inputs (level 1).

#include <cmath>
#include <string>

#include "core/messages.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/sps/sps.h"
#include "dynamics/run/netquant.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

// Brings values of the simulated network into a scheme, where other blocks read them as inputs.
// DEFINE checks the argument count, reads the element's identity and turns the quantity name into
// a code; INIT and STEP switch on that code and write ANAOUT, or LOGOUT for on/off quantities.
// Bus, machine and DC blocks look up their element at each call, while branch blocks find it once
// at INIT and reuse the stored index. A missing element does not stop a run: depending on the
// block, the output is zero or keeps its last value.
std::size_t u(int i) { return static_cast<std::size_t>(i); }

// Cuts the trailing blanks so that an argument can equal a plain name; an all-blank text gives an
// empty string.
std::string rtrim(std::string_view s) {
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// The code of the last argument among names (1-based); 0 when none matches.
template <std::size_t N>
int quantity_code(const char* const (&names)[N], int arg) {
  // SPS_PARSE_STATEMENT has already upper-cased the arguments, so an exact comparison accepts
  // names typed in either case.
  const std::string q = rtrim(ARG[u(arg)].view());
  for (std::size_t i = 0; i < N; ++i) {
    if (q == names[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The position in each of these lists is the code that the matching switch tests: VOLT is second,
// hence case 2 in SPS_BUS. Inserting or reordering names shifts the codes, so a list and its
// switch must change together.
const char* const kBusQty[] = {"FREQ", "VOLT", "PL", "QL"};
const char* const kGenQty[] = {"PG", "QG", "I", "NG", "IFD", "EFD", "W"};
const char* const kHvdcQty[] = {"PRET", "PINV", "QRET", "QINV", "VDRET", "VDINV", "ID", "BLOCK"};
// These codes are read by SPS_BRANCH_QUANTITY.
const char* const kBranchQty[] = {"PFLOW", "QFLOW", "SFLOW", "IFLOW", "STATUS"};

// Starts a measurement definition: the argument count, then no inputs.
bool begin_define(int k, int args, int& status) {
  status = 0;
  if (NARG != args) {
    status = SPS_ERR_ARG_COUNT;
    return false;
  }
  CMD(k).NINP = 0;
  // Level 1 counts as already sorted: SPS_SORT_BLOCKS skips the block, and blocks that read it can
  // be placed from the first pass.
  CMD(k).LEVEL = 1;
  return true;
}

std::string bus_text(const EXTNUM& b) { return EXTNUM_TO_TEXT(b).str(); }

// Accepted branch types of the three branch keywords.
bool type_accepted(std::string_view keyword, int kind) {
  if (keyword == "TLINE") return kind == 0 || kind == 9;
  if (keyword == "TRAFO") return kind >= 1 && kind <= 7;
  // Kind 0 is accepted here and for TLINE, so a branch of that kind can be measured under either
  // keyword.
  return kind == 0 || kind == 8;  // SERCAP
}

// Serves the three branch keywords. IPAR[2] holds the quantity code, IPAR[4] the branch index,
// IPAR[5] the reversed flag and IPAR[11] whether INIT found a usable branch. STEP relies on the
// last three, so INIT must come first.
void branch_block(std::string_view keyword, int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    if (!begin_define(k, 4, status)) return;
    if ((status = SPS_ARG_BUS(ARG[1].view(), b.BUS1)) != 0) return;
    if ((status = SPS_ARG_BUS(ARG[2].view(), b.BUS2)) != 0) return;
    if ((status = SPS_ARG_CKT(ARG[3].view(), b.CKT)) != 0) return;
    b.IPAR[2] = quantity_code(kBranchQty, 4);
    // An unknown quantity sets the error but does not return, so a missing branch is still
    // reported for the same statement. The missing branch alone is only a warning and leaves
    // status at 0.
    if (b.IPAR[2] == 0) status = SPS_ERR_PARAMETER;
    int index = 0, state = 0, kind = 0, reversed = 0;
    BRANCH_FIND(b.BUS1, b.BUS2, b.CKT, index, state, kind, reversed);
    if (index == 0) {
      MSG_LINE("Warning(SPS): Branch " + bus_text(b.BUS1) + "-" + bus_text(b.BUS2) + "#" + b.CKT.str() +
               " not found");
    }
  } else if (mode == SPS_MODE_INIT) {
    int index = 0, state = 0, kind = 0, reversed = 0;
    // The search is made only when both buses exist; otherwise index stays 0 and the block takes
    // the not-found path.
    if (BUS_FIND_INDEX(b.BUS1) > 0 && BUS_FIND_INDEX(b.BUS2) > 0) {
      BRANCH_FIND(b.BUS1, b.BUS2, b.CKT, index, state, kind, reversed);
    }
    if (index == 0 || !type_accepted(keyword, kind)) {
      MSG_LINE("Warning(UDSPS): Trans. Line not found at line ");
      // From here on STEP gives zero on both outputs instead of using a stale index.
      b.IPAR[11] = L_FALSE;
      return;
    }
    b.IPAR[4] = index;
    b.IPAR[5] = reversed;
    b.IPAR[11] = L_TRUE;
    // The quantity is computed at INIT too, so blocks that read this one have a starting value.
    SPS_BRANCH_QUANTITY(k);
  } else if (mode == SPS_MODE_STEP) {
    if (IS_TRUE(b.IPAR[11])) {
      SPS_BRANCH_QUANTITY(k);
    } else {
      b.ANAOUT = 0.0;
      b.LOGOUT = 0.0;
    }
  }
}

}  // namespace

void SPS_BUS(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    if (!begin_define(k, 2, status)) return;
    if ((status = SPS_ARG_BUS(ARG[1].view(), b.BUS1)) != 0) return;
    b.IPAR[1] = quantity_code(kBusQty, 2);
    if (b.IPAR[1] == 0) status = SPS_ERR_PARAMETER;
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    // The bus is searched at each call, so one that cannot be found reads as 0 and one that is
    // found again resumes by itself.
    const int i = BUS_FIND_INDEX(b.BUS1);
    if (i == 0) {
      b.ANAOUT = 0.0;
      return;
    }
    switch (b.IPAR[1]) {
      // The frequency is held as a per-unit deviation from 60 Hz: 0 gives 60, and -0.01 gives 0.99
      // * 60 = 59.4.
      case 1: b.ANAOUT = (BUS_GET_FREQ(i) + 1.0) * 60.0; break;
      case 2: b.ANAOUT = BUS_VOLTAGE_MAGNITUDE(i); break;
      case 3: b.ANAOUT = LOADM_BUS_P(i); break;
      case 4: b.ANAOUT = LOADM_BUS_Q(i); break;
      default: b.ANAOUT = 0.0; break;
    }
  }
}

// Measures a machine named by bus and an integer identifier, kept in IPAR[1]; IPAR[2] holds the
// quantity code. A machine without a model is only a warning at DEFINE, so the statement stays
// valid.
void SPS_GEN(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    if (!begin_define(k, 3, status)) return;
    if ((status = SPS_ARG_BUS(ARG[1].view(), b.BUS1)) != 0) return;
    if ((status = SPS_ARG_INT(ARG[2].view(), b.IPAR[1])) != 0) return;
    b.IPAR[2] = quantity_code(kGenQty, 3);
    if (b.IPAR[2] == 0) status = SPS_ERR_PARAMETER;
    int entry = 0;
    if (!DIN_FIND_ON_BUS(b.BUS1, DYN_CAT_SGEN, b.IPAR[1], entry)) {
      MSG_LINE("Warning(SPS): No gen model at bus " + bus_text(b.BUS1));
    }
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    // The two failures differ: a missing bus gives 0, while a bus without the machine's model
    // leaves the last output in place.
    if (BUS_FIND_INDEX(b.BUS1) == 0) {
      b.ANAOUT = 0.0;
      return;
    }
    int entry = 0;
    if (!DIN_FIND_ON_BUS(b.BUS1, DYN_CAT_SGEN, b.IPAR[1], entry)) return;
    // The directory entry leads to the machine's own number, which the machine functions take.
    const int n = DIN[entry].instance;
    switch (b.IPAR[2]) {
      case 1: b.ANAOUT = MACH_PE(n); break;
      case 2: b.ANAOUT = MACH_Q_NOW(n); break;
      case 3: b.ANAOUT = MACH_CURRENT_MAG(n); break;
      case 4: b.ANAOUT = static_cast<double>(MACH_UNITS(n)); break;
      case 5: b.ANAOUT = MACH_IFD(n); break;
      case 6: b.ANAOUT = MACH_EFD(n); break;
      // At INIT the speed is given as 1.0 without asking the machine; it is read from the first
      // step on.
      case 7: b.ANAOUT = mode == SPS_MODE_INIT ? 1.0 : MACH_SPEED(n); break;
      default: b.ANAOUT = 0.0; break;
    }
  }
}

void SPS_HVDC(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    if (!begin_define(k, 4, status)) return;
    if ((status = SPS_ARG_BUS(ARG[1].view(), b.BUS1)) != 0) return;
    if ((status = SPS_ARG_BUS(ARG[2].view(), b.BUS2)) != 0) return;
    if ((status = SPS_ARG_CKT(ARG[3].view(), b.CKT)) != 0) return;
    b.IPAR[2] = quantity_code(kHvdcQty, 4);
    if (b.IPAR[2] == 0) status = SPS_ERR_PARAMETER;
    if (DCPOLE_FIND_BY_BUSES(b.BUS1, b.BUS2, b.CKT) <= 0) {
      MSG_LINE("Warning(SPS): No hvdc model at " + bus_text(b.BUS1) + "-" + bus_text(b.BUS2) + "#" + b.CKT.str());
    }
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    // The pole as named (rectifier first), then its dynamic link; without
    // either the output keeps its last value.
    const int p = DCPOLE_FIND_BY_BUSES(b.BUS1, b.BUS2, b.CKT);
    if (p <= 0) return;
    const int h = HVDC_FIND_BY_ID(p);
    if (h == 0) return;
    switch (b.IPAR[2]) {
      case 1: b.ANAOUT = HVDC_GET_PR(h); break;
      case 2: b.ANAOUT = HVDC_GET_PI(h); break;
      case 3: b.ANAOUT = HVDC_GET_QR(h); break;
      case 4: b.ANAOUT = HVDC_GET_QI(h); break;
      case 5: b.ANAOUT = HVDC_GET_VDR(h); break;
      case 6: b.ANAOUT = HVDC_GET_VDI(h); break;
      case 7: b.ANAOUT = HVDC_GET_ID(h); break;
      // The blocked state goes to LOGOUT, where gates read it. ANAOUT is left alone, so a
      // comparison or arithmetic block would not see the state.
      case 8: b.LOGOUT = IS_TRUE(HVDC_GET_BLOCKED(h)) ? 1.0 : 0.0; break;
      default: break;
    }
  }
}

// Reads whether the relay with the number in IPAR[1] has tripped. The relay is first asked at
// STEP; INIT just starts the output at 0.
void SPS_PROTEC(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    status = 0;
    if (NARG != 2) {
      status = SPS_ERR_ARG_COUNT;
      return;
    }
    b.NINP = 0;
    b.LEVEL = 1;
    status = SPS_ARG_INT(ARG[1].view(), b.IPAR[1]);
  } else if (mode == SPS_MODE_INIT) {
    b.LOGOUT = 0.0;
  } else if (mode == SPS_MODE_STEP) {
    // The dispatcher writes the record index back into the number it gets:
    // it is handed a copy. No answer (no relay with that number, or one
    // switched off) reads as not tripped. The dispatcher's missing-model
    // report also marks the data status word, which belongs to the readers,
    // not to a run: it is kept as it was.
    const int kept = DYN_STATUS;
    // The answer starts at 0 so that a dispatcher that leaves it untouched reads as not tripped;
    // only an answer of exactly 1 counts as a trip.
    int number = b.IPAR[1], answer = 0;
    PROT_MODEL_DISPATCH(PROT_MODE_TRIPPED, number, answer);
    DYN_STATUS = kept;
    b.LOGOUT = answer == 1 ? 1.0 : 0.0;
  }
}

// The keyword matters only at INIT, where it selects the branch kinds accepted; the three blocks
// otherwise behave alike.
void SPS_TLINE(int mode, int k, int& status) { branch_block("TLINE", mode, k, status); }
void SPS_TRAFO(int mode, int k, int& status) { branch_block("TRAFO", mode, k, status); }
void SPS_SERCAP(int mode, int k, int& status) { branch_block("SERCAP", mode, k, status); }

// Needs the index and reversed flag that branch_block stores at INIT. The flag picks the end of
// the branch that is measured, so the order of the buses in the statement decides which end's flow
// is read.
void SPS_BRANCH_QUANTITY(int k) {
  CMD_REC& b = CMD(k);
  const int i = b.IPAR[4];
  const bool to_end = b.IPAR[5] == 1;
  switch (b.IPAR[2]) {
    case 1: b.ANAOUT = to_end ? BRANCH_P_AT_TO_END(i) : BRANCH_P_AT_FROM_END(i); break;
    case 2: b.ANAOUT = to_end ? BRANCH_Q_AT_TO_END(i) : BRANCH_Q_AT_FROM_END(i); break;
    case 3: {
      double p = 0.0, q = 0.0;
      if (to_end) {
        BRANCH_PQ_AT_TO_END(i, p, q);
      } else {
        BRANCH_PQ_AT_FROM_END(i, p, q);
      }
      // Apparent power is the length of the P, Q pair: 3 and 4 give 5. It has no sign, unlike the
      // two flows it comes from.
      b.ANAOUT = std::sqrt(p * p + q * q);
      break;
    }
    case 4: {
      double re = 0.0, im = 0.0;
      if (to_end) {
        BRANCH_CURRENT_AT_TO_END(i, re, im);
      } else {
        BRANCH_CURRENT_AT_FROM_END(i, re, im);
      }
      b.ANAOUT = std::sqrt(re * re + im * im);
      break;
    }
    case 5:
      // The status is logical and goes to LOGOUT; ANAOUT keeps its value.
      b.LOGOUT = BRANCH_IS_CLOSED(i) ? 1.0 : 0.0;
      break;
    default:
      b.ANAOUT = 0.0;
      b.LOGOUT = 0.0;
      break;
  }
}

}  // namespace kelvora
