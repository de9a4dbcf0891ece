// The generator test dialogs.

#include "dialogs/dynamic/gen_test_dlg.h"

#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "dialogs/dynamic/dyn_fields.h"
#include "dialogs/network/dlg_values.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"
#include "platform/ui/dialog.h"
#include "services/testbench.h"

namespace kelvora {

namespace {

using dlgvalues::checked;
using dlgvalues::set_check;
using dlgvalues::set_enable;
using dlgvalues::set_text;
using dlgvalues::text_of;
using ui::ControlKind;
using ui::DLG_CONTROL;
using ui::Dialog;
using ui::DlgEvent;

// Put on the first radio button of each set only. The buttons that follow without it belong to the
// same set, so a button inserted ahead of the first one must take the flag over.
constexpr unsigned kGroupStart = ui::DLG_STYLE_GROUP_START;

// ---------------------------------------------------------------- dialog 185

namespace pt {
// Some of these ids return in namespace st with another meaning: 1987 is AVR here and ALL there,
// 1988 is STAB here and SELECT there, 1544 is STEP here and XE there. Each function therefore
// opens only its own dialog's namespace.
constexpr int MACHINE = 2217, OMIB = 2222, EIGEN = 2223, SIMULATIONS = 2229, PARAM = 2218;
constexpr int AVR = 1987, STAB = 1988, GOV = 2220;
constexpr int FIXED = 2234, SEQUENTIAL = 2250, RANDOM = 2235;
constexpr int SPEC = 2248, MIN = 2227, MAX = 2228;
constexpr int PER_UNIT = 2224, PERCENT = 2225, TREND = 2252, PRONY = 2253, SIGNAL = 2257;
constexpr int STEP = 1544, TIME = 2230, IC_FIXED = 2246, IC_RANDOM = 2249;
constexpr int PG = 2236, PG_MIN = 2232, PG_MAX = 2237, QG = 2238, QG_MIN = 2239, QG_MAX = 2240;
constexpr int VT = 2241, VT_MIN = 2242, VT_MAX = 2243, XE = 2247, XE_MIN = 2244, XE_MAX = 2245;
// Frames and labels only keep the template's ids unique.
constexpr int G_GEN = 4101, G_TYPE = 4102, G_PARAM = 4103, G_DEVICE = 4104, G_CHANGE = 4105, G_STEPMODE = 4106;
constexpr int G_OUTPUT = 4107, G_STEP = 4108, G_IC = 4109, G_ICCHANGE = 4110, G_PG = 4111, G_QG = 4112;
constexpr int G_VT = 4113, G_XE = 4114, L_BASE = 4130;
}  // namespace pt

// Number of the chosen entry in the PARAM list, counted from 1, with 0 for none. param_chosen sets
// it, param_ok refuses to go on while it is 0, and each opening of the dialog resets it.
int g_param_chosen = 0;

// The operating point of the parameter test: each quantity's specified value
// and the range of its random draws, in the order the fields are read.
struct OperatingField {
  // Control id of the edit field.
  int id;
  // Pointer to the settings member behind the field, so that one loop can show or read every
  // quantity without a line for each.
  double TESTBENCH_SETTINGS_REC::*value;
  // Name handed to the number reader along with the field.
  const char* name;
  bool range;  // a bound of the random draws, shown when the dialog opens
};
// One table serves both directions: the opening code shows only the rows marked as a range, while
// param_ok reads every row back into the settings. A quantity added here also needs its edit
// control in param_template.
constexpr OperatingField kOperatingFields[] = {
    {pt::XE, &TESTBENCH_SETTINGS_REC::xe, "Xe", false},
    {pt::XE_MIN, &TESTBENCH_SETTINGS_REC::xe_min, "Xe Min", true},
    {pt::XE_MAX, &TESTBENCH_SETTINGS_REC::xe_max, "Xe Max", true},
    {pt::PG, &TESTBENCH_SETTINGS_REC::pg, "Pg", false},
    {pt::PG_MIN, &TESTBENCH_SETTINGS_REC::pg_min, "Pg Min", true},
    {pt::PG_MAX, &TESTBENCH_SETTINGS_REC::pg_max, "Pg Max", true},
    {pt::QG, &TESTBENCH_SETTINGS_REC::qg, "Qg", false},
    {pt::QG_MIN, &TESTBENCH_SETTINGS_REC::qg_min, "Qg Min", true},
    {pt::QG_MAX, &TESTBENCH_SETTINGS_REC::qg_max, "Qg Max", true},
    {pt::VT, &TESTBENCH_SETTINGS_REC::vt, "Vt", false},
    {pt::VT_MIN, &TESTBENCH_SETTINGS_REC::vt_min, "Vt Min", true},
    {pt::VT_MAX, &TESTBENCH_SETTINGS_REC::vt_max, "Vt Max", true},
};

// Times carry their seconds mark. The operating point (Pg, Qg, Vt, Xe and
// their ranges) is in per unit, as its groups say, and carries none: "1.630 s"
// for a power names the wrong unit, even though the readers would take the
// number and leave the mark.
// OK reads every field back: a value too wide for its field is shown whole.
// A field gets the format's text as written, leading blanks included; the
// parameter test's simulation time and operating point are shown
// left-adjusted.
std::string f10_3s(double v) { return rt::FMT_FIT_REAL("(F10.3,' s')", v); }
// Same layout as f10_3s but without the unit. The step value uses it because it may be per unit or
// percent, depending on the step mode.
std::string f10_3(double v) { return rt::FMT_FIT_REAL("(F10.3)", v); }
std::string left_adjusted(const std::string& text) { return dynfields::trim(text); }
std::string per_unit(double v) { return left_adjusted(f10_3(v)); }
// Writes the number in list-directed form instead of a fixed three decimals, since a model
// parameter can be far smaller than 0.001.
std::string free_real(double v) { return dynfields::trim(rt::LIST_WRITE(std::initializer_list<rt::Value>{v})); }

// Builds one quantity's box inside G_IC as three rows of label and edit field. It uses up three
// label ids, label to label + 2, so callers must step by three: L_BASE + 10 takes 4140 to 4142 and
// the next box starts at L_BASE + 13.
void add_spec_min_max(ui::DialogTemplate& t, int group, const char* caption, int row, int col, int spec, int min,
                      int max, int label) {
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(group, ControlKind::GROUP_BOX, caption, row, col, pt::G_IC));
  c.push_back(DLG_CONTROL(label, ControlKind::STATIC_TEXT, "Specified", 0, 0, group));
  c.push_back(DLG_CONTROL(spec, ControlKind::EDIT, "", 0, 1, group));
  c.push_back(DLG_CONTROL(label + 1, ControlKind::STATIC_TEXT, "Min", 1, 0, group));
  c.push_back(DLG_CONTROL(min, ControlKind::EDIT, "", 1, 1, group));
  c.push_back(DLG_CONTROL(label + 2, ControlKind::STATIC_TEXT, "Max", 2, 0, group));
  c.push_back(DLG_CONTROL(max, ControlKind::EDIT, "", 2, 1, group));
}

// Builds the layout as a flat list in which each control names its parent group. Row and column
// count within that parent, which is why 0, 0 recurs. No values are filled in here; the setup step
// of PARAM_TEST_DIALOG_OPEN does that.
ui::DialogTemplate param_template() {
  using namespace pt;
  ui::DialogTemplate t;
  t.resource = PARAM_TEST_DIALOG;
  t.caption = "OMIB Synchronous Generator Parameter Test";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(G_GEN, ControlKind::GROUP_BOX, "Choose a Generator:", 0, 0));
  c.push_back(DLG_CONTROL(MACHINE, ControlKind::COMBO_BOX, "", 0, 0, G_GEN, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(G_TYPE, ControlKind::GROUP_BOX, "Test Type", 0, 1));
  c.push_back(DLG_CONTROL(OMIB, ControlKind::RADIO_BUTTON, "OMIB AVR Step", 0, 0, G_TYPE, kGroupStart));
  c.push_back(DLG_CONTROL(EIGEN, ControlKind::RADIO_BUTTON, "Eigenvalue", 1, 0, G_TYPE));
  c.push_back(DLG_CONTROL(L_BASE, ControlKind::STATIC_TEXT, "Number of Simulations", 0, 2));
  c.push_back(DLG_CONTROL(SIMULATIONS, ControlKind::EDIT, "", 0, 3));
  c.push_back(DLG_CONTROL(G_PARAM, ControlKind::GROUP_BOX, "Parameter", 1, 0));
  c.push_back(DLG_CONTROL(L_BASE + 1, ControlKind::STATIC_TEXT, "Type", 0, 0, G_PARAM));
  c.push_back(DLG_CONTROL(PARAM, ControlKind::COMBO_BOX, "", 0, 1, G_PARAM));
  c.push_back(DLG_CONTROL(G_DEVICE, ControlKind::GROUP_BOX, "Device", 1, 0, G_PARAM));
  c.push_back(DLG_CONTROL(AVR, ControlKind::RADIO_BUTTON, "AVR", 0, 0, G_DEVICE, kGroupStart));
  c.push_back(DLG_CONTROL(STAB, ControlKind::RADIO_BUTTON, "PSS", 0, 1, G_DEVICE));
  c.push_back(DLG_CONTROL(GOV, ControlKind::RADIO_BUTTON, "Governor", 0, 2, G_DEVICE));
  c.push_back(DLG_CONTROL(G_CHANGE, ControlKind::GROUP_BOX, "Change", 1, 1, G_PARAM));
  c.push_back(DLG_CONTROL(FIXED, ControlKind::RADIO_BUTTON, "Fixed", 0, 0, G_CHANGE, kGroupStart));
  c.push_back(DLG_CONTROL(SEQUENTIAL, ControlKind::RADIO_BUTTON, "Sequential", 1, 0, G_CHANGE));
  c.push_back(DLG_CONTROL(RANDOM, ControlKind::RADIO_BUTTON, "Random", 2, 0, G_CHANGE));
  c.push_back(DLG_CONTROL(L_BASE + 2, ControlKind::STATIC_TEXT, "Specified", 2, 0, G_PARAM));
  c.push_back(DLG_CONTROL(SPEC, ControlKind::EDIT, "", 2, 1, G_PARAM));
  c.push_back(DLG_CONTROL(L_BASE + 3, ControlKind::STATIC_TEXT, "Min", 3, 0, G_PARAM));
  c.push_back(DLG_CONTROL(MIN, ControlKind::EDIT, "", 3, 1, G_PARAM));
  c.push_back(DLG_CONTROL(L_BASE + 4, ControlKind::STATIC_TEXT, "Max", 4, 0, G_PARAM));
  c.push_back(DLG_CONTROL(MAX, ControlKind::EDIT, "", 4, 1, G_PARAM));
  c.push_back(DLG_CONTROL(G_STEP, ControlKind::GROUP_BOX, "Step Test", 1, 1));
  c.push_back(DLG_CONTROL(G_STEPMODE, ControlKind::GROUP_BOX, "Step Mode", 0, 0, G_STEP));
  c.push_back(DLG_CONTROL(PER_UNIT, ControlKind::RADIO_BUTTON, "per unit", 0, 0, G_STEPMODE, kGroupStart));
  c.push_back(DLG_CONTROL(PERCENT, ControlKind::RADIO_BUTTON, "percent", 1, 0, G_STEPMODE));
  c.push_back(DLG_CONTROL(G_OUTPUT, ControlKind::GROUP_BOX, "Output", 0, 1, G_STEP));
  c.push_back(DLG_CONTROL(TREND, ControlKind::RADIO_BUTTON, "Trend", 0, 0, G_OUTPUT, kGroupStart));
  c.push_back(DLG_CONTROL(PRONY, ControlKind::RADIO_BUTTON, "Prony", 1, 0, G_OUTPUT));
  c.push_back(DLG_CONTROL(L_BASE + 5, ControlKind::STATIC_TEXT, "Signal", 1, 0, G_STEP));
  c.push_back(DLG_CONTROL(SIGNAL, ControlKind::COMBO_BOX, "", 1, 1, G_STEP, ui::DLG_STYLE_EDITABLE));
  c.push_back(DLG_CONTROL(L_BASE + 6, ControlKind::STATIC_TEXT, "Step Size", 2, 0, G_STEP));
  c.push_back(DLG_CONTROL(STEP, ControlKind::EDIT, "", 2, 1, G_STEP));
  c.push_back(DLG_CONTROL(L_BASE + 7, ControlKind::STATIC_TEXT, "Simulation time (s)", 3, 0, G_STEP));
  c.push_back(DLG_CONTROL(TIME, ControlKind::EDIT, "", 3, 1, G_STEP));
  c.push_back(DLG_CONTROL(G_IC, ControlKind::GROUP_BOX, "System Initial Condition on Generator Base", 2, 0));
  // Applies to the control pushed last, so it must stay directly behind the G_IC line. The box
  // then covers columns 0 and 1.
  c.back().col_span = 2;
  c.push_back(DLG_CONTROL(G_ICCHANGE, ControlKind::GROUP_BOX, "Change", 0, 0, G_IC));
  c.push_back(DLG_CONTROL(IC_FIXED, ControlKind::RADIO_BUTTON, "Fixed", 0, 0, G_ICCHANGE, kGroupStart));
  c.push_back(DLG_CONTROL(IC_RANDOM, ControlKind::RADIO_BUTTON, "Random", 1, 0, G_ICCHANGE));
  add_spec_min_max(t, G_PG, "Pg (pu)", 0, 1, PG, PG_MIN, PG_MAX, L_BASE + 10);
  add_spec_min_max(t, G_QG, "Qg (pu)", 0, 2, QG, QG_MIN, QG_MAX, L_BASE + 13);
  add_spec_min_max(t, G_VT, "Vt (pu)", 0, 3, VT, VT_MIN, VT_MAX, L_BASE + 16);
  add_spec_min_max(t, G_XE, "Xe (pu)", 0, 4, XE, XE_MIN, XE_MAX, L_BASE + 19);
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "OK", 3, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 3, 1));
  return t;
}

