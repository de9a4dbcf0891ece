// The bus combo box: items and typed text.

#include "shell/bus_combo.h"

#include <array>
#include <cctype>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "services/dispatch/case_files.h"
#include "shell/commands.h"
#include "steady/pfrep.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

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
  std::string_view cut = text.substr(0, std::min<std::size_t>(text.size(), 119));
  const std::size_t first = cut.find_first_not_of(' ');
  if (first == std::string_view::npos) return buses;
  cut.remove_prefix(first);
  // The words as any list-directed read takes them: quoted names may hold
  // blanks, "r*" repeats a word, "/" ends the list, and an empty word (",,")
  // stays blank and ends the words looked up.
  std::array<std::string, 10> read;
  std::vector<rt::Target> targets;
  for (std::string& w : read) {
    w.assign(12, ' ');
    targets.push_back(rt::Target::text(w, 12));
  }
  const int ios = rt::LIST_READ(cut, targets);
  if (ios != rt::IOSTAT_OK && ios != rt::IOSTAT_END) return buses;
  std::vector<std::string> words;
  for (const std::string& w : read) {
    const std::size_t b = w.find_first_not_of(' ');
    if (b == std::string::npos) break;
    std::string word = w.substr(b, 9);
    word.erase(word.find_last_not_of(' ') + 1);
    words.push_back(word);
  }
  const int n = BUS_COUNT();
  for (std::string word : words) {
    // The word as an extended number first; one that names no bus is a
    // part of a name.
    const int i = BUS_FIND_INDEX(EXTNUM_FROM_TEXT(word));
    if (i > 0) {
      buses.push_back(i);
      continue;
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
