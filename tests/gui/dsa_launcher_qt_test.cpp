// The desktop under a security-region run on several processes: the
// Report Tables window stays open through the run, is refreshed by it and
// never raises a box that the run would wait on.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "../fixtures/mpi_launch.h"
#include "../fixtures/qt_app.h"
#include "assessment/dsa_tasks.h"
#include "assessment/secreg/secreg_report.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/file_kinds.h"
#include "gui/frame.h"
#include "gui/report_tables.h"
#include "platform/threads/threads.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/qt/qt_form.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "shell/commands.h"
#include "shell/menu.h"
#include "shell/menu_ids.h"
#include "shell/process.h"
#include "steady/cpf_group.h"

namespace kelvora::gui {
namespace {

void pump(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    ui::GUI_PROCESS_EVENTS();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// The master's part: the region run of 16 tasks (8 directions, the base
// case and 2 outages on IEEE 14) from the desktop with Report Tables open on
// a case table. Every box that shows is written down and closed, so that a
// box cannot hang the test; the run must show none.
void region_run_with_report_tables() {
  Frame frame;
  frame.resize(1200, 800);
  frame.show();
  pump(50);
  testmpi::write_ieee14_g3();
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED("ieee14_g3.iee", network, true), 0);
  std::ofstream("region.ctg") << "L1_2\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n";
  ASSERT_LT(CASE_FILE_OPEN_NAMED("region.ctg", network, true), 6000);
  std::ofstream("groups.def") << testmpi::kRegionGroups;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED("groups.def", network, true), 0);
  SECREG_SET_NDIRECTIONS(8);
  int status = 0;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  MENU_STATES_BY_DATA();
  FRAME_COMMAND(cmd::VIEW_REPORT_TABLES);
  pump(50);
  ReportTablesWindow* w = REPORT_TABLES_WINDOW();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->choose("Bus"));
  pump(50);
  ASSERT_GT(w->list()->model()->rowCount(), 0);

  QStringList boxes;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&boxes] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box == nullptr || !box->isVisible()) continue;
      boxes << box->windowTitle() + ": " + box->text();
      box->close();
    }
  });
  watch.start();
  int idle = 0;
  ASSERT_TRUE(DSA_COMMAND.compare_exchange_strong(idle, DSA_VSA2));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (DSA_COMMAND.load() > 0 && std::chrono::steady_clock::now() < deadline) pump(10);
  pump(100);
  watch.stop();
  std::ofstream out("gui_run");
  out << "ended " << (DSA_COMMAND.load() <= 0 ? 1 : 0) << "\n";
  out << "tasks " << DSA_LAST_RUN.tasks << " finished " << DSA_LAST_RUN.finished << " failed " << DSA_LAST_RUN.failed
      << "\n";
  const std::optional<SecregReport> rep = SECREG_REPORT_READ();
  out << "report_rows " << (rep ? rep->rows : -1) << "\n";
  out << "window " << (REPORT_TABLES_WINDOW() == w ? 1 : 0) << " rows " << w->list()->model()->rowCount() << "\n";
  out << "boxes " << boxes.size() << "\n";
  for (const QString& b : boxes) out << b.toStdString() << "\n";
}

TEST(DsaUnderLauncherQt, ChildRun) {
  const char* scenario = std::getenv("KELVORA_DSA_CHILD");
  if (scenario == nullptr) GTEST_SKIP() << "run under the MPI launcher only";
  int exit_code = -1;
  if (!SHELL_PROCESS_BEGIN(exit_code)) return;  // a slave has served and ended
  testqt::ensure_qt_app();
  if (!ui::qtform::QT_FORM_INSTALLED()) ui::qtform::QT_FORM_INSTALL();
  ui::GUI_THREAD_ATTACH();
  PRM_SET_DEFAULTS();
  if (std::string(scenario) == "gui_region") region_run_with_report_tables();
  ui::MDI_CLOSE_ALL();
  ui::GUI_THREAD_DETACH();
  SHELL_PROCESS_END();
}

TEST(DsaUnderLauncherQt, ARegionRunWithReportTablesOpenRaisesNoBoxAndEnds) {
  if (!testmpi::launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const testmpi::LaunchResult r =
      testmpi::launch(3, "DsaUnderLauncherQt.ChildRun", "gui_region", 240, {"-disable-auto-cleanup"});
  EXPECT_EQ(r.status, 0) << r.output;
  std::ifstream in(r.dir / "gui_run");
  ASSERT_TRUE(in.good()) << r.output;
  std::stringstream text;
  text << in.rdbuf();
  const std::string run = text.str();
  std::istringstream words(run);
  std::string w;
  int ended = 0, tasks = 0, finished = 0, failed = -1, report_rows = 0, open = 0, rows = 0, boxes = -1;
  words >> w >> ended >> w >> tasks >> w >> finished >> w >> failed >> w >> report_rows >> w >> open >> w >> rows >> w >>
      boxes;
  EXPECT_EQ(ended, 1) << run;
  EXPECT_EQ(tasks, 16) << run;
  EXPECT_EQ(finished, 16) << run;
  EXPECT_EQ(failed, 0) << run;
  EXPECT_EQ(boxes, 0) << run;
  // The window the run refreshed shows the region report as the run left it.
  EXPECT_EQ(open, 1) << run;
  EXPECT_GT(report_rows, 3) << run;
  EXPECT_EQ(rows, report_rows) << run;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(r.dir);
}

}  // namespace
}  // namespace kelvora::gui