// The machine slot of the text of list 2217: bus label, name, unit group.
int machine_of_list(const Dialog& d) {
  const std::string text = text_of(d, pt::MACHINE);
  if (dynfields::trim(text).empty()) return 0;
  // The bus number is taken from the first nine characters, or from fewer when the text is
  // shorter, because the combo box is editable and may hold just a typed number.
  const EXTNUM bus = EXTNUM_FROM_TEXT(text.substr(0, std::min<std::size_t>(text.size(), 9)));
  int group = 0;
  // The unit group sits in columns 24 and 25, which is offset 23 with length 2, so the text must
  // have at least 25 characters. A shorter text, or one whose columns do not read as an integer,
  // leaves the group at 0.
  if (text.size() >= 25) {
    std::int32_t g = 0;
    if (rt::FORMAT_READ(text.substr(23, 2), "(I2)", std::initializer_list<rt::Target>{rt::Target::of(g)}) == 0)
      group = g;
  }
  int entry = 0;
  // An unmatched bus and group gives 0, which callers treat as no machine, since machine slots
  // count from 1. A match is a registry entry and still has to be turned into the machine's slot.
  if (!DIN_FIND_ON_BUS(bus, DYN_CAT_SGEN, group, entry)) return 0;
  return DIN_INSTANCE_OF(entry);
}

