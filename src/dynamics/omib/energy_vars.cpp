// The energy functions of the islands and of the generation groups as plot
// variables.

#include <algorithm>
#include <array>
#include <string_view>

#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

// Indexed by variable code: 0 is the heading, 1 to 4 are the island variables and 5 to 11 the
// group variables.
constexpr std::array<std::string_view, 12> kTitles = {
    "Energy   ", "Vpe(pu)  ", "Vt(pu)   ", "Vke(pu)  ", "Dotpr(pu)", "Tgr(pu)  ",
    "Wgr(pu)  ", "Pmgr(pu) ", "Pegr(pu) ", "Vkegr(pu)", "Vpegr(pu)", "Vtgr(pu) ",
};

// PLOT_TITLE_NAME_NUM adds its own blank, so the padding is removed first: "Vt(pu)" with number 3
// gives "Vt(pu)", a blank and "    3".
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

double value_of(int code, int index) {
  const auto s = static_cast<std::size_t>(std::clamp(OMIB_SAMPLE, 1, OMIB_SERIES_LENGTH));
  if (code <= 4) {
    // Integer division turns the bus entry into an island number: 6, 7 and 8 give island 2, while
    // 1 and 2 give 0 and so a value of 0.0.
    const int j = BUS[index].ISLAND / 3;
    if (j < 1 || j > ISLAND_RECORD_COUNT()) return 0.0;
    const ISLAND_REC& r = ISLAND(j);
    switch (code) {
      case 1: return r.Vpe;
      case 2: return r.Vpe + r.Vke;
      case 3: return r.Vke;
      default: return r.DotF;
    }
  }
  // Checked here because OMIB() would hand out its dummy record for an index past the table.
  if (index > OMIB_RECORD_COUNT()) return 0.0;
  const OMIB_REC& r = OMIB(index);
  switch (code) {
    case 5: return r.DT[s];
    case 6: return r.W[s];
    case 7: return r.PM[s];
    case 8: return r.PE[s];
    case 9: return r.Vke;
    case 10: return r.Vpe;
    // The total of kinetic and potential terms, less the offset Vpef.
    default: return r.Vke + r.Vpe - r.Vpef;
  }
}

}  // namespace

bool ENERGY_PLOT_RESOLVE(int mode, const EXTNUM& element, int code, int& index) {
  index = 0;
  if (code > 4) {
    // Group records follow one record per machine: with 20 machines, group 3 is record 23.
    if (element.main >= 1 && element.main <= OMIB_GROUPS) index = MACH_COUNT() + element.main;
  } else {
    const int b = BUS_FIND_INDEX(element);
    if (b > 0 && BUS[b].ISLAND != 0) index = b;
  }
  // On failure this function writes the error title or the zero itself, so callers just return.
  if (index > 0) return true;
  if (mode == DYN_MODE_PLOT_TITLE) {
    PLOT_TITLE_BUS("Error");
  } else {
    TREND_PUT_VALUE(0.0);
  }
  return false;
}

void ENERGY_PLOT_VARS(int mode, const EXTNUM& element, int& code) {
  switch (mode) {
    case DYN_MODE_PLOT_TITLE: {
      int index = 0;
      if (!ENERGY_PLOT_RESOLVE(mode, element, code, index)) return;
      if (code >= 1 && code <= 11) {
        PLOT_TITLE_NAME_NUM(trimmed(kTitles[static_cast<std::size_t>(code)]), element.main);
      } else {
        PLOT_TITLE_NAME_NUM("Erro ", 0);
      }
      return;
    }
    case DYN_MODE_PLOT_VALUE: {
      int index = 0;
      // At sample 0 nothing has been sampled yet, and value_of would clamp the index and read slot
      // 1.
      if (!ENERGY_PLOT_RESOLVE(mode, element, code, index) || OMIB_SAMPLE == 0) return;
      TREND_PUT_VALUE(code >= 1 && code <= 11 ? value_of(code, index) : 0.0);
      return;
    }
    case DYN_MODE_PLOT_LIST:
      // element 0: the islands' four variables; otherwise the groups' seven.
      TITL0[0] = kTitles[0];
      // In this mode code is an output, the number of variables. Groups list their channels from
      // 1, so the titles are shifted by 4: channel 2 shows the title of code 6.
      if (element.main == 0) {
        code = 4;
        for (int k = 1; k <= 4; ++k) TITL0[static_cast<std::size_t>(k)] = kTitles[static_cast<std::size_t>(k)];
      } else {
        code = 7;
        for (int k = 1; k <= 7; ++k) TITL0[static_cast<std::size_t>(k)] = kTitles[static_cast<std::size_t>(k + 4)];
      }
      return;
    default:
      return;
  }
}

}  // namespace kelvora
