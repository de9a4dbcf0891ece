// The Time Domain Simulation Execution Controls dialog: simulation time, run
// options, the current dynamic contingency with its events, and the
// recording of results into the user-defined tables. Its Run button stores
// the options and permits the run.

#include "dialogs/dynamic/tds_dialog.h"

#include <algorithm>
#include <string>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "platform/rt/rt.h"
#include "platform/ui/dialog.h"
#include "reports/udt.h"
#include "services/dispatch/tds_run.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DLG_CONTROL;
using ui::Dialog;
using ui::DlgEvent;

// These ids tie the three stages together: run_template creates the controls, the setup in
// TDS_RUN_DIALOG_OPEN fills them, and run_clicked and the callback read them back by the same
// numbers.
constexpr int kTimeLabel = 1501, kTime = 1502, kOptions = 1503, kStopUnstable = 1504, kRemote = 2216;
constexpr int kBlockGov = 1505, kBlockAvr = 1506, kBlockPss = 1507, kBlockOel = 1508, kBlockUel = 1509;
constexpr int kCtgGroup = 1590, kCtgLabel = 1591, kCtgCombo = 1595, kEventsLabel = 1592, kEvents = 1596;
constexpr int kUdtGroup = 1593, kUdt = 2130;

// Builds the layout only; values come later from the setup. Controls given a group id as last
// argument count their positions from 0 again inside that group, so a check box added to a group
// takes the next number there, not in the whole dialog.
ui::DialogTemplate run_template() {
  ui::DialogTemplate t;
  t.resource = TDS_RUN_DIALOG;
  t.caption = "Time Domain Simulation Execution Controls";
  std::vector<ControlTemplate>& c = t.controls;
  c.push_back(DLG_CONTROL(kTimeLabel, ControlKind::STATIC_TEXT, "Simulation Time:", 0, 0));
  c.push_back(DLG_CONTROL(kTime, ControlKind::EDIT, "", 0, 1));
  c.push_back(DLG_WIDE_GROUP(kOptions, "Simulation Options", 1));
  c.push_back(DLG_CONTROL(kStopUnstable, ControlKind::CHECK_BOX, "Termination due to angular instability", 0, 0, kOptions));
  c.push_back(DLG_CONTROL(kRemote, ControlKind::CHECK_BOX, "Allow Remote Control", 1, 0, kOptions));
  c.push_back(DLG_CONTROL(kBlockGov, ControlKind::CHECK_BOX, "Block Governor Control", 2, 0, kOptions));
  c.push_back(DLG_CONTROL(kBlockAvr, ControlKind::CHECK_BOX, "Block AVR Control", 3, 0, kOptions));
  c.push_back(DLG_CONTROL(kBlockPss, ControlKind::CHECK_BOX, "Block PSS Control", 4, 0, kOptions));
  c.push_back(DLG_CONTROL(kBlockOel, ControlKind::CHECK_BOX, "Block OEL Control", 5, 0, kOptions));
  c.push_back(DLG_CONTROL(kBlockUel, ControlKind::CHECK_BOX, "Block UEL Control", 6, 0, kOptions));
  c.push_back(DLG_WIDE_GROUP(kCtgGroup, "Contingency Selection", 2));
  c.push_back(DLG_CONTROL(kCtgLabel, ControlKind::STATIC_TEXT, "Contingency List", 0, 0, kCtgGroup));
  c.push_back(DLG_CONTROL(kCtgCombo, ControlKind::COMBO_BOX, "", 1, 0, kCtgGroup));
  c.push_back(DLG_CONTROL(kEventsLabel, ControlKind::STATIC_TEXT, "List of Events for each Contingency", 2, 0, kCtgGroup));
  c.push_back(DLG_CONTROL(kEvents, ControlKind::LIST_BOX, "", 3, 0, kCtgGroup));
  c.push_back(DLG_WIDE_GROUP(kUdtGroup, "User Defined Tables ", 3));
  c.push_back(DLG_CONTROL(kUdt, ControlKind::CHECK_BOX, "Add TDS Results to UDT", 0, 0, kUdtGroup));
  DLG_RUN_CANCEL_BUTTONS(c, 4);
  return t;
}

