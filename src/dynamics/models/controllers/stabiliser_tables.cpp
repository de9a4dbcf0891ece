/*
 * Holds the stabiliser and limiter tables and sends each call to the model of the type found in
 * the slot. The three families follow one pattern: the run dispatcher gets its type from type_of,
 * looks up the model and passes the call on, and the equations dispatcher does the same with its
 * own check of slot and skip flag. A type without a model is reported when a line is read and
 * ignored in the other modes.
 */
#include "dynamics/models/controllers/stabiliser_tables.h"

#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/stabilisers/limiter_frame.h"
#include "dynamics/models/stabilisers/stabiliser_frame.h"

namespace kelvora {

CtrlTable<PSS_REC> PSS;
CtrlTable<UEL_REC> UEL;
CtrlTable<OEL_REC> OEL;

namespace {


// These modes handle data and do not simulate, so a skipped device can still be written out and
// edited.
bool passes_skip(int mode) {
  return mode == DYN_MODE_READ || mode == DYN_MODE_WRITE || mode == DYN_MODE_EDIT_FORMAT ||
         mode == DYN_MODE_EDIT_PARSE;
}

// The type a call works on: the code itself in mode 1, the slot's otherwise;
// 0 for nothing to do (no device, a skipped one, a slot outside the table).
template <class Rec>
int type_of(const CtrlTable<Rec>& t, int mode, int slot_or_type) {
  // In a read the argument is a type code, so it must not be tested as a slot number or used to
  // index the table.
  if (mode == DYN_MODE_READ) return slot_or_type;
  if (!t.valid(slot_or_type)) return 0;
  if (!passes_skip(mode) && t.skipped(slot_or_type)) return 0;
  return t.type(slot_or_type);
}

}  // namespace

void PSS_MODEL_RUN(int mode, int slot_or_type, int& arg) {
  const int type = type_of(PSS, mode, slot_or_type);
  if (type == 0) return;
  if (const PssModel* md = PSS_MODEL_OF(type)) {
    PSS_MODEL_MAIN(*md, mode, slot_or_type, arg);
  } else if (mode == DYN_MODE_READ) {
    // Reported for a read alone, since there the code comes from input data; in another mode an
    // unknown type ends the call quietly.
    CTRL_REFUSE_TYPE("PSS     ", type);
  }
}

void PSS_MODEL_EQUATIONS(int mode, int slot, double& value) {
  // There is no read mode here: the second argument is a slot in every mode, and a skipped device
  // is left out even in the modes that passes_skip lets through.
  if (!PSS.valid(slot) || PSS.skipped(slot)) return;
  if (const PssModel* md = PSS_MODEL_OF(PSS.type(slot))) PSS_MODEL_COMPANION(*md, mode, slot, value);
}

void UEL_MODEL_RUN(int mode, int slot_or_type, int& arg) {
  const int type = type_of(UEL, mode, slot_or_type);
  if (type == 0) return;
  if (const UelModel* md = UEL_MODEL_OF(type)) {
    UEL_MODEL_MAIN(*md, mode, slot_or_type, arg);
  } else if (mode == DYN_MODE_READ) {
    CTRL_REFUSE_TYPE("Lim.Sub.", type);
  }
}

void UEL_MODEL_EQUATIONS(int mode, int slot, double& value) {
  if (!UEL.valid(slot) || UEL.skipped(slot)) return;
  if (const UelModel* md = UEL_MODEL_OF(UEL.type(slot))) UEL_MODEL_COMPANION(*md, mode, slot, value);
}

void OEL_MODEL_RUN(int mode, int slot_or_type, int& arg) {
  const int type = type_of(OEL, mode, slot_or_type);
  if (type == 0) return;
  if (const OelModel* md = OEL_MODEL_OF(type)) {
    OEL_MODEL_MAIN(*md, mode, slot_or_type, arg);
  } else if (mode == DYN_MODE_READ) {
    CTRL_REFUSE_TYPE("Lim.Sobr", type);
  }
}

void OEL_MODEL_EQUATIONS(int mode, int slot, double& value) {
  if (!OEL.valid(slot) || OEL.skipped(slot)) return;
  if (const OelModel* md = OEL_MODEL_OF(OEL.type(slot))) OEL_MODEL_COMPANION(*md, mode, slot, value);
}

int PSS_SLOT_TYPE(int slot) { return PSS.type(slot); }
int UEL_SLOT_TYPE(int slot) { return UEL.type(slot); }
int OEL_SLOT_TYPE(int slot) { return OEL.type(slot); }

void PSS_PARAM_SET(int slot, int j, double x) {
  // The limit of 24 keeps callers to the data-line parameters; the derived values in P[25..40]
  // cannot be overwritten or read through this pair.
  if (!PSS.valid(slot) || j < 1 || j > 24) return;
  PSS.at(slot).P[static_cast<std::size_t>(j)] = x;
}

double PSS_PARAM_GET(int slot, int j) {
  if (!PSS.valid(slot) || j < 1 || j > 24) return 0.0;
  return PSS.at(slot).P[static_cast<std::size_t>(j)];
}

void PSS_SET_ALL_SLOTS(LOGICAL skip) { PSS.set_all(skip); }
void UEL_SET_ALL_SLOTS(LOGICAL skip) { UEL.set_all(skip); }
void OEL_SET_ALL_SLOTS(LOGICAL skip) { OEL.set_all(skip); }

}  // namespace kelvora
