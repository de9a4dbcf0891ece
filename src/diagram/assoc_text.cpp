// The Associate Text dialog (resource 111) on the project's dialog layer.

#include "diagram/assoc_text.h"

#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "diagram/drw_modules.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_lists.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "platform/threads/run_flags.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

// Lets the user pick a component type, an element and a quantity, and binds a diagram text box to
// them. ASSOC_TEXT_DIALOG_OPEN sets the dialog up and keeps one Run on its stack, which the
// callbacks share by reference while the modal loop runs. A click on a type button goes through
// kind_of to fill, which reloads both lists and records the kind. Apply hands that kind and the
// two fields to ASSOC_TEXT_APPLY, which checks them before it calls DRW_TEXTBOX_BIND. Template,
// callbacks and field reads meet through the control ids below.
constexpr int kBus = 1020, kGen = 1021, kLoad = 1022, kBranch = 1023, kShunt = 1024, kDc = 1025;
constexpr int kHeading = 1029, kElement = 1026, kQuantity = 1028, kApply = 1019;
constexpr int kGroupType = 1030, kGroupId = 1031, kGroupVar = 1032;

// A row is found by kind - 1 and a quantity's code is its place in the row plus 1, so both orders
// are part of the binding: "Qg (MVAR)" is code 2 of the generator row. bipole_tie in
// drw_bipole.cpp passes branch codes 1 to 4 as plain numbers, so moving an entry of the branch row
// would change what its boxes show.
const std::vector<const char*> kNames[] = {
    {"Number", "Number and Name", "Volt and Angle", "Volt", "Shunt MW", "Shunt MVAR"},
    {"Pg (MW)", "Qg (MVAR)"},
    {"Pl (MW)", "Ql (MVAR)"},
    {"Qsht (MVAR)"},
    {"P from-to (MW)", "Q from-to (MVAR)", "P to-from (MW)", "Q to-from (MVAR)"},
    {"V rectifier (kV)", "Alfa rectifier (degrees)", "Pac rectifier (MW)", "Qac rectifier (MVAR)",
     "Tap rectifier (MVAR)", "V inverter (kV)", "Gama inverter (degrees)", "Pac inverter (MW)",
     "Qac inverter (MVAR)", "Tap inverter (MVAR)", "Idc (A)"},
};

// The text-box kind of each button.
int kind_of(int button) {
  switch (button) {
    case kBus: return txkind::BUS;
    case kGen: return txkind::GEN;
    case kLoad: return txkind::LOAD;
    case kBranch: return txkind::BRANCH;
    case kShunt: return txkind::SHUNT;
    default: return txkind::DCLINK;
  }
}

// State shared by the callbacks of one opening. kind has to agree with the lists on show, because
// ASSOC_TEXT_APPLY goes by it and does not ask which radio button is checked.
struct Run {
  int box = 0;  // -1 after Cancel
  int kind = txkind::BUS;
  std::vector<std::pair<std::string, int>> poles;  // DC items and their poles
};

ui::DialogTemplate assoc_template() {
  ui::DialogTemplate t;
  t.resource = ASSOC_TEXT_RESOURCE;
  t.caption = "Associate Text";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(kGroupType, ControlKind::GROUP_BOX, "Component Type", 0, 0));
  const std::pair<int, const char*> buttons[] = {{kBus, "Bus"},       {kGen, "Generator"}, {kLoad, "Load"},
                                                 {kBranch, "Branch"}, {kShunt, "Shunt"},   {kDc, "DC Link"}};
  int row = 0;
  for (const auto& [id, text] : buttons) {
    c.push_back(DLG_CONTROL(id, ControlKind::RADIO_BUTTON, text, row / 3, row % 3, kGroupType,
                            id == kBus ? ui::DLG_STYLE_GROUP_START : 0u));
    ++row;
  }
  c.push_back(DLG_CONTROL(kGroupId, ControlKind::GROUP_BOX, "Component ID", 1, 0));
  c.push_back(DLG_CONTROL(kHeading, ControlKind::STATIC_TEXT, "Number - Name - ID", 0, 0, kGroupId));
  // Editable, so the field may hold text that is in no item and Apply has to check it. Sorted, so
  // an item's place in the list does not give the number of its element.
  c.push_back(DLG_CONTROL(kElement, ControlKind::COMBO_BOX, "", 1, 0, kGroupId,
                          ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED));
  c.push_back(DLG_CONTROL(kGroupVar, ControlKind::GROUP_BOX, "Variable Type", 2, 0));
  c.push_back(DLG_CONTROL(kQuantity, ControlKind::COMBO_BOX, "", 0, 0, kGroupVar,
                          ui::DLG_STYLE_EDITABLE | ui::DLG_STYLE_SORTED));
  c.push_back(DLG_CONTROL(kApply, ControlKind::PUSH_BUTTON, "Apply", 3, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 3, 1));
  return t;
}

std::string label(const EXTNUM& n) { return EXTNUM_TO_TEXT(n).str(); }

