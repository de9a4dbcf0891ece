#include "dynamics/models/governors/gov_frame.h"

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/rt/rt.h"

namespace kelvora {

extern const GovModel GOV09_MODEL;

namespace {

// Types 1..16; nullptr where the type is not in this build.
const GovModel* const kTypes[REGV_TYPE_COUNT + 1] = {
    nullptr,                                   // 0: no governor
    nullptr, nullptr, nullptr, nullptr,        // GOV01..GOV04
    nullptr, nullptr, nullptr, nullptr,        // GOV05..GOV08
    &GOV09_MODEL,                              // GOV09
    nullptr, nullptr, nullptr, nullptr,        // GOV10..GOV13
    nullptr, nullptr, nullptr,                 // GOV14..GOV16
};

constexpr const char* kKeywords[REGV_TYPE_COUNT + 1] = {
    "",      "GOV01", "GOV02", "GOV03", "GOV04", "GOV05", "GOV06", "GOV07", "GOV08",
    "GOV09", "GOV10", "GOV11", "GOV12", "GOV13", "GOV14", "GOV15", "GOV16"};

int nparams(const GovModel& g) { return static_cast<int>(g.param_titles.size()); }
int nchannels(const GovModel& g) { return static_cast<int>(g.plot_names.size()); }

REGV_REC& make_current(REGV_REC& r) {
  REGV_CUR = &r;
  REGV_CUR_FIRST = r.FirstState;
  return r;
}

// Parses the parameters from the line into r; values missing at the end keep
// what r holds. Returns false (status 7000 and the message) when an item
// cannot be read.
bool parse(const GovModel& g, std::string_view line, REGV_REC& r, const EXTNUM& bus) {
  std::vector<rt::Target> targets;
  for (int j = 1; j <= nparams(g); ++j) targets.push_back(rt::Target::of(r.P[static_cast<std::size_t>(j)]));
  const int ios = rt::LIST_READ(line, targets);
  if (ios == rt::IOSTAT_OK || ios == rt::IOSTAT_END) return true;
  DYN_STATUS = status::READ_ERROR;
  MSG_WRITE_BAD_PARAMS(ios > 0 ? ios : 1, bus, g.tag);
  return false;
}

std::string format_line(const GovModel& g, const REGV_REC& r) {
  std::string out;
  for (int j = 1; j <= nparams(g); ++j) out += GOV_PARAM_FIELD(r.P[static_cast<std::size_t>(j)]) + " ";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + " /";
}

void read(const GovModel& g, int type, int& arg) {
  REGV_REC& r = make_current(REGV_TEMP);
  r = REGV_REC{};
  r.NStates = g.nstates;
  r.Type = type;
  arg += g.nstates;
  const MAQ_REC& m = MACH_CURRENT();
  // The machine's 2H on its own base, for the types whose defaults use it.
  const double two_h = m.TwoH * (m.Scale != 0.0 ? m.Scale : 1.0);
  g.defaults(r, two_h);
  std::string line;
  DYN_READ_DATA_LINE(line);  // only the parse decides
  if (!parse(g, line, r, m.Bus)) return;
  g.check(r, m.Bus);
}

void reparse(const GovModel& g, int slot) {
  REGV_REC& r = make_current(REGV_TEMP);
  const EXTNUM bus = MAQ[slot].Bus;
  if (!parse(g, DYN_EDIT_LINE, r, bus)) return;
  g.check(r, bus);
  REGV(slot) = r;
}

void write(const GovModel& g, int mode, int slot, int& arg) {
  REGV_REC& r = make_current(REGV(slot));
  DYN_SET_LINE(DYN_EDIT_LINE, format_line(g, r));
  arg = 0;
  if (mode == DYN_MODE_WRITE) {
    if (DYN_WRITE_DATA_LINE(DYN_EDIT_LINE) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
    return;
  }
  const int n = nparams(g);
  for (int j = 1; j <= n; ++j) TITL0[static_cast<std::size_t>(j)] = g.param_titles[static_cast<std::size_t>(j - 1)];
  if (n + 1 <= DYN_TITLE_SLOTS) TITL0[static_cast<std::size_t>(n + 1)] = "void";
  DYN_EDIT_NF0 = n;
}

void init(const GovModel& g, int slot, int& arg) {
  REGV_REC& r = make_current(REGV(slot));
  const MAQ_REC& m = MAQ[slot];
  r.FirstState = REGV_CUR_FIRST = arg;
  g.init(r, arg, m.Pm * m.Scale);
  arg += r.NStates;
}

void plot(const GovModel& g, int mode, int slot, int& arg) {
  const int k = nchannels(g);
  switch (mode) {
    case DYN_MODE_PLOT_LIST: arg = DYN_NAMES_PLOT_LIST(g.keyword, g.plot_names); break;
    case DYN_MODE_PLOT_TITLE: DYN_NAMES_PLOT_TITLE(g.plot_names, arg); break;
    case DYN_MODE_PLOT_VALUE: {
      const REGV_REC& r = make_current(REGV(slot));
      const MAQ_REC& m = MAQ[slot];
      const bool on = IS_TRUE(m.InService) && arg >= 1 && arg <= k;
      TREND_PUT_VALUE(on ? g.plot_value(r, r.FirstState, arg, m.Pm) : 0.0);
      break;
    }
    default: break;
  }
}

}  // namespace

const GovModel* GOV_MODEL_OF(int type) { return type >= 1 && type <= REGV_TYPE_COUNT ? kTypes[type] : nullptr; }

std::string_view GOV_KEYWORD(int type) { return type >= 1 && type <= REGV_TYPE_COUNT ? kKeywords[type] : ""; }

std::string GOV_PARAM_FIELD(double x) {
  std::string f = rt::FMT("(F15.7)", {x});
  if (f.find('*') == std::string::npos) return f;
  // Too large for 15 columns: the exact text, so that nothing is lost.
  return DYN_REAL_FIELD(x);
}

void GOV_MODEL_RUN(const GovModel& g, int mode, int slot_or_type, int& arg) {
  if (mode == DYN_MODE_READ) {
    read(g, slot_or_type, arg);
    return;
  }
  const int slot = slot_or_type;
  if (slot < 1 || slot > MACH_CAPACITY) return;
  switch (mode) {
    case DYN_MODE_EDIT_PARSE: reparse(g, slot); break;
    case DYN_MODE_WRITE:
    case DYN_MODE_EDIT_FORMAT: write(g, mode, slot, arg); break;
    case DYN_MODE_JACOBIAN: {
      REGV_REC& r = make_current(REGV(slot));
      g.jacobian(r, r.FirstState, MAQ[slot].AnglePos - 1);
      break;
    }
    case DYN_MODE_INIT: init(g, slot, arg); break;
    case DYN_MODE_RESIDUAL: {
      REGV_REC& r = make_current(REGV(slot));
      g.residual(r, r.FirstState, TDS_YN()[MAQ[slot].AnglePos - 1]);
      break;
    }
    case DYN_MODE_LIMITS:
      if (g.discrete != nullptr) {
        REGV_REC& r = make_current(REGV(slot));
        g.discrete(r, r.FirstState, arg);
      }
      break;
    case DYN_MODE_PLOT_TITLE:
    case DYN_MODE_PLOT_VALUE:
    case DYN_MODE_PLOT_LIST: plot(g, mode, slot, arg); break;
    default: break;
  }
}

void GOV_MODEL_LINEAR(const GovModel& g, int mode, int slot, double& value) {
  if (slot < 1 || slot > MACH_CAPACITY) return;
  REGV_REC& r = make_current(REGV(slot));
  MAQ_REC& m = MAQ[slot];
  const double ratio = m.Scale != 0.0 ? m.Scale : 1.0;
  if (mode == DYN_MODE_COMPANION) {
    g.output_entries(r, r.FirstState, value / ratio);
  } else if (mode == 7) {
    m.Pm = g.output(r, r.FirstState) / ratio;
  }
}

}  // namespace kelvora
