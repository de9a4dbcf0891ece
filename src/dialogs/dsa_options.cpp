// The Security Assessment Execution Options dialog.

#include "dialogs/dsa_options.h"

#include <algorithm>
#include <string>

#include "steady/cpf_group.h"
#include "assessment/dsa_tasks.h"
#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "services/ftp/ftp.h"
#include "files/ems/ems.h"
#include "files/file_kinds.h"
#include "platform/rt/rt.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DLG_CONTROL;
using ui::Dialog;
using ui::DlgEvent;

constexpr int kStatic = 1550, kStaticRegion = 1551, kDynamicRegion = 1552, kDynamic = 1553;
constexpr int kMemory = 1562, kFiles = 1563, kDirections = 2032, kCyclic = 1954, kInterval = 1544;
constexpr int kFtp = 1960, kCopy = 1980, kConvert = 1977, kTab = 1978, kLocalName = 1545;
constexpr int kMethodGroup = 1549, kDataGroup = 1561, kPlotGroup = 2031, kCyclicGroup = 1953, kCaseGroup = 1959;
constexpr int kLocalGroup = 1546, kIntervalLabel = 1543, kDirectionsLabel = 2030, kLocalLabel = 1547;
constexpr int kDefinitionsNote = 2033;
// The fields of the two trial pages: server, user, password, directory, file name.
constexpr int kPage1[5] = {1965, 1966, 1967, 1968, 1969};
constexpr int kPage2[5] = {1980, 1981, 1982, 1983, 1984};
constexpr const char* kFieldLabels[5] = {"Server", "Username", "Password", "Directory", "File Name"};

bool named(std::string_view kind) { return !FILE_KIND_NAME(kind).trimmed().empty(); }

