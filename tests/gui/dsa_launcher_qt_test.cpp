// The desktop under a security-region run on several processes: the
// Report Tables window, open or opened by the run, is refreshed by it and
// never raises a box that the run would wait on, and the region plots show
// the finished run.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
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
#include "../fixtures/region_fault.h"
#include "assessment/dsa_tasks.h"
#include "assessment/secreg/secreg_curves.h"
#include "assessment/secreg/secreg_report.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/file_kinds.h"
#include "gui/frame.h"
#include "gui/region_plot_window.h"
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

// The master's part: an assessment run from the desktop as the user starts
// it (Run > Security Assessment, the method chosen, From Files, Run), with
// Report Tables open on a case table or closed, on IEEE 14 with 2 outages
// and one fault at bus 2. The static region run takes 16 tasks (8
// directions, the base case and the 2 outages), the dynamic one 4 (4
// directions, the fault). Every box that shows is written down and closed,
// so that a box cannot hang the test; the run must show none. At the end
// each region plot's picture is compared with the one it draws after a
// resize.
void run_from_desktop(bool region, bool dynamic, bool reports_open) {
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
  int status = 0;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(testmpi::open_region_fault());
  // The case set the assessment runs from.
  {
    std::ofstream set("region.dsa");
    for (const char* f : {"ieee14_g3.iee", "region.sav", "region.ctg", "classical.dyn", "fault.evt", "groups.def",
                          "region.log"})
      set << std::filesystem::absolute(f).string() << "\n";
  }
  ASSERT_EQ(CASE_FILE_OPEN_NAMED("region.dsa", network, true), 0);
  SECREG_SET_NDIRECTIONS(dynamic ? 4 : 8);
  MENU_STATES_BY_DATA();
  pump(50);
  ReportTablesWindow* w = nullptr;
  if (reports_open) {
    FRAME_COMMAND(cmd::VIEW_REPORT_TABLES);
    pump(50);
    w = REPORT_TABLES_WINDOW();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->choose("Bus"));
    pump(50);
    ASSERT_GT(w->list()->model()->rowCount(), 0);
  }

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
  // The options dialog: the method, then Run (From Files is what it shows).
  QAction* run = frame.menu_action(cmd::RUN_SECURITY_ASSESSMENT);
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->isEnabled());
  bool pressed = false;
  const QString method = region ? (dynamic ? "Dynamic Security Region" : "Static Security Region")
                                 : (dynamic ? "Dynamic Security for Basecase" : "Static Security for Base Case");
  QTimer::singleShot(50, [&pressed, method] {
    QWidget* d = QApplication::activeModalWidget();
    if (d == nullptr) return;
    for (QRadioButton* b : d->findChildren<QRadioButton*>())
      if (b->text().remove('&') == method) b->click();
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
      if (b->text().remove('&') == "Run") {
        pressed = true;
        b->click();
        return;
      }
    }
  });
  run->trigger();
  ASSERT_TRUE(pressed) << "no options dialog with Run";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (DSA_COMMAND.load() > 0 && std::chrono::steady_clock::now() < deadline) pump(10);
  pump(300);
  watch.stop();
  std::ofstream out("gui_run");
  out << "ended " << (DSA_COMMAND.load() <= 0 ? 1 : 0) << "\n";
  out << "tasks " << DSA_LAST_RUN.tasks << " finished " << DSA_LAST_RUN.finished << " failed " << DSA_LAST_RUN.failed
      << "\n";
  const std::optional<SecregReport> rep = SECREG_REPORT_READ();
  out << "report_rows " << (rep ? rep->rows : -1) << "\n";
  w = REPORT_TABLES_WINDOW();
  out << "window " << (w != nullptr ? 1 : 0) << " rows " << (w != nullptr ? w->list()->model()->rowCount() : -1) << "\n";
  // The plots as they stand, against their pictures drawn again after a resize.
  int plots = 0, stale = 0;
  for (RegionPlotWindow* p : SREG_WINDOWS()) {
    ++plots;
    const QImage shown = p->picture();
    QWidget* sub = p->parentWidget() != nullptr ? p->parentWidget() : p;
    const QSize size = sub->size();
    sub->resize(size + QSize(1, 1));
    pump(20);
    sub->resize(size);
    pump(20);
    if (p->picture() != shown) ++stale;
  }
  const GrafTable g = SREG_CURVES_SNAPSHOT();
  out << "plots " << plots << " stale " << stale << " points " << g[0].NPOINT[0] << "\n";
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
  const std::string which(scenario);
  if (which.rfind("gui_", 0) == 0)
    run_from_desktop(which.find("region") != std::string::npos, which.find("dynamic") != std::string::npos,
                     which.find("open") != std::string::npos);
  ui::MDI_CLOSE_ALL();
  ui::GUI_THREAD_DETACH();
  SHELL_PROCESS_END();
}

// Each assessment method from the desktop, Report Tables open or closed:
// the run ends with every task done and no box, and the window (open, or
// opened by the run) is there at the end. A region run's window shows the
// region report as the run left it, and each region plot shows the
// finished run; a base-case run has one task per contingency.
TEST(DsaUnderLauncherQt, RunsFromTheDesktopRaiseNoBoxAndLeaveFreshPlots) {
  if (!testmpi::launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const struct {
    const char* scenario;
    int tasks;
  } cases[] = {
      {"gui_region_static_open", 16}, {"gui_region_static_closed", 16}, {"gui_region_dynamic_open", 4},
      {"gui_region_dynamic_closed", 4}, {"gui_list_static_open", 2},    {"gui_list_static_closed", 2},
      {"gui_list_dynamic_open", 1},     {"gui_list_dynamic_closed", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const testmpi::LaunchResult r =
        testmpi::launch(4, "DsaUnderLauncherQt.ChildRun", c.scenario, 240, {"-disable-auto-cleanup"});
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(r.dir / "gui_run");
    ASSERT_TRUE(in.good()) << r.output;
    std::stringstream text;
    text << in.rdbuf();
    const std::string run = text.str();
    std::istringstream words(run);
    std::string w;
    int ended = 0, tasks = 0, finished = 0, failed = -1, report_rows = 0, open = 0, rows = 0;
    int plots = 0, stale = -1, points = 0, boxes = -1;
    words >> w >> ended >> w >> tasks >> w >> finished >> w >> failed >> w >> report_rows >> w >> open >> w >> rows >>
        w >> plots >> w >> stale >> w >> points >> w >> boxes;
    EXPECT_EQ(ended, 1) << run;
    EXPECT_EQ(tasks, c.tasks) << run;
    EXPECT_EQ(finished, c.tasks) << run;
    EXPECT_EQ(failed, 0) << run;
    EXPECT_EQ(boxes, 0) << run;
    EXPECT_EQ(open, 1) << run;
    if (std::string(c.scenario).find("region") != std::string::npos) {
      EXPECT_GT(report_rows, 3) << run;
      EXPECT_EQ(rows, report_rows) << run;
      EXPECT_EQ(plots, 3) << run;
      EXPECT_GT(points, 0) << run;
    }
    EXPECT_EQ(stale, 0) << run;
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(r.dir);
  }
}

}  // namespace
}  // namespace kelvora::gui