// Copies the controls into the shared run settings, then grants the permit and closes. The time is
// read ahead of the first assignment, so a read that does not return leaves every setting as it
// was.
void run_clicked(Dialog& d) {
  // A time no run can reach is refused as letters are.
  const double t = DLG_READ_REAL_UP_TO(d, kTime, "Simulation Time", TDS_SIM_TIME_MAX);
  // A negative entry counts as zero: -5 is stored as 0.0.
  TDS_TOTAL_TIME = t < 0.0 ? 0.0 : t;
  TDS_STOP_ON_INSTABILITY = DLG_READ_CHECK(d, kStopUnstable);
  TDS_REMOTE_CONTROL = DLG_READ_CHECK(d, kRemote);
  // The five block flags are read in screen order, but CONTROL_BLOCKING_APPLY takes them as
  // governor, UEL, OEL, PSS, AVR. Keep that order when editing the call, as swapped flags would
  // still compile.
  TDS_BLOCK_GOV = DLG_READ_CHECK(d, kBlockGov);
  TDS_BLOCK_AVR = DLG_READ_CHECK(d, kBlockAvr);
  TDS_BLOCK_PSS = DLG_READ_CHECK(d, kBlockPss);
  TDS_BLOCK_OEL = DLG_READ_CHECK(d, kBlockOel);
  TDS_BLOCK_UEL = DLG_READ_CHECK(d, kBlockUel);
  // The skip flags are what the models obey; they stay set after the run.
  CONTROL_BLOCKING_APPLY(TDS_BLOCK_GOV, TDS_BLOCK_UEL, TDS_BLOCK_OEL, TDS_BLOCK_PSS, TDS_BLOCK_AVR);
  const bool record = DLG_READ_CHECK(d, kUdt);
  // Set for both states, so that clearing the box also ends a recording mode left on earlier.
  TDSCTG_SET_RECORD_MODE(record);
  if (record) UDT_RECORD_BASE_CASE();
  // Granted last, once all settings are stored. The setup cleared the permit, so closing without
  // Run does not grant it here.
  RUN_PERMIT_SET();
  ui::DLG_EXIT(d, ui::IDOK);
}

// The combo item of contingency k: (I4,1X,A30).
std::string contingency_line(int k) { return rt::FMT("(I4,1X,A30)", {k, TDSCTG_GET_NAME(k)}); }

// The event lines of contingency k: (I4,2(1X,A9),1X,A2,4(1X,F8.3)).
void events_fill(Dialog& d, int k) {
  // The list is cleared before the index is checked, so a k outside 1..TDSCTG_COUNT() leaves it
  // empty instead of showing another contingency's events.
  int s = 0;
  ui::DLG_LIST_CLEAR(d, kEvents, s);
  if (k < 1 || k > TDSCTG_COUNT()) return;
  // Contingencies are indexed from 1, the event arrays inside a record from 0.
  const TDSCTG_REC& c = TDSCTG[static_cast<std::size_t>(k)];
  // The cap keeps the loop within TDSCTG_EVENTS even if NEV is larger; a NEV of zero or less adds
  // no lines.
  const int n = std::min(c.NEV, TDSCTG_EVENTS);
  for (int e = 0; e < n; ++e) {
    const auto i = static_cast<std::size_t>(e);
    // Each line is 4 + 20 + 3 + 36 = 63 characters wide. The time is the third of the four reals,
    // between V2 and V3.
    ui::DLG_LIST_ADD(d, kEvents,
                     rt::FMT("(I4,2(1X,A9),1X,A2,4(1X,F8.3))",
                             {c.EVENTTYPE[i], EXTNUM_TO_TEXT(c.B1[i]), EXTNUM_TO_TEXT(c.B2[i]), c.CRCID[i], c.V1[i],
                              c.V2[i], c.TIME[i], c.V3[i]}),
                     s);
  }
}