// Lists the parameter titles of the selected device on the selected machine. It gets them by
// running the device's model in edit-format mode and then reading the shared title table. The list
// is cleared first, so without a valid machine it stays empty.
void param_list_fill(Dialog& d) {
  int s = 0;
  ui::DLG_LIST_CLEAR(d, pt::PARAM, s);
  const int k = machine_of_list(d);
  if (k < 1) return;
  int arg = 0;
  DYN_STATUS = 0;
  // The shared count is zeroed before the model runs; otherwise the titles of an earlier model
  // would be listed again if this run set no count.
  DYN_EDIT_NF0 = 0;
  const int device = TESTBENCH_SETTINGS.device;
  if (device == 1) AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, k, arg);
  if (device == 2) PSS_MODEL_RUN(DYN_MODE_EDIT_FORMAT, k, arg);
  if (device == 3) REGV_MODEL_RUN(DYN_MODE_EDIT_FORMAT, k, arg);
  // The count is capped at the size of the title table, so the loop cannot read past it.
  const int n = std::min<int>(DYN_EDIT_NF0, DYN_TITLE_SLOTS);
  // Titles are added in order from 1, blank ones included, so that the position in the list equals
  // the parameter number. param_chosen relies on this, so the list must be neither sorted nor
  // filtered.
  for (int i = 1; i <= n; ++i)
    ui::DLG_LIST_ADD(d, pt::PARAM, dynfields::trim(TITL0[static_cast<std::size_t>(i)].view()), s);
}

