// The keyword table, the two evaluation passes of a run, the argument
// readers shared by the keywords, and the statement of a block as a file
// writes it back.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/strings.h"
#include "dynamics/models/sps/sps.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

std::string SPS_VALUE_FAULT;

namespace {

struct Keyword {
  const char* name;
  SpsEvaluator run;
};

constexpr Keyword kKeywords[] = {
    {"BUS", SPS_BUS},       {"GEN", SPS_GEN},       {"HVDC", SPS_HVDC},         {"PROTEC", SPS_PROTEC},
    {"TLINE", SPS_TLINE},   {"TRAFO", SPS_TRAFO},   {"SERCAP", SPS_SERCAP},     {"PARAM", SPS_PARAM},
    {"AND", SPS_AND},       {"OR", SPS_OR},         {"NOT", SPS_NOT},           {"GT", SPS_GT},
    {"GE", SPS_GE},         {"LT", SPS_LT},         {"LE", SPS_LE},             {"EQ", SPS_EQ},
    {"NE", SPS_NE},         {"DELAY", SPS_DELAY},   {"TIMER", SPS_TIMER},       {"SAMPLE", SPS_SAMPLE},
    {"LAST", SPS_LAST},     {"ADD", SPS_ADD},       {"ADDP", SPS_ADDP},         {"SUB", SPS_SUB},
    {"MULT", SPS_MULT},     {"DIVIDE", SPS_DIVIDE}, {"GAIN", SPS_GAIN},         {"TRUNC", SPS_TRUNC},
    {"ROUND", SPS_ROUND},   {"REL27", SPS_REL27},   {"REL37", SPS_REL37},       {"REL40", SPS_REL40},
    {"REL50", SPS_REL50},   {"REL59", SPS_REL59},   {"REL81O", SPS_REL81O},     {"REL81U", SPS_REL81U},
    {"REL81X", SPS_REL81X}, {"LPASS1", SPS_LPASS1}, {"OPEN", SPS_OPEN},         {"OPENF", SPS_OPENF},
    {"OPENT", SPS_OPENT},   {"LOADSHED", SPS_LOADSHED}, {"GENSHED", SPS_GENSHED}, {"LOADRSTR", SPS_LOADRSTR},
    {"SHUNT", SPS_SHUNT},
};
static_assert(std::size(kKeywords) == 45);

// Blocks of every scheme in evaluation order (level, then index), built at
// the start of each run so that a step costs one visit per block.
std::vector<int> run_order;

void run_pass(int mode) {
  for (int b : run_order) {
    int status = 0;
    SPS_BLOCK_DISPATCH(mode, CMD(b).KEYWORD, b, status);
  }
}

std::string trim(std::string_view s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(a, e - a + 1));
}

// The shortest text that reads back as the same value from a 10-column field.
std::string real_arg(double x) {
  std::string best;
  for (int p = 1; p <= 17; ++p) {
    char b[40];
    std::snprintf(b, sizeof b, "%.*G", p, x);
    std::string s = b;
    // A leading zero and exponent zeros cost columns the field does not have.
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
    const std::size_t e = s.find('E');
    if (e != std::string::npos) {
      std::size_t d = e + 1;
      if (d < s.size() && (s[d] == '+' || s[d] == '-')) ++d;
      while (d + 1 < s.size() && s[d] == '0') s.erase(d, 1);
      if (s[e + 1] == '+') s.erase(e + 1, 1);
    }
    if (s.find('.') == std::string::npos && s.find('E') == std::string::npos) s += ".";
    if (s.size() > 10) continue;
    best = s;
    if (std::strtod(s.c_str(), nullptr) == x) break;
  }
  return best.empty() ? std::string("0.") : best;
}

std::string bus_arg(const EXTNUM& b) { return trim(EXTNUM_TO_TEXT(b).view()); }

// A text the argument list would split, end or repeat is written quoted.
std::string text_arg(std::string_view s) {
  const std::string t = trim(s);
  if (t.find_first_of(" /'\"*") == std::string::npos) return t;
  return STR_QUOTED(t);
}

std::string ckt_arg(const FText<2>& c) { return text_arg(c.view()); }

const char* const kBusQty[] = {"FREQ", "VOLT", "PL", "QL"};
const char* const kGenQty[] = {"PG", "QG", "I", "NG", "IFD", "EFD", "W"};
const char* const kHvdcQty[] = {"PRET", "PINV", "QRET", "QINV", "VDRET", "VDINV", "ID", "BLOCK"};
const char* const kBranchQty[] = {"PFLOW", "QFLOW", "SFLOW", "IFLOW", "STATUS"};

template <std::size_t N>
std::string qty(const char* const (&names)[N], int code) {
  return code >= 1 && code <= static_cast<int>(N) ? names[code - 1] : "?";
}

}  // namespace

void SPS_BLOCK_DISPATCH(int mode, const FText<8>& keyword, int k, int& status) {
  const std::string key = trim(keyword.view());
  for (const Keyword& w : kKeywords) {
    if (key == w.name) {
      w.run(mode, k, status);
      return;
    }
  }
  status = SPS_ERR_COMMAND;
}

void SPS_INIT_ALL() {
  run_order.clear();
  for (int s = 1; s <= NSPS && s < SPS_CAPACITY; ++s) {
    const int first = SPS[static_cast<std::size_t>(s)].FIRST;
    const int end = SPS[static_cast<std::size_t>(s) + 1].FIRST;
    const int levels = SPS[static_cast<std::size_t>(s)].NLEV;
    const std::size_t from = run_order.size();
    for (int b = first; b < end; ++b) {
      const int l = CMD(b).LEVEL;
      if (l >= 1 && l <= levels) run_order.push_back(b);
    }
    std::stable_sort(run_order.begin() + static_cast<std::ptrdiff_t>(from), run_order.end(),
                     [](int a, int b) { return CMD(a).LEVEL < CMD(b).LEVEL; });
  }
  run_pass(SPS_MODE_INIT);
}