ui::DialogTemplate main_template() {
  ui::DialogTemplate t;
  t.resource = DSA_OPTIONS_DIALOG_ID;
  t.caption = "Security Assement Execution Options";
  std::vector<ControlTemplate>& c = t.controls;
  c.push_back(DLG_CONTROL(kMethodGroup, ControlKind::GROUP_BOX, "Method Selection", 0, 0));
  c.push_back(DLG_CONTROL(kStatic, ControlKind::RADIO_BUTTON, "Static Security for Base Case", 0, 0, kMethodGroup,
                          ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(kStaticRegion, ControlKind::RADIO_BUTTON, "Static Security Region", 1, 0, kMethodGroup));
  c.push_back(DLG_CONTROL(kDynamic, ControlKind::RADIO_BUTTON, "Dynamic Security for Basecase", 2, 0, kMethodGroup));
  c.push_back(DLG_CONTROL(kDynamicRegion, ControlKind::RADIO_BUTTON, "Dynamic Security Region", 3, 0, kMethodGroup));
  c.push_back(DLG_CONTROL(kDataGroup, ControlKind::GROUP_BOX, "Data", 0, 1));
  c.push_back(DLG_CONTROL(kMemory, ControlKind::RADIO_BUTTON, "Loaded in Memory", 0, 0, kDataGroup,
                          ui::DLG_STYLE_GROUP_START));
  c.push_back(DLG_CONTROL(kFiles, ControlKind::RADIO_BUTTON, "From Files", 1, 0, kDataGroup));
  c.push_back(DLG_CONTROL(kPlotGroup, ControlKind::GROUP_BOX, "Security Region Plot", 1, 0));
  c.push_back(DLG_CONTROL(kDirectionsLabel, ControlKind::STATIC_TEXT, "# of Directions", 0, 0, kPlotGroup));
  c.push_back(DLG_CONTROL(kDirections, ControlKind::COMBO_BOX, "", 0, 1, kPlotGroup));
  c.push_back(DLG_CONTROL(kCyclicGroup, ControlKind::GROUP_BOX, "Cyclic Execution", 1, 1));
  c.push_back(DLG_CONTROL(kCyclic, ControlKind::CHECK_BOX, "Refresh Plot at Intervals", 0, 0, kCyclicGroup));
  c.push_back(DLG_CONTROL(kIntervalLabel, ControlKind::STATIC_TEXT, "Interval (s)", 1, 0, kCyclicGroup));
  c.push_back(DLG_CONTROL(kInterval, ControlKind::EDIT, "", 1, 1, kCyclicGroup));
  // The base case's source beside the local file rather than above the
  // trials: one under the other the dialog was taller than a laptop's screen.
  c.push_back(DLG_CONTROL(kCaseGroup, ControlKind::GROUP_BOX, "EMS Base Case", 2, 0));
  c.push_back(DLG_CONTROL(kFtp, ControlKind::CHECK_BOX, "Get EMS Base Case via FTP", 0, 0, kCaseGroup));
  c.push_back(DLG_CONTROL(kCopy, ControlKind::CHECK_BOX, "Copy EMS Base Case from Public Directory", 1, 0, kCaseGroup));
  c.push_back(DLG_CONTROL(kConvert, ControlKind::CHECK_BOX, "Convert EMS case to Planning", 2, 0, kCaseGroup));
  ControlTemplate tab = DLG_CONTROL(kTab, ControlKind::TAB, "", 3, 0);
  tab.col_span = 2;
  c.push_back(tab);
  c.push_back(DLG_CONTROL(kLocalGroup, ControlKind::GROUP_BOX, "Local File", 2, 1));
  c.push_back(DLG_CONTROL(kLocalLabel, ControlKind::STATIC_TEXT, "Local Name", 0, 0, kLocalGroup));
  c.push_back(DLG_CONTROL(kLocalName, ControlKind::EDIT, "", 0, 1, kLocalGroup));
  // Without a definitions file no method starts, and what the run then says
  // ("DSA data is invalid") does not name the file: the dialog says it here.
  ControlTemplate needs = DLG_CONTROL(kDefinitionsNote, ControlKind::STATIC_TEXT,
                                      "Every method needs a definitions file (.def): open it, alone or in a .dsa "
                                      "case set, before Run.",
                                      4, 0);
  needs.col_span = 2;
  c.push_back(needs);
  DLG_RUN_CANCEL_BUTTONS(c, 5);
  return t;
}

ui::DialogTemplate page_template(int resource, const int (&ids)[5]) {
  ui::DialogTemplate t;
  t.resource = resource;
  std::vector<ControlTemplate>& c = t.controls;
  for (int f = 0; f < 5; ++f) {
    c.push_back(DLG_CONTROL(ids[f] + 100, ControlKind::STATIC_TEXT, kFieldLabels[f], f, 0));
    // The password is typed and shown hidden, as in the FTP dialog.
    c.push_back(DLG_CONTROL(ids[f], ControlKind::EDIT, "", f, 1, ui::DLG_SELF, f == 2 ? ui::DLG_STYLE_PASSWORD : 0u));
  }
  return t;
}

void show_flags(Dialog& d) {
  int s = 0;
  ui::DLG_SET_CHECK(d, kCyclic, DSA_CYCLIC_FLAG.load(), s);
  ui::DLG_SET_CHECK(d, kFtp, DSA_FTP_FLAG.load(), s);
  ui::DLG_SET_CHECK(d, kCopy, DSA_COPY_FLAG.load(), s);
  ui::DLG_SET_CHECK(d, kConvert, SE_CONVERT_FLAG_GET(), s);
}

std::string two_columns(int n) { return rt::FMT("(I2)", {n}); }

// The page of a trial: its record shown, or read back (OK when the server,
// the user name and the file name are there).
// A stored password is shown only beside the server it was stored for.
void page_show(Dialog& p, int record, const int (&ids)[5]) {
  const FtpRecord& t = FTP[static_cast<std::size_t>(record)];
  int s = 0;
  ui::DLG_SET_TEXT(p, ids[0], t.SERVER.trimmed(), s);
  ui::DLG_SET_TEXT(p, ids[1], t.USERNAME.trimmed(), s);
  ui::DLG_SET_TEXT(p, ids[2], FTP_PASSWORD_SHOWN(record), s);
  ui::DLG_SET_TEXT(p, ids[3], t.DIRECTORY.trimmed(), s);
  ui::DLG_SET_TEXT(p, ids[4], t.FILE_TEMPLATE.trimmed(), s);
}

bool page_read(const Dialog& p, int record, const int (&ids)[5]) {
  FtpRecord& t = FTP[static_cast<std::size_t>(record)];
  std::string v[5];
  for (int f = 0; f < 5; ++f) {
    int s = 0;
    ui::DLG_GET_TEXT(p, ids[f], v[f], s);
  }
  t.SERVER = v[0];
  t.USERNAME = v[1];
  // A password typed is for the server typed beside it.
  FTP_PASSWORD_FROM_DIALOG(record, v[2]);
  t.DIRECTORY = v[3];
  t.FILE_TEMPLATE = v[4];
  return !t.SERVER.trimmed().empty() && !t.USERNAME.trimmed().empty() && !t.FILE_TEMPLATE.trimmed().empty();
}

struct Pages {
  Dialog one;
  Dialog two;
};

void run_pressed(Dialog& d, Pages& pages) {
  int s = 0;
  const int command = DSA_COMMAND.load();
  if (command > 0) {
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Warning", "Security assessment is already running.");
  } else if (DSA_METHOD_CHOICE.load() != 0 && command == -1) {
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Warning", "Cannot run security assessment with only one process.");
  } else {
    int n = DLG_READ_INT(d, kDirections, "Number of Points");
    DSA_REGION_DIRECTIONS = n == 0 ? 4 : n;
    SECREG_SET_NDIRECTIONS(DSA_REGION_DIRECTIONS.load());
    DSA_RUN_DIRECTIONS = DSA_REGION_DIRECTIONS.load();
    DSA_CYCLIC_FLAG = DLG_READ_CHECK(d, kCyclic);
    DSA_REFRESH_INTERVAL = static_cast<int>(DLG_READ_REAL(d, kInterval, "Period Interval"));
    DSA_FTP_FLAG = DLG_READ_CHECK(d, kFtp);
    DSA_COPY_FLAG = DLG_READ_CHECK(d, kCopy);
    DSA_CONVERT_FLAG = DLG_READ_CHECK(d, kConvert);
    std::string local;
    ui::DLG_GET_TEXT(d, kLocalName, local, s);
    // The local name left-adjusted and trimmed: blanks typed before it are
    // no part of the file name.
    local.erase(0, std::min(local.find_first_not_of(' '), local.size()));
    const std::string trimmed = FText<256>(local).trimmed();
    if (!trimmed.empty()) FILE_KIND_REMEMBER("PFD", trimmed);
    const bool one = page_read(pages.one, 1, kPage1);
    const bool two = page_read(pages.two, 2, kPage2);
    // The public folder a copy is taken from is the one on the page now.
    FTP_COPY_SOURCE_CONFIRM();
    // The pages' passwords go to the password file at every Run, as the FTP
    // command keeps its own: one cleared here is cleared there too.
    FTP_PASSWORD_FILE_SAVE();
    if (!trimmed.empty()) FTP_LOCAL_NAME_SET(trimmed);
    FTP_ENABLED_FLAG.store(one || two ? L_TRUE : L_FALSE);
    if (DSA_FTP_FLAG.load()) {
      if (one && !two) {
        ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Warning", "Warning(FTP): Only the first FTP trial can be done.");
      } else if (!one && two) {
        ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Warning", "Warning(FTP): Only the second FTP trial can be done.");
      } else if (!one && !two) {
        ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Error", "Error(FTP): FTP can not be done. Information incomplete.");
        DSA_FTP_FLAG = false;
      }
    }
    // The request last, once every option it runs with is in place: the
    // master loop takes it at once. Where the message-passing layer has
    // ended (one process) the word keeps its mark: no loop would take a
    // request, and the next Run with a method must say so.
    if (command == 0) {
      DSA_COMMAND.store(DSA_METHOD_CHOICE.load());
      DSA_COMMAND_NOTIFY();
    }
  }
  RUN_PERMIT_FLAG.store(L_TRUE);
  ui::DLG_EXIT(d, ui::IDOK);
}

void apply(Dialog& d, int id, Pages& pages) {
  int s = 0;
  switch (id) {
    case kStatic:
      DSA_METHOD_CHOICE = DSA_VSA0;
      ui::DLG_SET_ENABLE(d, kDirections, false, s);
      break;
    case kStaticRegion:
    case kDynamicRegion:
      DSA_METHOD_CHOICE = id == kStaticRegion ? DSA_VSA2 : DSA_DSA2;
      ui::DLG_SET_ENABLE(d, kDirections, true, s);
      break;
    case kDynamic:
      DSA_METHOD_CHOICE = DSA_TSA1;
      ui::DLG_SET_ENABLE(d, kDirections, false, s);
      break;
    case kMemory: DSA_DATA_IN_MEMORY = true; break;
    case kFiles: DSA_DATA_IN_MEMORY = false; break;
    case kDirections: {
      const int n = DLG_READ_INT(d, kDirections, "Number of Points");
      DSA_REGION_DIRECTIONS = n;
      SECREG_SET_NDIRECTIONS(n);
      ui::DLG_SET_TEXT(d, kDirections, two_columns(n), s);
      break;
    }
    case kCyclic:
      DSA_CYCLIC_FLAG = !DSA_CYCLIC_FLAG.load();
      show_flags(d);
      break;
    case kInterval: DSA_REFRESH_INTERVAL = static_cast<int>(DLG_READ_REAL(d, kInterval, "Period Interval")); break;
    case kFtp:
      DSA_FTP_FLAG = !DSA_FTP_FLAG.load();
      if (DSA_FTP_FLAG.load()) DSA_COPY_FLAG = false;
      show_flags(d);
      break;
    case kCopy:
      DSA_COPY_FLAG = !DSA_COPY_FLAG.load();
      if (DSA_COPY_FLAG.load()) DSA_FTP_FLAG = false;
      show_flags(d);
      break;
    case kConvert:
      SE_CONVERT_FLAG_SET(!SE_CONVERT_FLAG_GET());
      show_flags(d);
      break;
    case ui::IDCANCEL:
      RUN_PERMIT_FLAG.store(L_FALSE);
      ui::DLG_EXIT(d, ui::IDCANCEL);
      break;
    case ui::IDOK: run_pressed(d, pages); break;
    default: break;
  }
}

}  // namespace