// Refreshes what depends on the machine: the parameter titles, then the operating point. It only
// fills edit fields; the settings take the values when param_ok reads the fields back.
void machine_chosen(Dialog& d) {
  using namespace pt;
  param_list_fill(d);
  const int k = machine_of_list(d);
  // The slot is tested before MAQ is indexed, so slot 0 goes straight to the defaults below. The
  // same path serves a machine whose bus is not found.
  const int b = k >= 1 ? BUS_FIND_INDEX(MAQ[k].Bus) : 0;
  if (b < 1) {
    // Default operating point of full active power, no reactive power, rated voltage and a
    // reactance of 0.1. The range fields keep what they show.
    set_text(d, PG, per_unit(1.0));
    set_text(d, QG, per_unit(0.0));
    set_text(d, VT, per_unit(1.0));
    set_text(d, XE, per_unit(0.1));
    return;
  }
  // The machine's part of the bus as a run gives it, not what the last run
  // left in its record.
  double p_share = 0.0, q_share = 0.0;
  DYN_MACH_SHARES_AT_START(k, p_share, q_share);
  // The bus holds the total generation, so it is scaled by this machine's share: a bus total of
  // 2.0 with a share of 0.5 shows 1.000.
  set_text(d, PG, per_unit(GEN_GET_P(b) * p_share));
  set_text(d, PG_MAX, per_unit(GEN_GET_PMAX(b)));
  set_text(d, PG_MIN, per_unit(GEN_GET_PMIN(b)));
  set_text(d, QG, per_unit(GEN_GET_Q(b) * q_share));
  set_text(d, QG_MAX, per_unit(GEN_GET_QMAX(b)));
  set_text(d, QG_MIN, per_unit(GEN_GET_QMIN(b)));
  set_text(d, VT, per_unit(BUS_GET_VOLTAGE(b)));
  set_text(d, XE, per_unit(MACH_XLD_MACHINE_BASE(k)));
}

// Shows the present value of the chosen parameter as the starting point for editing. Without a
// selection or a machine the fields show 0 and the earlier choice is left as it was.
void param_chosen(Dialog& d) {
  std::vector<int> sel;
  int s = 0;
  ui::DLG_LIST_GET_SELECTION(d, pt::PARAM, sel, s);
  const int item = sel.empty() ? 0 : sel.front();
  const int k = machine_of_list(d);
  std::string value = "0";
  if (item > 0 && k > 0) {
    g_param_chosen = item;
    const int device = TESTBENCH_SETTINGS.device;
    // Device 1 reads from the exciter, 2 from the stabiliser, and any other value from the
    // governor. The item number is used directly as the parameter number.
    const double v = device == 1 ? AVR_PARAM_GET(k, item) : device == 2 ? PSS_PARAM_GET(k, item) : REGV_PARAM_GET(k, item);
    value = free_real(v);
  }
  // All three fields get the same value, so the range starts with no width: a parameter of 0.05
  // gives 0.05 as specified, minimum and maximum until the user widens it.
  for (int id : {pt::SPEC, pt::MIN, pt::MAX}) set_text(d, id, value);
}

// Moves the fields into the shared test settings and permits the run. False means the dialog must
// stay open. The two checks for machine and parameter come before anything is stored, so failing
// them leaves the settings untouched.
bool param_ok(Dialog& d) {
  using namespace pt;
  TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  const int k = machine_of_list(d);
  if (k < 1) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error: No selected generator");
    return false;
  }
  if (g_param_chosen < 1) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error: No selected parameter");
    return false;
  }
  s.machine = k;
  s.param = g_param_chosen;
  const std::string sig = dynfields::trim(text_of(d, SIGNAL));
  if (!sig.empty()) {
    if (sig[0] == 'V') s.signal = 1;
    if (sig[0] == 'I') s.signal = 3;
    if (sig[0] == 'P') s.signal = 2;
  }
  // A negative reading becomes 0, and TDS_SIM_TIME_MAX is handed to the reader as the upper limit.
  // This total time is shared with the other test dialog, which shows and sets the same variable.
  TDS_TOTAL_TIME = std::max(0.0, DLG_READ_REAL_UP_TO(d, TIME, "Simulation Time", TDS_SIM_TIME_MAX));
  s.step_value = DLG_READ_REAL(d, STEP, "Step Value");
  int status = 0;
  // The per-machine initial condition table must be allocated before the selection flags are
  // written below. On failure the dialog stays open, with the machine, parameter, signal and step
  // value already stored.
  SGENINTCND_ALLOC(status);
  if (status != 0) {
    MSG_BOX_STATUS(status);
    return false;
  }
  // Exactly one machine is flagged. The others are set to 0 explicitly, because the table may
  // carry flags from an earlier selection.
  for (int i = 1; i <= SGENINTCND.count(); ++i) SGENINTCND[i].Selected = i == k ? 1 : 0;
  s.param_min = DLG_READ_REAL(d, MIN, "Param Min");
  s.param_max = DLG_READ_REAL(d, MAX, "Param Max");
  s.param_spec = DLG_READ_REAL(d, SPEC, "Param Spec");
  for (const OperatingField& f : kOperatingFields) s.*f.value = DLG_READ_REAL(d, f.id, f.name);
  s.simulations = DLG_READ_INT(d, SIMULATIONS, "Number of Simulations");
  // This dialog has no field for the step time, so it is fixed here. The step dialog reads its own
  // value into the same setting.
  s.step_time = 0.1;
  s.all_machines = false;
  UEL_SET_ALL_SLOTS(L_TRUE);
  OEL_SET_ALL_SLOTS(L_TRUE);
  // The permit was cleared when the dialog opened, and this is the only place in this dialog that
  // gives it, after every field has been read.
  RUN_PERMIT_SET();
  return true;
}

