// The region curves and the security-region report are written on the
// assessment thread while the plot windows and the report window read them
// on the user-interface thread: a reader sees whole points and whole reports.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "assessment/secreg/secreg_curves.h"
#include "assessment/secreg/secreg_report.h"

namespace kelvora {
namespace {

TEST(SecregStoresThreads, ReadersNeverSeeAHalfWrittenRegion) {
  SREG_CURVES_CLEAR();
  SECREG_REPORT_CLOSE();
  SECREG_REPORT_OPEN();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int run = 0; run < 40; ++run) {
      SREG_CURVES_INIT("RUN");
      for (int d = 1; d <= 20; ++d) {
        const FText<60> label("#" + std::to_string(d));
        // A point (G2, G1, G3) = (d, 2d, 3d).
        SREG_CURVE_ADD_POINT(1, d, 2.0 * d, 3.0 * d, label, d);
        SECREG_REPORT_HEAD(3 + d, 8);
        SECREG_REPORT_FIXED_ROWS(8, run, d, 0.0);
        SecregRow row{};
        for (int k = 0; k < d; ++k) SECREG_REPORT_ROW(row, 8);
      }
      SREG_CURVES_TRIM();
    }
    done = true;
  });
  int reads = 0;
  while (!done || reads < 100) {
    ++reads;
    const GrafTable g = SREG_CURVES_SNAPSHOT();
    for (int j = 1; j <= g[0].NPOINT[0]; ++j) {
      const float d = static_cast<float>(g[0].point(1, j).KIND);
      ASSERT_EQ(g[0].point(1, j).PX, 2 * d);
      ASSERT_EQ(g[1].point(1, j).PY, 3 * d);
      ASSERT_EQ(g[2].point(1, j).PX, d);
    }
    SREG_CURVES_SET_CLIENT(1, reads, reads);
    const auto r = SECREG_REPORT_READ();
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(static_cast<int>(r->cells.size()), r->rows);
    if (r->rows > 0) {
      ASSERT_EQ(r->rows, 3 + std::stoi(r->cells[0][4].str()));
    }
  }
  writer.join();
  EXPECT_EQ(SREG_CURVES_SNAPSHOT()[0].NPOINT[0], 20);
  SREG_CURVES_CLEAR();
  SECREG_REPORT_CLOSE();
}

}  // namespace
}  // namespace kelvora
