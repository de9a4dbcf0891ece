/*
 * Builds curve titles from fixed-width pieces and stores them in TRNDDEF_STAGED. The composers
 * that show elements read them from that same staged record, so its elements and ids must be
 * filled in before the title is requested. Each composer ends in set_title, which applies the
 * 22-character limit. The integrator's channel list is written to TITL0 instead.
 */
#include "dynamics/models/trends/titles.h"

#include <algorithm>
#include <string>

#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/trend_store.h"

namespace kelvora {

namespace {

// The first n characters, blank-padded to n.
std::string field(std::string_view s, std::size_t n) {
  std::string out(s.substr(0, std::min(n, s.size())));
  out.resize(n, ' ');
  return out;
}

std::string bus_text(const EXTNUM& n) { return std::string(EXTNUM_TO_TEXT(n).view()); }

void set_title(const std::string& text) { TRNDDEF_STAGED.title = std::string_view(text).substr(0, std::min<std::size_t>(text.size(), 22)); }

// Drops trailing blanks, then moves leading blanks behind the text.
std::string squeeze(std::string_view s) {
  // "  Pe    " becomes "Pe  ": the trailing blanks go first, so just the two leading ones are
  // moved behind the text.
  std::string t(s.substr(0, std::min<std::size_t>(s.size(), 8)));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  const std::size_t lead = t.find_first_not_of(' ');
  // A text of blanks is already empty here, so the joined title gets nothing from it.
  if (lead == std::string::npos) return t;
  return t.substr(lead) + std::string(lead, ' ');
}

constexpr const char* kIntegratorTitles[5] = {"VSVO", "Time Step(s)", "Order", "Iterations", "Convergence"};

}  // namespace

void PLOT_TITLE_MODEL(std::string_view name) {
  const TRNDDEF_REC& r = TRNDDEF_STAGED;
  set_title(field(name, 8) + bus_text(r.element1) + "#" + std::string(r.id1.view()));
}

void PLOT_TITLE_NAME(std::string_view name, std::string_view relay) {
  set_title("  " + field(relay, 6) + field(name, 8));
}

void PLOT_TITLE_BUS(std::string_view label) { set_title(field(label, 8) + " " + bus_text(TRNDDEF_STAGED.element1)); }

void PLOT_TITLE_BRANCH(std::string_view label) {
  const TRNDDEF_REC& r = TRNDDEF_STAGED;
  // A nine-character bus text gives 5 + 9 + 1 + 7 = 22, which is why the second one is cut to 7.
  set_title(field(label, 5) + bus_text(r.element1) + "-" + bus_text(r.element2).substr(0, 7));
}

void PLOT_TITLE_NAME_NUM(std::string_view label, int number) {
  std::string num = std::to_string(number);
  // Must precede the padding below, where 5 - num.size() is unsigned and would wrap for a longer
  // number; 99999 still fits, 100000 turns into asterisks.
  if (num.size() > 5) num = "*****";
  set_title(std::string(label.substr(0, std::min<std::size_t>(label.size(), 9))) + " " +
            std::string(5 - num.size(), ' ') + num);
}

void PLOT_TITLE_JOIN(std::string_view first, std::string_view second) { set_title(squeeze(first) + squeeze(second)); }

void PLOT_TITLE_SET(std::string_view text) { set_title(std::string(text)); }

void PLOT_TITLE_PAIR(std::string_view prefix, const EXTNUM& first, const EXTNUM& second) {
  set_title(field(prefix, 5) + bus_text(first) + "-" + bus_text(second).substr(0, 7));
}

void PLOT_INTEGRATOR_TITLES(int mode, int& argument) {
  // The argument is an output here, the number of channels, but an input in title mode.
  if (mode == DYN_MODE_PLOT_LIST) {
    for (int k = 0; k <= 4; ++k) TITL0[static_cast<std::size_t>(k)] = kIntegratorTitles[k];
    argument = 4;
  } else if (mode == DYN_MODE_PLOT_TITLE) {
    PLOT_TITLE_SET(argument >= 1 && argument <= 4 ? kIntegratorTitles[argument] : "Error");
  }
}

double RAD_TO_DEG(double angle) { return angle * 57.29577951307855; }

}  // namespace kelvora