// Radio buttons write to the shared settings at once, not on OK, so nothing here takes such a
// choice back when the dialog is cancelled. Edit fields wait for param_ok. A change of SIGNAL ends
// in the default case because its text is read on OK.
void param_callback(Dialog& d, int id, DlgEvent) {
  using namespace pt;
  TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  switch (id) {
    case MACHINE: machine_chosen(d); return;
    case AVR: case STAB: case GOV:
      // The device must be stored before the list is refilled, since param_list_fill reads it to
      // decide which model supplies the titles.
      s.device = id == AVR ? 1 : id == STAB ? 2 : 3;
      param_list_fill(d);
      return;
    case PARAM: param_chosen(d); return;
    case OMIB:
      s.test_type = TESTBENCH_INFINITE_BUS;
      // Enabled again because a previous Eigenvalue choice may have switched both fields off.
      set_enable(d, STEP, true);
      set_enable(d, TIME, true);
      return;
    case EIGEN:
      // An eigenvalue test has no step and no simulation time.
      s.test_type = TESTBENCH_EIGENVALUES;
      set_enable(d, STEP, false);
      set_enable(d, TIME, false);
      return;
    case PER_UNIT: s.step_mode = 0; return;
    case PERCENT: s.step_mode = 1; return;
    // The codes 0, 1 and 2 for fixed, sequential and random are turned back into buttons when the
    // dialog opens, so both places must change together.
    case FIXED: s.param_change = 0; return;
    case SEQUENTIAL: s.param_change = 1; return;
    case RANDOM: s.param_change = 2; return;
    case IC_FIXED: s.ic_change = 0; return;
    case IC_RANDOM: s.ic_change = 1; return;
    case TREND: s.prony = false; return;
    case PRONY: s.prony = true; return;
    case ui::IDOK:
      // The dialog closes only when everything was accepted; after an error message the user
      // returns to the filled-in fields.
      if (param_ok(d)) ui::DLG_EXIT(d, ui::IDOK);
      return;
    default: return;
  }
}

// ---------------------------------------------------------------- dialog 129

namespace st {
constexpr int NO_LOAD = 1510, OMIB = 1511, GOVERNOR = 1512, EIGEN = 2251, PER_UNIT = 1514, PERCENT = 1515;
constexpr int ALL = 1987, SELECT = 1988, TIME = 1516, STEP = 1517, EVENT = 1518, XE = 1544, LIST = 2198;
constexpr int BLOCK_AVR = 2200, BLOCK_PSS = 2201, BLOCK_OEL = 2202, BLOCK_UEL = 2203, BLOCK_GOV = 2204;
constexpr int G_TYPE = 4201, G_MODE = 4202, G_NUMBER = 4203, G_PARAMS = 4204, G_XE = 4205, G_BLOCK = 4206;
constexpr int L_BASE = 4220;
}  // namespace st

