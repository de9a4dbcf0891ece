// The FTP Execution Options dialog and the FTP trial pages of the Security
// Assessment options in their Qt forms on the offscreen platform: the
// password is typed into a field that hides it, and Run stores what the user
// typed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "core/run_flags.h"
#include "platform/ui/headless.h"
#include "platform/ui/qt/qt_form.h"
#include "dialogs/dsa_options.h"
#include "services/ftp/ftp.h"
#include "../fixtures/qt_app.h"

namespace kelvora {
namespace {

// Where the pictures go: KELVORA_PICTURE_DIR when set, else the temporary folder.
QString picture_path(const QString& name) {
  const QString dir = qEnvironmentVariable("KELVORA_PICTURE_DIR", QDir::tempPath());
  return QDir(dir).filePath(name);
}

TEST(FtpDialogQt, PasswordIsHiddenAndRunStoresTheFields) {
  testqt::ensure_qt_app();
  ui::qtform::QT_FORM_INSTALL();
  const std::filesystem::path old = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kelvora_ftp_qt_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  FTP_SETTINGS_INIT();
  FTP[1].SERVER = "ems.example.org";
  FTP[1].USERNAME = "planner";
  bool acted = false;
  QTimer::singleShot(0, [&] {
    acted = true;
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "FTP Execution Options");
    QLineEdit* password = nullptr;
    QLineEdit* file = nullptr;
    for (auto* g : dlg->findChildren<QGroupBox*>()) {
      const auto edits = g->findChildren<QLineEdit*>();
      if (g->title() == "Loggin Info" && edits.size() == 3) password = edits[2];
      if (g->title() == "File Info" && edits.size() == 3) file = edits[1];
    }
    ASSERT_NE(password, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setFocus();
    password->insert("typed-pw");
    file->setFocus();
    file->insert("*.sav");
    for (auto* c : dlg->findChildren<QLineEdit*>()) {
      if (c->text().isEmpty() && c != password && c != file) {
        c->setFocus();
        c->insert("case.sav");
      }
    }
    dlg->adjustSize();
    EXPECT_TRUE(dlg->grab().save(picture_path("ftp_options.png")));
    for (auto* b : dlg->findChildren<QPushButton*>()) {
      if (b->text() == "Run") b->click();
    }
  });
  const testqt::ModalCloser closer(10000);
  FTP_OPTIONS_DIALOG();
  EXPECT_TRUE(acted);
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "typed-pw");
  EXPECT_EQ(FTP[1].FILE_TEMPLATE.trimmed(), "*.sav");
  EXPECT_TRUE(IS_TRUE(FTP_ENABLED_FLAG.load()));
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  ui::qtform::QT_FORM_UNINSTALL();
  FTP_SETTINGS_INIT();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// The Security Assessment options carry the same two logins on their two
// trial pages: each page's password is typed into a field that hides it,
// and Run stores what was typed.
TEST(FtpDialogQt, AssessmentTrialPagesHideTheirPasswords) {
  testqt::ensure_qt_app();
  ui::qtform::QT_FORM_INSTALL();
  const std::filesystem::path old = std::filesystem::current_path();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvora_dsa_qt_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  FTP_SETTINGS_INIT();
  FTP[2].SERVER = "ems2.example.org";
  FTP[2].PASSWORD = "kept-pw";
  FTP_PASSWORD_BIND(2);  // stored for that server: shown beside it
  const int command = DSA_COMMAND.load();
  DSA_COMMAND.store(0);
  bool acted = false;
  QTimer::singleShot(0, [&] {
    acted = true;
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Security Assement Execution Options");
    // The pages' fields: server, user name, password, directory, file name.
    std::vector<QLineEdit*> passwords;
    for (auto* page : dlg->findChildren<QWidget*>()) {
      const auto edits = page->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
      if (edits.size() == 5) passwords.push_back(edits[2]);
    }
    ASSERT_EQ(passwords.size(), 2u);
    for (QLineEdit* p : passwords) EXPECT_EQ(p->echoMode(), QLineEdit::Password);
    QLineEdit* first = passwords[0]->text().isEmpty() ? passwords[0] : passwords[1];
    first->setFocus();
    first->insert("typed-pw");
    for (auto* b : dlg->findChildren<QPushButton*>()) {
      if (b->text() == "Run") b->click();
    }
  });
  const testqt::ModalCloser closer(10000);
  DSA_OPTIONS_DIALOG();
  EXPECT_TRUE(acted);
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "typed-pw");
  EXPECT_EQ(FTP[2].PASSWORD.trimmed(), "kept-pw");
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  DSA_COMMAND.store(command);
  ui::qtform::QT_FORM_UNINSTALL();
  FTP_SETTINGS_INIT();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// The one password the password file holds, shown on its page and cleared
// there, is cleared in the file too: the next opening does not bring it back.
TEST(FtpDialogQt, AssessmentPasswordClearedOnItsPageLeavesThePasswordFile) {
  testqt::ensure_qt_app();
  ui::qtform::QT_FORM_INSTALL();
  const std::filesystem::path old = std::filesystem::current_path();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvora_dsa_psw_qt_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  FTP_SETTINGS_INIT();
  FTP[1].SERVER = "ems.example.org";
  FTP[1].PASSWORD = "old-pw";
  FTP_PASSWORD_BIND(1);  // stored for a server: shown in a new session
  int st = 0;
  FTP_PASSWORD_FILE_WRITE(FTP_PASSWORD_FILE, st);
  ASSERT_EQ(st, 0);
  FTP_SETTINGS_INIT();
  const int command = DSA_COMMAND.load();
  DSA_COMMAND.store(0);
  bool acted = false;
  QTimer::singleShot(0, [&] {
    acted = true;
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    for (auto* page : dlg->findChildren<QWidget*>()) {
      const auto edits = page->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
      if (edits.size() == 5 && edits[2]->text() == "old-pw") {
        edits[2]->setFocus();
        edits[2]->selectAll();
        edits[2]->del();  // as the user deletes it
        EXPECT_TRUE(edits[2]->text().isEmpty());
      }
    }
    for (auto* b : dlg->findChildren<QPushButton*>()) {
      if (b->text() == "Run") b->click();
    }
  });
  const testqt::ModalCloser closer(10000);
  DSA_OPTIONS_DIALOG();
  EXPECT_TRUE(acted);
  FTP_SETTINGS_INIT();
  FTP_PASSWORD_FILE_READ(FTP_PASSWORD_FILE, st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(FTP[1].PASSWORD.trimmed().empty());
  EXPECT_TRUE(FTP[2].PASSWORD.trimmed().empty());
  DSA_COMMAND.store(command);
  ui::qtform::QT_FORM_UNINSTALL();
  FTP_SETTINGS_INIT();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}


// Any text can be typed into a field; Run keeps the leading characters its
// record holds (20 of a server name).
TEST(FtpDialogQt, FieldsTakeAnyTextAndRunKeepsWhatTheRecordHolds) {
  testqt::ensure_qt_app();
  ui::qtform::QT_FORM_INSTALL();
  const std::filesystem::path old = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kelvora_ftp_len_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  FTP_SETTINGS_INIT();
  const QString typed = "ftp.nonexistent.invalid.example.org";  // 35 characters
  QString shown;
  std::vector<int> limits;
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    auto type = [](QLineEdit* e, const QString& text) {
      e->setFocus();
      for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(e, &press);
      }
    };
    QLineEdit* server = nullptr;
    for (auto* g : dlg->findChildren<QGroupBox*>()) {
      const auto edits = g->findChildren<QLineEdit*>();
      if (g->title() == "Loggin Info" && edits.size() == 3) {
        server = edits[0];
        type(edits[1], "planner");
      }
      if (g->title() == "File Info" && edits.size() == 3) type(edits[1], "*.sav");
      for (auto* e : edits) limits.push_back(e->maxLength());
    }
    ASSERT_NE(server, nullptr);
    type(server, typed);
    shown = server->text();
    for (auto* b : dlg->findChildren<QPushButton*>())
      if (b->text() == "Run") b->click();
  });
  const testqt::ModalCloser closer(10000);
  FTP_OPTIONS_DIALOG();
  EXPECT_EQ(shown, typed);
  for (int limit : limits) EXPECT_EQ(limit, QLineEdit().maxLength());
  EXPECT_EQ(FTP[1].SERVER.str(), typed.left(20).toStdString());
  ui::qtform::QT_FORM_UNINSTALL();
  FTP_SETTINGS_INIT();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvora
