// The bus combo box: items and typed text.

#include "shell/bus_combo.h"

#include <cctype>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "services/dispatch/case_files.h"
#include "shell/commands.h"
#include "steady/pfrep.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {
constexpr const char* kComboCaption = "Bus Report";
}  // namespace

std::vector<ComboBusItem> COMBO_BUS_ITEMS(int largest_number) {
  std::vector<ComboBusItem> items;
  const int top = std::min<int>(largest_number, static_cast<int>(NE2NI.size()) - 1);
  const int n = BUS_COUNT();
  for (int number = 1; number <= top; ++number) {
    int guard = 0;
    for (int i = NE2NI[static_cast<std::size_t>(number)]; i > 0 && i <= n && guard <= n;
         i = BUS_GET_NEXT_SAME_NUMBER(i), ++guard) {
      std::string text;
      BUS_FORMAT_NUMBER_NAME(i, text);
      if (text.size() > 22) text.resize(22);
      items.push_back({i, text});
    }
  }
  return items;
}

std::vector<int> COMBO_TYPED_BUSES(std::string_view text) {
  std::vector<int> buses;
  std::vector<std::string> words;
  std::string cur;
  const std::string_view cut = text.substr(0, std::min<std::size_t>(text.size(), 119));
  for (char c : cut) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(cur);
  if (words.size() > 10) words.resize(10);
  const int n = BUS_COUNT();
  for (std::string word : words) {
    if (word.size() > 9) word.resize(9);
    bool numeric = !word.empty();
    for (char c : word) numeric = numeric && (std::isdigit(static_cast<unsigned char>(c)) || c == '.');
    if (numeric) {
      const int i = BUS_FIND_INDEX(EXTNUM_FROM_TEXT(word));
      if (i > 0) {
        buses.push_back(i);
        continue;
      }
    }
    std::string key;
    for (char c : word) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 1; i <= n; ++i) {
      std::string name = BUS_GET_NAME(i).str();
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name.find(key) != std::string::npos) buses.push_back(i);
    }
  }
  return buses;
}

void COMBO_SHOW_BUS(int bus) {
  if (bus < 1 || bus > BUS_COUNT()) return;
  // The power-flow report of the bus and, with the flow switch, its branches.
  REPORT_UNSOLVED_HEADING(6);
  REPORT_BRANCH_FLOWS(6, bus, RPT_FLOW ? 1 : 0);
}

bool COMBO_ENTER(std::string_view text) {
  if (RUN_REFUSES_CASE_ACCESS(kComboCaption)) return false;
  for (int bus : COMBO_TYPED_BUSES(text)) COMBO_SHOW_BUS(bus);
  return true;
}

bool COMBO_PICK(int bus) {
  if (RUN_REFUSES_CASE_ACCESS(kComboCaption)) return false;
  COMBO_SHOW_BUS(bus);
  return true;
}

}  // namespace kelvora