ui::DialogTemplate step_template() {
  using namespace st;
  ui::DialogTemplate t;
  t.resource = STEP_TEST_DIALOG;
  t.caption = "Multiple SGEN Tests";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(G_TYPE, ControlKind::GROUP_BOX, "Type", 0, 0));
  c.push_back(DLG_CONTROL(NO_LOAD, ControlKind::RADIO_BUTTON, "Speed No Load - AVR Step", 0, 0, G_TYPE, kGroupStart));
  c.push_back(DLG_CONTROL(OMIB, ControlKind::RADIO_BUTTON, "One Machine Infinite Bus - AVR Step", 1, 0, G_TYPE));
  c.push_back(DLG_CONTROL(GOVERNOR, ControlKind::RADIO_BUTTON, "One Machine Isolated Load - Governor Step", 2, 0, G_TYPE));
  c.push_back(DLG_CONTROL(EIGEN, ControlKind::RADIO_BUTTON, "One Machine Infinite Bus Eingenvalue", 3, 0, G_TYPE));
  c.push_back(DLG_CONTROL(G_MODE, ControlKind::GROUP_BOX, "Mode", 0, 1));
  c.push_back(DLG_CONTROL(PER_UNIT, ControlKind::RADIO_BUTTON, "per unit", 0, 0, G_MODE, kGroupStart));
  c.push_back(DLG_CONTROL(PERCENT, ControlKind::RADIO_BUTTON, "Percent", 1, 0, G_MODE));
  c.push_back(DLG_CONTROL(G_NUMBER, ControlKind::GROUP_BOX, "Number", 1, 1));
  c.push_back(DLG_CONTROL(ALL, ControlKind::RADIO_BUTTON, "All", 0, 0, G_NUMBER, kGroupStart));
  c.push_back(DLG_CONTROL(SELECT, ControlKind::RADIO_BUTTON, "Select", 1, 0, G_NUMBER));
  c.push_back(DLG_CONTROL(G_PARAMS, ControlKind::GROUP_BOX, "Parameters", 1, 0));
  c.push_back(DLG_CONTROL(L_BASE, ControlKind::STATIC_TEXT, "Simulation Time", 0, 0, G_PARAMS));
  c.push_back(DLG_CONTROL(TIME, ControlKind::EDIT, "", 0, 1, G_PARAMS));
  c.push_back(DLG_CONTROL(L_BASE + 1, ControlKind::STATIC_TEXT, "Step Value", 1, 0, G_PARAMS));
  c.push_back(DLG_CONTROL(STEP, ControlKind::EDIT, "", 1, 1, G_PARAMS));
  c.push_back(DLG_CONTROL(L_BASE + 2, ControlKind::STATIC_TEXT, "Event Time", 2, 0, G_PARAMS));
  c.push_back(DLG_CONTROL(EVENT, ControlKind::EDIT, "", 2, 1, G_PARAMS));
  c.push_back(DLG_CONTROL(G_BLOCK, ControlKind::GROUP_BOX, "", 2, 0));
  c.push_back(DLG_CONTROL(BLOCK_AVR, ControlKind::CHECK_BOX, "Block AVR", 0, 0, G_BLOCK));
  c.push_back(DLG_CONTROL(BLOCK_PSS, ControlKind::CHECK_BOX, "Block PSS", 1, 0, G_BLOCK));
  c.push_back(DLG_CONTROL(BLOCK_OEL, ControlKind::CHECK_BOX, "Block OEL", 2, 0, G_BLOCK));
  c.push_back(DLG_CONTROL(BLOCK_UEL, ControlKind::CHECK_BOX, "Block UEL", 3, 0, G_BLOCK));
  c.push_back(DLG_CONTROL(BLOCK_GOV, ControlKind::CHECK_BOX, "Block Governor", 4, 0, G_BLOCK));
  c.push_back(DLG_CONTROL(G_XE, ControlKind::GROUP_BOX, "Xe (pu of Machine Base)", 2, 1));
  c.push_back(DLG_CONTROL(XE, ControlKind::EDIT, "", 0, 0, G_XE));
  c.push_back(DLG_CONTROL(L_BASE + 3, ControlKind::STATIC_TEXT, "Enter 0. for using Xld", 1, 0, G_XE));
  // The sorted style means an item's position says nothing about its machine. That is why
  // step_item hides the slot number in the text and step_run reads it from there.
  c.push_back(DLG_CONTROL(LIST, ControlKind::LIST_BOX, "", 0, 2, ui::DLG_SELF,
                          ui::DLG_STYLE_EXTENDED_SEL | ui::DLG_STYLE_SORTED));
  // Applies to the list pushed just before and stretches it beside the three rows of groups.
  c.back().row_span = 3;
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "Run", 3, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 3, 1));
  return t;
}

// Copies the block settings to the check boxes, one way only. The boxes have no callback; step_run
// reads them back when the user starts the run.
void show_blocks(Dialog& d) {
  const TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  set_check(d, st::BLOCK_AVR, s.block_avr);
  set_check(d, st::BLOCK_PSS, s.block_pss);
  set_check(d, st::BLOCK_OEL, s.block_oel);
  set_check(d, st::BLOCK_UEL, s.block_uel);
  set_check(d, st::BLOCK_GOV, s.block_gov);
}

// Loads the presets of the chosen test: its type code, which controllers are blocked, and which
// fields can be edited. Block choices made by hand before are overwritten.
void step_kind_chosen(Dialog& d, int id) {
  using namespace st;
  TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  struct Row {
    int id, kind;
    bool avr, pss, oel, uel, gov, params;
    int disabled;
  };
  // The columns are the button, the test type, five block flags, whether step parameters apply,
  // and the box to lock. GOVERNOR, for example, sets type 3, blocks AVR, PSS, OEL and UEL, and
  // locks the governor box unticked, because a governor step needs the governor active. EIGEN has
  // 0 in the last column, which matches no box, so all five stay editable.
  static constexpr Row kRows[] = {{NO_LOAD, 1, false, true, true, true, true, true, BLOCK_AVR},
                                  {OMIB, 2, false, false, true, true, true, true, BLOCK_AVR},
                                  {GOVERNOR, 3, true, true, true, true, false, true, BLOCK_GOV},
                                  {EIGEN, 4, false, false, true, true, false, false, 0}};
  for (const Row& r : kRows) {
    if (r.id != id) continue;
    s.test_type = r.kind;
    s.block_avr = r.avr;
    s.block_pss = r.pss;
    s.block_oel = r.oel;
    s.block_uel = r.uel;
    s.block_gov = r.gov;
    show_blocks(d);
    // The eigenvalue test applies no step, so its row switches off the times, the step value and
    // the step mode together.
    for (int c : {TIME, STEP, EVENT, PER_UNIT, PERCENT}) set_enable(d, c, r.params);
    for (int c : {BLOCK_AVR, BLOCK_PSS, BLOCK_OEL, BLOCK_UEL, BLOCK_GOV}) set_enable(d, c, c != r.disabled);
  }
}