// Reloads both lists for kind. The old items and poles go first, so that nothing of the former
// type can be picked or matched afterwards.
void fill(Dialog& d, Run& run, int kind) {
  int s = 0;
  run.kind = kind;
  DLG_LIST_CLEAR(d, kElement, s);
  DLG_LIST_CLEAR(d, kQuantity, s);
  run.poles.clear();
  switch (kind) {
    case txkind::BUS:
      DLG_FILL_BUS_LIST(d, kElement);
      break;
    case txkind::GEN:
      for (int u = 1; u <= GENUNIT_COUNT; ++u) {
        EXTNUM b{};
        FText<2> id;
        GENUNIT_BUS_AND_ID(u, b, id);
        // A unit whose bus number is 0 is left out; the loads and shunts below follow the same
        // rule.
        if (b.main != 0) DLG_LIST_ADD(d, kElement, label(b) + " - " + id.str(), s);
      }
      break;
    case txkind::LOAD:
      for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
        EXTNUM b{};
        FText<2> id;
        LOADUNIT_GET_KEY(u, b, id);
        if (b.main != 0) DLG_LIST_ADD(d, kElement, label(b) + " - " + id.str(), s);
      }
      break;
    case txkind::BRANCH:
      for (int k = 1; k <= BRANCH_COUNT; ++k) {
        DLG_LIST_ADD(d, kElement,
                     label(BRANCH_GET_FROM_BUSNO(k)) + " - " + label(BRANCH_GET_TO_BUSNO(k)) + " - " +
                         BRANCH_GET_CIRCUIT_ID(k).str(),
                     s);
      }
      break;
    case txkind::SHUNT:
      for (int i = 1; i <= SHUNT_COUNT; ++i) {
        if (SHUNT[i].SHTBUS.main != 0) DLG_LIST_ADD(d, kElement, label(SHUNT[i].SHTBUS), s);
      }
      break;
    default:
      for (int k = 1; k <= DCPOLE_COUNT(); ++k) {
        EXTNUM r{}, v{};
        FText<2> id;
        DCPOLE_GET_BUSES_CIRCUIT(k, r, v, id);
        const int ri = BUS_FIND_INDEX(r), vi = BUS_FIND_INDEX(v);
        // Fixed columns: the rectifier's number starts in column 3 and its name in 13, the
        // inverter's in 29 and 39, the circuit id in 76, and T90 sets the last number at column
        // 90. A bus that is not found gets an empty name instead of a lookup with index 0.
        const std::string item = rt::FMT("(2X,A9,1X,A12,4X,A9,1X,A12,12X,I1,A3,9X,A2,T90,I2)",
                                         {EXTNUM_TO_TEXT(r), ri != 0 ? BUS_GET_NAME(ri) : FText<12>(),
                                          EXTNUM_TO_TEXT(v), vi != 0 ? BUS_GET_NAME(vi) : FText<12>(), 1,
                                          FText<3>("(+)"), id, DCPOLE_COUNT()});
        DLG_LIST_ADD(d, kElement, item, s);
        // The list is sorted, so the pole is found again by the whole text of its item; this must
        // be the very string added above.
        run.poles.emplace_back(item, k);
      }
      break;
  }
  for (const char* q : kNames[kind - 1]) DLG_LIST_ADD(d, kQuantity, q, s);
}

std::string heading(int kind) {
  switch (kind) {
    case txkind::BUS: case txkind::SHUNT: return "Bus No. Name";
    case txkind::GEN: case txkind::LOAD: return "Bus No. Name # ID";
    case txkind::BRANCH: return "From - To # ID";
    default: return "Ret - Inv - Pole - Bipole";
  }
}

