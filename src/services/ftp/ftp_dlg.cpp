// The FTP command: its options dialog and the body of its run thread.

#include <string>

#include "core/messages.h"
#include "core/paths.h"
#include "core/run_flags.h"
#include "files/ems/ems.h"
#include "files/file_kinds.h"
#include "platform/ui/dialog.h"
#include "services/dispatch/case_files.h"
#include "services/ftp/ftp.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::DLG_CONTROL;
using ui::Dialog;
using ui::DlgEvent;

// Collects the settings of one FTP transfer in a modal dialog and carries the transfer out.
// FTP_OPTIONS_DIALOG fills the controls from FTP[1] and the option flags, and the Run callback
// writes them back. FTP_TRANSFER_RUN then works from that shared state alone, so the dialog has to
// come first. FTP_ENABLED_FLAG links the two: it is on only after Run was clicked with the server,
// user and file name filled in.
constexpr int kServer = 1544, kUser = 1955, kPassword = 1956, kDirectory = 1957, kFile = 1958, kLocal = 1959;
constexpr int kOpenAfter = 1980, kConvert = 1979;
constexpr int kLoginGroup = 1990, kFileGroup = 1991;

// Rows count from 0 inside each group box, so the login and file fields both start at row 0. The
// buttons sit in row 2 of the dialog itself, below the two groups.
ui::DialogTemplate ftp_template() {
  ui::DialogTemplate t;
  t.resource = FTP_OPTIONS_DIALOG_ID;
  t.caption = "FTP Execution Options";
  auto& c = t.controls;
  ui::ControlTemplate login = DLG_CONTROL(kLoginGroup, ControlKind::GROUP_BOX, "Loggin Info", 0, 0);
  ui::ControlTemplate files = DLG_CONTROL(kFileGroup, ControlKind::GROUP_BOX, "File Info", 1, 0);
  login.col_span = files.col_span = 2;
  c.push_back(login);
  c.push_back(files);
  // The six labels take ids 2000 to 2005, clear of the control ids above, which end at 1991.
  int id = 2000;
  // Any text can be typed; Run keeps what its record can hold.
  auto field = [&](int control, const char* label, int row, int parent, unsigned style = 0) {
    c.push_back(DLG_CONTROL(id++, ControlKind::STATIC_TEXT, label, row, 0, parent));
    c.push_back(DLG_CONTROL(control, ControlKind::EDIT, "", row, 1, parent, style));
  };
  field(kServer, "Server", 0, kLoginGroup);
  field(kUser, "Username", 1, kLoginGroup);
  field(kPassword, "Password", 2, kLoginGroup, ui::DLG_STYLE_PASSWORD);
  field(kDirectory, "Directory", 0, kFileGroup);
  field(kFile, "File Name", 1, kFileGroup);
  field(kLocal, "Local Name", 2, kFileGroup);
  ui::ControlTemplate open_after = DLG_CONTROL(kOpenAfter, ControlKind::CHECK_BOX, "Open File After FTP", 3, 0, kFileGroup);
  ui::ControlTemplate convert =
      DLG_CONTROL(kConvert, ControlKind::CHECK_BOX, "Convert EMS Case to Planning Case", 4, 0, kFileGroup);
  open_after.col_span = convert.col_span = 2;
  c.push_back(open_after);
  c.push_back(convert);
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "Run", 2, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 2, 1));
  return t;
}

// The status is dropped: if the call stores nothing, the result is an empty string, which
// run_clicked treats as a blank field.
std::string text_of(const Dialog& d, int id) {
  std::string s;
  int st = 0;
  ui::DLG_GET_TEXT(d, id, s, st);
  return s;
}

bool check_of(const Dialog& d, int id) {
  bool v = false;
  int st = 0;
  ui::DLG_GET_CHECK(d, id, v, st);
  return v;
}