// The machine slot sits out of sight in columns 143 to 146 of an item.
std::string step_item(int k) {
  std::string label;
  BUS_FORMAT_NUMBER_NAME(BUS_FIND_INDEX(MAQ[k].Bus), label);
  // Padding or cutting the label to 22 characters fixes where the slot number lands: 22 + 120 + 4
  // = 146, so the number fills columns 143 to 146. step_run reads it at offset 142, so these
  // widths must change together with that read.
  label.resize(22, ' ');
  return label + std::string(120, ' ') + rt::FMT("(I4)", {k});
}

// Reads the fields into the shared settings, flags the machines to test, permits the run and
// closes the dialog. If the table of initial conditions cannot be allocated, it returns with the
// dialog still open and no permit given.
void step_run(Dialog& d) {
  using namespace st;
  TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  TDS_TOTAL_TIME = std::max(0.0, DLG_READ_REAL_UP_TO(d, TIME, "Simulation Time", TDS_SIM_TIME_MAX));
  s.step_value = DLG_READ_REAL(d, STEP, "Step Value");
  s.step_time = DLG_READ_REAL(d, EVENT, "Step Time");
  int status = 0;
  SGENINTCND_ALLOC(status);
  if (status != 0) {
    MSG_BOX_STATUS(status);
    return;
  }
  if (!s.all_machines) {
    std::vector<int> sel;
    ui::DLG_LIST_GET_SELECTION(d, LIST, sel, status);
    if (sel.empty()) {
      MSG_BLANK_LINE();
      MSG_LINE("Error(Step Test): No machine selected");
      MSG_BLANK_LINE();
    } else {
      // All flags are cleared before the highlighted items are set, so machines from an earlier
      // selection do not stay in the test.
      for (int i = 1; i <= SGENINTCND.count(); ++i) SGENINTCND[i].Selected = 0;
      for (int item : sel) {
        std::string text;
        ui::DLG_LIST_GET_ITEM(d, LIST, item, text, status);
        std::int32_t k = 0;
        // The length is checked before the text is cut, and the number before it is used as an
        // index. Slot 12 is stored as two blanks and 12 and reads back as 12; an item that fails a
        // check is skipped.
        if (text.size() >= 146 &&
            rt::FORMAT_READ(text.substr(142, 4), "(I4)", std::initializer_list<rt::Target>{rt::Target::of(k)}) == 0 &&
            k >= 1 && k <= SGENINTCND.count())
          SGENINTCND[k].Selected = 1;
      }
    }
  }
  s.xe = DLG_READ_REAL(d, XE, "Xe");
  // The check boxes are read here because a user may have changed a preset since the test type was
  // chosen.
  s.block_avr = checked(d, BLOCK_AVR);
  s.block_pss = checked(d, BLOCK_PSS);
  s.block_oel = checked(d, BLOCK_OEL);
  s.block_uel = checked(d, BLOCK_UEL);
  s.block_gov = checked(d, BLOCK_GOV);
  RUN_PERMIT_SET();
  // The parameter test dialog uses the same settings record. These resets keep its sequential or
  // random changes, its Prony output and its single machine from carrying over into a step test.
  s.param_change = 0;
  s.ic_change = 0;
  s.prony = false;
  s.machine = 0;
  ui::DLG_EXIT(d, ui::IDOK);
}

// The test type, step mode and machine choice act at once; the edit fields, the block boxes and
// the list selection are read by step_run. A selection change in LIST therefore needs no action
// and falls to the default case.
void step_callback(Dialog& d, int id, DlgEvent) {
  using namespace st;
  TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
  switch (id) {
    case NO_LOAD: case OMIB: case GOVERNOR: case EIGEN: step_kind_chosen(d, id); return;
    case PER_UNIT: s.step_mode = 0; return;
    case PERCENT: s.step_mode = 1; return;
    case ALL:
      s.all_machines = true;
      // The list is only greyed out, not cleared, so that going back to Select needs no refill.
      set_enable(d, LIST, false);
      return;
    case SELECT:
      s.all_machines = false;
      set_enable(d, LIST, true);
      return;
    case ui::IDOK: step_run(d); return;
    default: return;
  }
}

}  // namespace

