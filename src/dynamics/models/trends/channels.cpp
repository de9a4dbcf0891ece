/*
 * Serves the plot channels of one bus or branch in three modes: list the titles, title the staged
 * curve, or record one value. Listing fills TITL0 and returns the channel count through channel,
 * while the other two modes read channel as the choice. Titles end in the staged curve record, and
 * values go through TREND_PUT_VALUE into the column and row that the trend store has made current.
 */
#include "dynamics/models/trends/channels.h"

#include <cmath>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"

namespace kelvora {

namespace {

// Entry 0 is the heading, so a channel number indexes its own title directly.
constexpr const char* kBusTitles[3] = {"Bus", "V(pu)", "Ang(deg)"};
constexpr const char* kBranchTitles[5] = {"Branch", "Pmw", "Qmvr", "Smva", "Ipu"};

}  // namespace

void PLOT_BUS_CHANNELS(int mode, const EXTNUM& bus, int& channel) {
  const int k = BUS_FIND_INDEX(bus);
  switch (mode) {
    case DYN_MODE_PLOT_LIST:
      for (int i = 0; i <= 2; ++i) TITL0[static_cast<std::size_t>(i)] = kBusTitles[i];
      channel = 2;
      {
        // The load model adds its two channels and sets the count to 4.
        int n = 0;
        double x1 = 0.0, x2 = 0.0, x3 = 0.0;
        LOADM_MODEL(DYN_MODE_PLOT_LIST, n, channel, x1, x2, x3);
      }
      return;
    case DYN_MODE_PLOT_TITLE:
      if (channel == 3 || channel == 4) {
        int n = 0;
        // The titles of channels 3 and 4 are not in kBusTitles; the listing call comes first
        // because the next line takes them from TITL0.
        LOADM_CALL(DYN_MODE_PLOT_LIST, 0, n);
        PLOT_TITLE_BUS(TITL0[static_cast<std::size_t>(channel)].view());
      } else {
        PLOT_TITLE_BUS(channel == 1 || channel == 2 ? kBusTitles[channel] : "Invalid: ");
      }
      return;
    case DYN_MODE_PLOT_VALUE:
      if (channel == 1) {
        TREND_PUT_VALUE(k > 0 ? BUS_VOLTAGE_MAGNITUDE(k) : 0.0);
      } else if (channel == 2) {
        // Recorded in degrees, as its title says.
        TREND_PUT_VALUE(k > 0 ? RAD_TO_DEG(BUS_VOLTAGE_ANGLE(k)) : 0.0);
      } else if (channel == 3 || channel == 4) {
        TREND_PUT_VALUE(k > 0 ? LOADM_PLOT_VALUE(k, channel) : 0.0);
      } else {
        // A zero is stored rather than nothing, since after a thinning the new row can still hold
        // an old sample.
        TREND_PUT_VALUE(0.0);
      }
      return;
    default:
      return;
  }
}

void PLOT_BRANCH_CHANNELS(int mode, const EXTNUM& bus, int branch, int& channel) {
  switch (mode) {
    case DYN_MODE_PLOT_LIST:
      for (int i = 0; i <= 4; ++i) TITL0[static_cast<std::size_t>(i)] = kBranchTitles[i];
      channel = 4;
      return;
    case DYN_MODE_PLOT_TITLE:
      if (channel >= 1 && channel <= 4) {
        PLOT_TITLE_BRANCH(kBranchTitles[channel]);
      } else {
        PLOT_TITLE_BUS("Erro:C>4");
      }
      return;
    case DYN_MODE_PLOT_VALUE: {
      // Has to come before BRANCH[branch] is read below; a bad branch or channel records zero.
      if (branch < 1 || branch > BRANCH_COUNT || channel < 1 || channel > 4) {
        TREND_PUT_VALUE(0.0);
        return;
      }
      // A bus that differs from FROMBUS selects the to end.
      const bool from = BRANCH[branch].FROMBUS == bus;
      if (channel == 4) {
        double re = 0.0, im = 0.0;
        if (from) {
          BRANCH_CURRENT_AT_FROM_END(branch, re, im);
        } else {
          BRANCH_CURRENT_AT_TO_END(branch, re, im);
        }
        TREND_PUT_VALUE(std::sqrt(re * re + im * im));
        return;
      }
      double p = 0.0, q = 0.0;
      if (from) {
        BRANCH_PQ_AT_FROM_END(branch, p, q);
      } else {
        BRANCH_PQ_AT_TO_END(branch, p, q);
      }
      // With p 0.3, q 0.4 and a base of 100, channels 1, 2 and 3 record 30, 40 and 50.
      const double value = channel == 1 ? p : channel == 2 ? q : std::sqrt(p * p + q * q);
      TREND_PUT_VALUE(value * SYSTEM_MVA_BASE);
      return;
    }
    default:
      return;
  }
}

}  // namespace kelvora