// Cuts blanks at both ends and leaves other characters, tabs included. For "  abc " a is 2 and b
// is 5, giving "abc"; for all blanks b stops at a and the result is empty.
std::string shown(const std::string& s) {
  std::size_t a = 0;
  while (a < s.size() && s[a] == ' ') ++a;
  std::size_t b = s.size();
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// Stores the open-after choice at the click itself. run_clicked doesn't read that box, so the
// choice also outlives Cancel.
void open_after_clicked(Dialog& d) {
  FTP_ENABLED_FLAG.store(L_FALSE);
  FTP_OPEN_AFTER_FLAG = TO_LOGICAL(check_of(d, kOpenAfter));
  int st = 0;
  // Puts the convert box back to the stored flag, so a tick not yet confirmed by Run is dropped.
  ui::DLG_SET_CHECK(d, kConvert, IS_TRUE(FTP_CONVERT_FLAG), st);
  ui::DLG_SET_ENABLE(d, kConvert, IS_TRUE(FTP_OPEN_AFTER_FLAG), st);
}

void run_clicked(Dialog& d) {
  // Set first and withdrawn below if a required field is blank.
  FTP_ENABLED_FLAG.store(L_TRUE);
  FtpRecord& r = FTP[1];
  // Each field keeps the leading characters of its text up to its width,
  // blanks included.
  r.SERVER = text_of(d, kServer);
  r.USERNAME = text_of(d, kUser);
  // A password typed goes with the server typed beside it; one held back
  // (stored for another server) stays for that server.
  FTP_PASSWORD_FROM_DIALOG(1, text_of(d, kPassword));
  r.DIRECTORY = text_of(d, kDirectory);
  r.FILE_TEMPLATE = text_of(d, kFile);
  r.LOCAL_NAME = text_of(d, kLocal);
  // The password and the directory may be blank; so may the local name,
  // whose download then fails with its own message.
  if (r.SERVER.blank() || r.USERNAME.blank() || r.FILE_TEMPLATE.blank()) FTP_ENABLED_FLAG.store(L_FALSE);
  FTP_CONVERT_FLAG = TO_LOGICAL(check_of(d, kConvert));
  FTP_PASSWORD_FILE_SAVE();
  // A case opened after the transfer is converted without a question when
  // the box is ticked; otherwise the reader asks.
  SE_CONVERT_ASK_SET(!IS_TRUE(FTP_CONVERT_FLAG));
  SE_CONVERT_FLAG_SET(IS_TRUE(FTP_CONVERT_FLAG));
  // The dialog closes after this message too; the cleared flag then makes FTP_TRANSFER_RUN return
  // at once.
  if (!IS_TRUE(FTP_ENABLED_FLAG.load())) MSG_BOX_KIND(MSG_KIND_ERROR, "Error(FTP): Unable to FTP. Information incomplete.");
  ui::DLG_EXIT(d, ui::IDOK);
}

}  // namespace

void FTP_OPTIONS_DIALOG() {
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, ftp_template(), status);
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error(FTP): Unable to open window: FTP Dialog");
    return;
  }
  // Raised only once the window exists, so the failure return above has nothing to undo; each
  // return below must lower it again.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  ui::DLG_SET_CALLBACK(dlg, kOpenAfter, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { open_after_clicked(d); },
                       status);
  ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { run_clicked(d); }, status);
  ui::DLG_SET_ENABLE(dlg, kConvert, IS_TRUE(FTP_OPEN_AFTER_FLAG), status);
  // A cancelled dialog leaves the FTP command nothing to do.
  FTP_ENABLED_FLAG.store(L_FALSE);
  ui::DLG_SET_TEXT(dlg, kServer, shown(FTP[1].SERVER.str()), status);
  ui::DLG_SET_TEXT(dlg, kUser, shown(FTP[1].USERNAME.str()), status);
  // Comes before the password box is filled. On the early return FTP_ENABLED_FLAG is already off,
  // so no transfer follows.
  const int psw = FTP_PASSWORD_FILE_LOAD();
  if (MSG_BOX_STATUS(psw)) {
    ui::DLG_UNINIT(dlg);
    DIALOG_OPEN_FLAG.store(L_FALSE);
    return;
  }
  ui::DLG_SET_TEXT(dlg, kPassword, shown(FTP_PASSWORD_SHOWN(1)), status);
  ui::DLG_SET_TEXT(dlg, kDirectory, shown(FTP[1].DIRECTORY.str()), status);
  ui::DLG_SET_TEXT(dlg, kFile, shown(FTP[1].FILE_TEMPLATE.str()), status);
  ui::DLG_SET_TEXT(dlg, kLocal, shown(FTP[1].LOCAL_NAME.str()), status);
  ui::DLG_SET_CHECK(dlg, kOpenAfter, IS_TRUE(FTP_OPEN_AFTER_FLAG), status);
  ui::DLG_SET_CHECK(dlg, kConvert, IS_TRUE(FTP_CONVERT_FLAG), status);
  // The callbacks run inside this call and store the results, so only the teardown is left
  // afterwards.
  ui::DLG_MODAL(dlg, status);
  ui::DLG_UNINIT(dlg);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

// Does nothing unless Run left FTP_ENABLED_FLAG on. A withheld password and a failed transfer end
// with the same message, and neither goes on to open a file.
void FTP_TRANSFER_RUN() {
  if (!IS_TRUE(FTP_ENABLED_FLAG.load())) return;
  const FtpRecord& r = FTP[1];
  if (!FTP_PASSWORD_MAY_SEND(1)) {
    MSG_LINE("Error(FTP): FTP failed");
    return;
  }
  if (FTP_SYNC_DIRECTORY(r.SERVER.trimmed(), r.USERNAME.trimmed(), r.PASSWORD.trimmed(), r.DIRECTORY.trimmed(),
                         r.FILE_TEMPLATE.trimmed(), r.LOCAL_NAME.trimmed()) != 0) {
    MSG_LINE("Error(FTP): FTP failed");
    return;
  }
  if (!IS_TRUE(FTP_OPEN_AFTER_FLAG)) return;
  const FText<3> kind = FILE_EXTENSION_CODE(r.LOCAL_NAME.trimmed());
  // The reopen call below is given the kind but no file name, so the name has to be remembered
  // under that kind first.
  FILE_KIND_REMEMBER(kind.view(), r.LOCAL_NAME.view());
  bool network_read = false;
  MSG_BOX_STATUS(CASE_FILE_REOPEN_KIND(kind.view(), network_read, false));
}

}  // namespace kelvora