// Opens the dialog from its template and a setup step that registers the callbacks, withdraws the
// run permit and shows the stored settings. Specified operating values start blank, because they
// depend on the machine and arrive through machine_chosen.
void PARAM_TEST_DIALOG_OPEN() {
  using namespace pt;
  const auto setup = [&](Dialog& dlg, int& status) {
    for (int id : {ui::IDOK, MACHINE, AVR, STAB, GOV, OMIB, EIGEN, PER_UNIT, PERCENT, FIXED, RANDOM, IC_FIXED,
                   IC_RANDOM, SEQUENTIAL, TREND, PRONY, SIGNAL}) {
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, param_callback, status);
    }
    ui::DLG_SET_CALLBACK(dlg, MACHINE, DlgEvent::SEL_CHANGE, param_callback, status);
    ui::DLG_SET_CALLBACK(dlg, PARAM, DlgEvent::SEL_CHANGE, param_callback, status);
    ui::DLG_SET_CALLBACK(dlg, SIGNAL, DlgEvent::SEL_CHANGE, param_callback, status);
    // Withdrawn on opening, so a permit left from an earlier test cannot stand for this one;
    // param_ok gives it again.
    RUN_PERMIT_CLEAR();
    TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
    set_text(dlg, TIME, left_adjusted(f10_3s(TDS_TOTAL_TIME)));
    set_text(dlg, STEP, f10_3(s.step_value));
    set_text(dlg, SIMULATIONS, rt::FMT("(I3)", {s.simulations}));
    set_text(dlg, MIN, " 0. ");
    set_text(dlg, MAX, " 0. ");
    for (int id : {SPEC, XE, PG, QG, VT}) set_text(dlg, id, " ");
    // Only the bounds are taken from the stored settings. The specified values were blanked just
    // above and must not be refilled here.
    for (const OperatingField& f : kOperatingFields)
      if (f.range) set_text(dlg, f.id, per_unit(s.*f.value));
    set_check(dlg, s.param_change == 2 ? RANDOM : s.param_change == 1 ? SEQUENTIAL : FIXED, true);
    set_check(dlg, s.ic_change == 1 ? IC_RANDOM : IC_FIXED, true);
    set_check(dlg, s.device == 3 ? GOV : s.device == 2 ? STAB : AVR, true);
    if (s.test_type == TESTBENCH_EIGENVALUES) {
      set_check(dlg, EIGEN, true);
    } else {
      // The stored type may come from the step dialog, which knows tests this one does not offer.
      // Anything but the eigenvalue test is therefore turned into the infinite bus test, so the
      // setting agrees with the button shown.
      s.test_type = TESTBENCH_INFINITE_BUS;
      set_check(dlg, OMIB, true);
    }
    set_check(dlg, s.step_mode == 1 ? PERCENT : PER_UNIT, true);
    set_check(dlg, s.prony ? PRONY : TREND, true);
    for (int k = 1; k <= MACH_COUNT(); ++k) {
      // A machine whose bus is not in the network is left out, as there would be no operating
      // point to show for it.
      if (BUS_FIND_INDEX(MAQ[k].Bus) < 1) continue;
      std::string text;
      // machine_of_list parses this text again, expecting the bus in the first nine columns and
      // the unit group in columns 24 and 25, so the two layouts must stay in step.
      MACH_LOCATION_TEXT(k, text);
      ui::DLG_LIST_ADD(dlg, MACHINE, text, status);
    }
    for (const char* v : {"V", "P", "I"}) ui::DLG_LIST_ADD(dlg, SIGNAL, v, status);
    set_text(dlg, SIGNAL, "V");
    // The new PARAM list starts empty, so a number left from an earlier opening must not pass the
    // check in param_ok.
    g_param_chosen = 0;
  };
  DLG_DATA_DIALOG_OPEN(param_template(), "Error(TDS): Unable to open window: Run Parameter Test", setup);
}

// Opens the dialog with the stored settings, shared with the parameter test. Stored block flags
// are shown as they are, except that the controller being stepped is forced active; the full
// presets are applied only when a test type is clicked.
void STEP_TEST_DIALOG_OPEN() {
  using namespace st;
  const auto setup = [&](Dialog& dlg, int& status) {
    for (int id : {ui::IDOK, NO_LOAD, OMIB, GOVERNOR, EIGEN, PER_UNIT, PERCENT, ALL, SELECT})
      ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, step_callback, status);
    ui::DLG_SET_CALLBACK(dlg, LIST, DlgEvent::SEL_CHANGE, step_callback, status);
    RUN_PERMIT_CLEAR();
    TESTBENCH_SETTINGS_REC& s = TESTBENCH_SETTINGS;
    show_blocks(dlg);
    set_text(dlg, XE, rt::FMT_FIT_REAL("(F7.3)", s.xe));
    set_text(dlg, TIME, f10_3s(TDS_TOTAL_TIME));
    set_text(dlg, STEP, f10_3(s.step_value));
    set_text(dlg, EVENT, f10_3s(s.step_time));
    // This has to follow show_blocks, which may just have ticked the box. With type 2 and a stored
    // AVR block, the setting and the tick are both cleared and the box is locked, as in the OMIB
    // row of kRows.
    if (s.test_type == 1 || s.test_type == 2) {
      set_check(dlg, s.test_type == 1 ? NO_LOAD : OMIB, true);
      s.block_avr = false;
      set_check(dlg, BLOCK_AVR, false);
      set_enable(dlg, BLOCK_AVR, false);
    } else if (s.test_type == 3) {
      set_check(dlg, GOVERNOR, true);
      s.block_gov = false;
      set_check(dlg, BLOCK_GOV, false);
      set_enable(dlg, BLOCK_GOV, false);
    } else {
      set_check(dlg, EIGEN, true);
    }
    set_check(dlg, s.step_mode == 0 ? PER_UNIT : PERCENT, true);
    set_check(dlg, s.all_machines ? ALL : SELECT, true);
    set_enable(dlg, LIST, !s.all_machines);
    for (int k = 1; k <= MACH_COUNT(); ++k) {
      // Skipping machines without a known bus also means step_item looks up a label only for a bus
      // that exists.
      if (BUS_FIND_INDEX(MAQ[k].Bus) < 1) continue;
      ui::DLG_LIST_ADD(dlg, LIST, step_item(k), status);
    }
  };
  DLG_DATA_DIALOG_OPEN(step_template(), "Error(TDS): Unable to open window: Run Step Test", setup);
}

}  // namespace kelvora
