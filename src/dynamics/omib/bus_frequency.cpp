// The frequency of every bus, estimated once per accepted step from the turn
// of its voltage over the step and the turn of its island's frame.

#include <algorithm>

#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/omib/omib.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {
constexpr double kOmega0 = 376.9911184308;
constexpr double kLag = 0.05;  // s
}  // namespace

double BUS_FREQUENCY_ESTIMATE(int b, double h) {
  const double f_old = BUS[b].FREQ;
  if (h == 0.0) return f_old;
  const auto& vn = TDS_VN();
  const auto& vn1 = TDS_VN_1();
  const double vr = vn[2 * b - 1], vi = vn[2 * b];
  const double ur = vn1[2 * b - 1], ui = vn1[2 * b];
  const double d = vr * vr + vi * vi;
  if (d <= 0.0001) return 0.0;
  double a = (vr * (vi - ui) - vi * (vr - ur)) / d;
  const int j = TDS_BUS_ISLAND_COLOR(b);
  if (j >= 1 && j <= ISLAND_RECORD_COUNT()) a += ISLAND(j).RefAngle - ISLAND(j).RefAnglePrev;
  return (a / kOmega0 + kLag * f_old) / (h + kLag);
}

void BUS_FREQUENCY_STEP(double h) {
  if (h == 0.0 || TDS.VN == nullptr || TDS.VN_1 == nullptr) return;
  const int n = std::min(BUS_COUNT(), TDS.nb);
  for (int b = 1; b <= n; ++b) BUS[b].FREQ = BUS_FREQUENCY_ESTIMATE(b, h);
}

}  // namespace kelvora