// A contingency chosen in the combo is current at once: Cancel keeps it.
void contingency_chosen(Dialog& d) {
  // Recovers the number from the item's text: "   3 NAME" gives 3, because the read has a single
  // target and stops before the name. Text that yields no valid number leaves the current
  // contingency and the event list unchanged.
  std::string text;
  int s = 0;
  ui::DLG_GET_TEXT(d, kCtgCombo, text, s);
  // Starts at 0, which the range check rejects, in case the read succeeds without assigning a
  // value.
  int k = 0;
  const rt::Target t[] = {rt::Target::of(k)};
  if (rt::LIST_READ(text, t) != rt::IOSTAT_OK) return;
  if (k < 1 || k > TDSCTG_COUNT()) return;
  TDSCTG_SET_CURRENT_INDEX(k);
  events_fill(d, k);
}

// The event can be ignored because the setup registers just one kind per control, so the id alone
// decides.
void callback(Dialog& d, int id, DlgEvent) {
  if (id == ui::IDOK) run_clicked(d);
  if (id == kCtgCombo) contingency_chosen(d);
}

}  // namespace

// The setup loads the controls from the same settings that run_clicked writes, so the dialog
// reopens with the values last stored.
void TDS_RUN_DIALOG_OPEN() {
  const auto setup = [&](Dialog& dlg, int& status) {
    ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, callback, status);
    ui::DLG_SET_CALLBACK(dlg, kCtgCombo, DlgEvent::SEL_CHANGE, callback, status);
    // Run reads the time back: one too wide for the field is shown whole.
    std::string time = rt::FMT_FIT_REAL("(F10.3,' s')", TDS_TOTAL_TIME);
    // F10.3 pads on the left: 10 becomes "    10.000 s" and is shown as "10.000 s".
    time.erase(0, time.find_first_not_of(' '));
    ui::DLG_SET_TEXT(dlg, kTime, time, status);
    ui::DLG_SET_CHECK(dlg, kStopUnstable, TDS_STOP_ON_INSTABILITY, status);
    ui::DLG_SET_CHECK(dlg, kRemote, TDS_REMOTE_CONTROL, status);
    ui::DLG_SET_CHECK(dlg, kBlockGov, TDS_BLOCK_GOV, status);
    ui::DLG_SET_CHECK(dlg, kBlockAvr, TDS_BLOCK_AVR, status);
    ui::DLG_SET_CHECK(dlg, kBlockPss, TDS_BLOCK_PSS, status);
    ui::DLG_SET_CHECK(dlg, kBlockOel, TDS_BLOCK_OEL, status);
    ui::DLG_SET_CHECK(dlg, kBlockUel, TDS_BLOCK_UEL, status);
    const int count = TDSCTG_COUNT();
    // Items must come from contingency_line, since contingency_chosen parses the leading number
    // back out of them.
    for (int k = 1; k <= count; ++k) ui::DLG_LIST_ADD(dlg, kCtgCombo, contingency_line(k), status);
    const int current = TDSCTG_CURRENT_INDEX();
    if (current >= 1 && current <= count) ui::DLG_SET_TEXT(dlg, kCtgCombo, contingency_line(current), status);
    // An out-of-range current index may be passed on: events_fill checks it and leaves the list
    // empty.
    events_fill(dlg, current);
    ui::DLG_SET_CHECK(dlg, kUdt, TDSCTG_GET_RECORD_MODE(), status);
    // Recording can be ticked only when at least one user-defined table exists.
    ui::DLG_SET_ENABLE(dlg, kUdt, UDT_GET_TABLE_COUNT() > 0, status);
    RUN_PERMIT_CLEAR();
  };
  DLG_DATA_DIALOG_OPEN(run_template(), "Error(TDS): Unable to open window: Run TDS", setup);
}

}  // namespace kelvora