void SPS_STEP_ALL() { run_pass(SPS_MODE_STEP); }

int SPS_ARG_REAL(std::string_view arg, double& value, std::string_view name, ParamNeed need) {
  value = 0.0;
  const std::string_view field = arg.substr(0, std::min<std::size_t>(10, arg.size()));
  double v = 0.0;
  const rt::Target t[] = {rt::Target::of(v)};
  if (rt::FORMAT_READ(field, "(F10.0)", t) != rt::IOSTAT_OK) return SPS_ERR_PARAMETER;
  // NaN, an infinity, or 1e300 that the blocks' products carry to infinity
  // and NaN, would run to the end of a simulation without a word; the block
  // being defined is the last.
  if (const char* why = SETTING_FAULT(v, need)) {
    SPS_VALUE_FAULT = trim(CMD(NCMD).KEYWORD.view()) + " " + std::string(name) + " = " + SETTING_SHOWN(v) + why;
    return SPS_ERR_VALUE;
  }
  value = v;
  return 0;
}

int SPS_ARG_INT(std::string_view arg, std::int32_t& value) {
  value = 0;
  const std::string_view field = arg.substr(0, std::min<std::size_t>(5, arg.size()));
  std::int32_t v = 0;
  const rt::Target t[] = {rt::Target::of(v)};
  if (rt::FORMAT_READ(field, "(I5)", t) != rt::IOSTAT_OK) return SPS_ERR_PARAMETER;
  value = v;
  return 0;
}

int SPS_ARG_BUS(std::string_view arg, EXTNUM& bus) {
  EXTNUM_CLEAR(bus);
  bus = EXTNUM_FROM_TEXT(arg.substr(0, std::min<std::size_t>(9, arg.size())));
  return BUS_FIND_INDEX(bus) == 0 ? SPS_ERR_BUS : 0;
}

int SPS_ARG_CKT(std::string_view arg, FText<2>& ckt) {
  ckt = arg.substr(0, std::min<std::size_t>(2, arg.size()));
  ID2_ADJUSTL(ckt);
  return 0;
}

int SPS_ARG_NAME(std::string_view arg, FText<8>& name) {
  name = arg.substr(0, std::min<std::size_t>(8, arg.size()));
  return 0;
}

std::string SPS_FORMAT_BLOCK(int k) {
  const CMD_REC& b = CMD(k);
  const std::string kw = trim(b.KEYWORD.view());
  std::vector<std::string> a;
  auto in = [&](int i) { return text_arg(b.INPNM[static_cast<std::size_t>(i)].view()); };
  auto r = [&](int i) { return real_arg(b.RPARAM[static_cast<std::size_t>(i)]); };
  if (kw == "BUS") {
    a = {bus_arg(b.BUS1), qty(kBusQty, b.IPAR[1])};
  } else if (kw == "GEN") {
    a = {bus_arg(b.BUS1), std::to_string(b.IPAR[1]), qty(kGenQty, b.IPAR[2])};
  } else if (kw == "HVDC") {
    a = {bus_arg(b.BUS1), bus_arg(b.BUS2), ckt_arg(b.CKT), qty(kHvdcQty, b.IPAR[2])};
  } else if (kw == "PROTEC") {
    a = {std::to_string(b.IPAR[1]), "TRIP"};
  } else if (kw == "TLINE" || kw == "TRAFO" || kw == "SERCAP") {
    a = {bus_arg(b.BUS1), bus_arg(b.BUS2), ckt_arg(b.CKT), qty(kBranchQty, b.IPAR[2])};
  } else if (kw == "PARAM") {
    a = {r(1)};
  } else if (kw == "DELAY" || kw == "TIMER" || kw == "SAMPLE" || kw == "GAIN" || kw.rfind("REL", 0) == 0 ||
             kw == "LPASS1") {
    a = {in(1), r(1)};
  } else if (kw == "ADDP") {
    for (int i = 1; i <= b.NINP; ++i) {
      a.push_back(r(i));
      a.push_back(in(i));
    }
  } else if (kw == "OPEN" || kw == "OPENF" || kw == "OPENT") {
    a = {in(1), bus_arg(b.BUS1), bus_arg(b.BUS2), ckt_arg(b.CKT), r(1)};
  } else if (kw == "LOADSHED" || kw == "LOADRSTR") {
    a = {in(1), bus_arg(b.BUS1), r(1), r(2), r(3)};
  } else if (kw == "GENSHED") {
    a = {in(1), bus_arg(b.BUS1), std::to_string(b.IPAR[1]), std::to_string(b.IPAR[2]), r(1)};
  } else if (kw == "SHUNT") {
    a = {in(1), bus_arg(b.BUS1), r(1), r(2), b.IPAR[1] == 5 ? "REMOVE" : "ADD"};
  } else {
    // Gates, comparisons and arithmetic: their input names.
    for (int i = 1; i <= b.NINP; ++i) {
      if (!in(i).empty()) a.push_back(in(i));
    }
  }
  // The reader keeps 200 characters of the list: long lists go without blanks.
  std::string list;
  for (std::size_t i = 0; i < a.size(); ++i) list += (i == 0 ? "" : ", ") + a[i];
  if (list.size() > 200) {
    list.clear();
    for (std::size_t i = 0; i < a.size(); ++i) list += (i == 0 ? "" : ",") + a[i];
  }
  // Nothing between the parentheses would not read as a statement.
  if (list.empty()) list = " ";
  return trim(b.NAME.view()) + " = " + kw + "(" + list + ")";
}

}  // namespace kelvora