// The quantity code of the text in the field, 0 when it names none.
int quantity(const Dialog& d, int kind) {
  std::string text;
  int s = 0;
  DLG_GET_TEXT(d, kQuantity, text, s);
  const auto& names = kNames[kind - 1];
  // Compares the whole text, so a typed entry counts only when it is spelled exactly as in the
  // row: "Volt" gives 4 for a bus, while "volt" gives 0. The sorted list's own position could not
  // serve as the code.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (text == names[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Binds the box; false with a message when the fields name nothing.
bool ASSOC_TEXT_APPLY(const Dialog& d, Run& run) {
  const int kind = run.kind;
  const int q = quantity(d, kind);
  std::string element;
  int s = 0;
  DLG_GET_TEXT(d, kElement, element, s);
  if (kind == txkind::BRANCH) {
    // Read as the list items show it, "from - to - circuit": five items,
    // blank or comma separated; the second and fourth are only separators.
    FText<9> from, dash1, to, dash2;
    FText<2> id;
    const rt::Target items[] = {rt::Target::of(from), rt::Target::of(dash1), rt::Target::of(to),
                                rt::Target::of(dash2), rt::Target::of(id)};
    // "101 - 102 - 1" gives from 101, to 102 and id 1. The blanks round the dashes matter, as they
    // are what parts the five items.
    if (rt::LIST_READ(element, items) != rt::IOSTAT_OK) {
      MSG_BOX_STATUS(status::FIELD_ERROR);
      return false;
    }
    const EXTNUM a = EXTNUM_FROM_TEXT(from.view()), b = EXTNUM_FROM_TEXT(to.view());
    ID2_ADJUSTL(id);
    // The element is checked before the quantity, so with both fields wrong the user hears of the
    // element first. Nothing is bound until both have passed.
    if (BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(a), BUS_FIND_INDEX(b), id) == 0) {
      ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Associate Text", "No such branch.");
      return false;
    }
    if (q == 0) {
      ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Associate Text", "No such variable.");
      return false;
    }
    // Four blanks follow the circuit id, the same form in which bipole_tie passes the text for the
    // boxes it adds.
    DRW_TEXTBOX_BIND(txkind::BRANCH, q, a, b, id.str() + "    ", run.box);
    return true;
  }
  if (kind == txkind::DCLINK) {
    int pole = 0;
    // Without a break, the last of several equal items wins. Text that matches no item leaves pole
    // at 0.
    for (const auto& [item, k] : run.poles) {
      if (item == element) pole = k;
    }
    EXTNUM r{}, v{};
    FText<2> id;
    if (pole != 0) DCPOLE_GET_BUSES_CIRCUIT(pole, r, v, id);
    // The test for pole 0 comes first: r is then still empty and must not decide the matter.
    if (pole == 0 || BUS_FIND_INDEX(r) == 0) {
      ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Associate Text", "No such DC link.");
      return false;
    }
    if (q == 0) {
      ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Associate Text", "No such variable.");
      return false;
    }
    DRW_TEXTBOX_BIND(txkind::DCLINK, q, r, v, id.str() + "    ", run.box);
    return true;
  }
  // Bus, generator, load and shunt share this path: the bus number is read from the start of the
  // same field, whichever of the four lists filled it.
  const EXTNUM bus = DLG_READ_BUSNUM(d, kElement, "Bus Number");
  if (!BUS_EXISTS(bus)) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Associate Text", "No such bus.");
    return false;
  }
  if (q == 0) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Associate Text", "No such variable.");
    return false;
  }
  // These four kinds hang on a single bus, so the second bus key stays empty.
  DRW_TEXTBOX_BIND(kind, q, bus, EXTNUM{}, " ", run.box);
  return true;
}

}  // namespace

bool ASSOC_TEXT_DIALOG_OPEN(int box) {
  // True tells the caller that no box was bound, so a busy dialog layer looks the same to it as
  // Cancel.
  if (ui::DLG_DATA_DIALOG_BUSY()) return true;
  int s = 0;
  // Registered at the first opening; later ones find the template and use it again.
  if (!ui::DLG_TEMPLATE_EXISTS(ASSOC_TEXT_RESOURCE)) ui::DLG_TEMPLATE_REGISTER(assoc_template(), s);
  Dialog d;
  ui::DLG_INIT(d, ASSOC_TEXT_RESOURCE, s);
  if (s != 0) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Error", "Dialog Box Failed");
    return true;
  }
  Run run;
  run.box = box;
  // Raised only after the last early return, so a dialog that fails to start cannot leave the flag
  // set. It is lowered as soon as the modal loop ends.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  for (int b : {kBus, kGen, kLoad, kBranch, kShunt, kDc}) {
    ui::DLG_SET_CALLBACK(
        d, b, DlgEvent::CLICKED,
        [&run](Dialog& dlg, int id, DlgEvent) {
          int st = 0;
          ui::DLG_SET_TEXT(dlg, kHeading, heading(kind_of(id)), st);
          fill(dlg, run, kind_of(id));
        },
        s);
  }
  // Apply ends the dialog only once the box is bound: a field that names
  // nothing keeps it open instead of adding an unbound box.
  ui::DLG_SET_CALLBACK(
      d, kApply, DlgEvent::CLICKED,
      [&run](Dialog& dlg, int, DlgEvent) {
        if (ASSOC_TEXT_APPLY(dlg, run)) ui::DLG_EXIT(dlg, kApply);
      },
      s);
  ui::DLG_SET_CALLBACK(
      d, ui::IDCANCEL, DlgEvent::CLICKED,
      [&run](Dialog& dlg, int, DlgEvent) {
        // The box number is overwritten here, after which it can no longer be bound; the return
        // below reads the -1 as cancelled.
        run.box = -1;
        ui::DLG_EXIT(dlg, ui::IDCANCEL);
      },
      s);
  ui::DLG_SET_CHECK(d, kBus, true, s);
  // The lists must match the button checked above before the loop starts, since Apply may be
  // pressed without a click on any type.
  fill(d, run, txkind::BUS);
  const int result = ui::DLG_MODAL(d, s);
  DIALOG_OPEN_FLAG.store(L_FALSE);
  // Two tests, because the loop may also end with a result that came from neither button; anything
  // but Apply counts as cancelled.
  return run.box < 0 || result != kApply;
}

}  // namespace kelvora