bool DSA_FILES_STATIC() { return named("CTG"); }
bool DSA_FILES_STATIC_REGION() { return named("CTG") && named("DEF"); }
bool DSA_FILES_DYNAMIC() { return named("DYN") && named("EVT"); }
bool DSA_FILES_DYNAMIC_REGION() { return named("DYN") && named("EVT") && named("DEF"); }

void DSA_OPTIONS_DIALOG() {
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  Dialog dlg;
  Pages pages;
  int status = 0;
  ui::DLG_INIT(dlg, main_template(), status);
  if (status == 0) ui::DLG_INIT(pages.one, page_template(DSA_TRIAL1_PAGE, kPage1), status);
  if (status == 0) ui::DLG_INIT(pages.two, page_template(DSA_TRIAL2_PAGE, kPage2), status);
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error(DSA): Unable to open window: DSA Options");
    DIALOG_OPEN_FLAG.store(L_FALSE);
    return;
  }
  DIALOG_OPEN_FLAG.store(L_TRUE);
  auto callback = [&pages](Dialog& d, int id, DlgEvent) { apply(d, id, pages); };
  for (int id : {kStatic, kStaticRegion, kDynamic, kDynamicRegion, kMemory, kFiles, kCyclic, kFtp, kCopy, kConvert,
                 static_cast<int>(ui::IDOK), static_cast<int>(ui::IDCANCEL)}) {
    ui::DLG_SET_CALLBACK(dlg, id, DlgEvent::CLICKED, callback, status);
  }
  ui::DLG_SET_CALLBACK(dlg, kDirections, DlgEvent::SEL_CHANGE, callback, status);
  ui::DLG_SET_CALLBACK(dlg, kInterval, DlgEvent::CHANGE, callback, status);
  // The page shown puts the keyboard on its server field.
  ui::DLG_SET_CALLBACK(dlg, kTab, DlgEvent::SEL_CHANGE,
                       [&pages](Dialog& d, int, DlgEvent) {
                         int s = 0, page = 1;
                         ui::DLG_GET_INT(d, kTab, page, s);
                         if (page == 2) {
                           ui::DLG_SET_FOCUS(pages.two, kPage2[0], s);
                         } else {
                           ui::DLG_SET_FOCUS(pages.one, kPage1[0], s);
                         }
                       },
                       status);
  int s = 0;
  for (int id : {kStatic, kStaticRegion, kDynamic, kDynamicRegion}) ui::DLG_SET_ENABLE(dlg, id, false, s);
  if (DSA_FILES_STATIC()) {
    ui::DLG_SET_ENABLE(dlg, kStatic, true, s);
    if (DSA_FILES_STATIC_REGION()) ui::DLG_SET_ENABLE(dlg, kStaticRegion, true, s);
    if (DSA_METHOD_CHOICE.load() == 0) DSA_METHOD_CHOICE = DSA_VSA0;
  }
  if (DSA_FILES_DYNAMIC()) {
    ui::DLG_SET_ENABLE(dlg, kDynamic, true, s);
    if (DSA_FILES_DYNAMIC_REGION()) ui::DLG_SET_ENABLE(dlg, kDynamicRegion, true, s);
    if (DSA_METHOD_CHOICE.load() == 0) DSA_METHOD_CHOICE = DSA_TSA1;
  }
  switch (DSA_METHOD_CHOICE.load()) {
    case DSA_VSA0: ui::DLG_SET_CHECK(dlg, kStatic, true, s); break;
    case DSA_VSA2: ui::DLG_SET_CHECK(dlg, kStaticRegion, true, s); break;
    case DSA_TSA1: ui::DLG_SET_CHECK(dlg, kDynamic, true, s); break;
    case DSA_DSA2: ui::DLG_SET_CHECK(dlg, kDynamicRegion, true, s); break;
    default: break;
  }
  DSA_DATA_IN_MEMORY = false;
  ui::DLG_SET_CHECK(dlg, kFiles, true, s);
  show_flags(dlg);
  for (int n = 4; n <= 40; n += 4) ui::DLG_LIST_ADD(dlg, kDirections, two_columns(n), s);
  int directions = SECREG_GET_NDIRECTIONS();
  if (directions == 0) directions = 20;
  directions = directions < 4 ? 4 : (directions > 40 ? 40 : directions);
  ui::DLG_SET_TEXT(dlg, kDirections, two_columns(directions), s);
  const int method = DSA_METHOD_CHOICE.load();
  ui::DLG_SET_ENABLE(dlg, kDirections, method != DSA_TSA1 && method != DSA_VSA0, s);
  // Written in six columns and left-adjusted: the blanks go after the number.
  std::string interval = rt::FMT("(I6)", {DSA_REFRESH_INTERVAL.load()});
  const std::size_t lead = std::min(interval.find_first_not_of(' '), interval.size());
  interval = interval.substr(lead) + std::string(lead, ' ');
  ui::DLG_SET_TEXT(dlg, kInterval, interval, s);
  ui::DLG_LIST_ADD(dlg, kTab, "1st Trial", s);
  ui::DLG_LIST_ADD(dlg, kTab, "2nd Trial", s);
  // The passwords kept in the password file, as the FTP dialog shows them:
  // without them the pages would show none, and Run would store none for the
  // assessment's transfers.
  if (MSG_BOX_STATUS(FTP_PASSWORD_FILE_LOAD())) {
    ui::DLG_UNINIT(pages.one);
    ui::DLG_UNINIT(pages.two);
    ui::DLG_UNINIT(dlg);
    DIALOG_OPEN_FLAG.store(L_FALSE);
    return;
  }
  page_show(pages.one, 1, kPage1);
  page_show(pages.two, 2, kPage2);
  ui::DLG_TAB_ATTACH_PAGE(dlg, kTab, 1, pages.one, s);
  ui::DLG_TAB_ATTACH_PAGE(dlg, kTab, 2, pages.two, s);
  ui::DLG_SET_INT(dlg, kTab, 1, s);
  ui::DLG_SET_TEXT(dlg, kLocalName, FTP[1].LOCAL_NAME.trimmed(), s);
  ui::DLG_MODAL(dlg, status);
  ui::DLG_UNINIT(pages.one);
  ui::DLG_UNINIT(pages.two);
  ui::DLG_UNINIT(dlg);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

void DSA_OPTIONS_MENU() { DSA_OPTIONS_DIALOG(); }

}  // namespace kelvora
