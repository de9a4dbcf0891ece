// Argument readers of script lines: positional words by free-format input,
// name=value pairs into PARAM, logical words, numbers and identifiers.

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "platform/rt/rt.h"
#include "script/script.h"
#include "script/script_internal.h"

namespace kelvora {

FixedTable<SCRIPT_PARAM_REC, PARAM_CAPACITY> PARAM;
std::int32_t PARAM_COUNT = 0;
FText<256> SCRIPT_ARG_TEXT;
FText<256> SCRIPT_ARG_TEXT2;

namespace {

// The value item of every pair of the last line read into PARAM, whole. The
// value field keeps the first 10 characters of an item, which for a longer
// number is another number (1.49000e+01 would read as 1.49): numbers are read
// from these.
std::array<std::string, PARAM_CAPACITY + 1> g_value_items;

}  // namespace

namespace script {

std::string left_adjusted(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  std::string out(s.substr(b));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool begins_with_digit(std::string_view s) {
  const std::string t = left_adjusted(s);
  return !t.empty() && t[0] >= '0' && t[0] <= '9';
}

// Whether one of the first max_items items of the text is a quoted item that
// is never closed (the items after them are not read, so they do not count).
bool has_unclosed_quote(std::string_view text, std::size_t max_items) {
  std::size_t i = 0;
  for (std::size_t item = 0; item < max_items && i < text.size(); ++item) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    if (i >= text.size() || text[i] == '/') return false;
    const char q = text[i];
    if (q == '\'' || q == '"') {
      ++i;
      for (;;) {
        if (i >= text.size()) return true;
        if (text[i] == q) {
          if (i + 1 < text.size() && text[i + 1] == q) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',' && text[i] != '/') ++i;
    }
  }
  return false;
}

int list_read(std::string_view text, std::vector<rt::Target> targets) {
  // A quoted item that is never closed makes the line unreadable.
  if (has_unclosed_quote(text, targets.size())) return rt::IOSTAT_BAD_DATA;
  const int ios = rt::LIST_READ(text, targets);
  // Running out of the line before every field is filled is no error.
  return ios == rt::IOSTAT_END ? 0 : ios;
}

std::string pair_number_text(int k) {
  if (k < 1 || k > PARAM_CAPACITY) return std::string();
  const std::string field = left_adjusted(PARAM[k].VALUE.view());
  const std::string& item = g_value_items[static_cast<std::size_t>(k)];
  // The item stands for the field only while the field still holds its start.
  return !field.empty() && item.size() > field.size() && item.starts_with(field) ? item : field;
}

void parameter_not_valid(std::string_view name) {
  MSG_LINE("Error(Script): Parameter " + std::string(name) + " is not valid");
}

// A mistyped value ("1.O2", a blank, "nan") would otherwise be stored as 0 or
// as a value no solver can use.
bool values_are_numbers(int first, std::initializer_list<std::string_view> reals,
                        std::initializer_list<std::string_view> integers, int& status) {
  for (int k = first; k <= PARAM_COUNT; ++k) {
    SCRIPT_PARAM_NORMALISE(k);
    const std::string n = PARAM[k].NAME.trimmed();
    const bool real = std::find(reals.begin(), reals.end(), n) != reals.end();
    const bool integer = std::find(integers.begin(), integers.end(), n) != integers.end();
    if ((!real && !integer) || SCRIPT_VALUE_IS_NUMBER(pair_number_text(k), integer)) continue;
    parameter_not_valid(n);
    status = script_status::STOP;
    return false;
  }
  return true;
}

}  // namespace script

namespace {

using script::list_read;

// Reads the line again into texts as wide as the line, to keep the value
// items whole.
void keep_value_items(std::size_t positional) {
  std::vector<std::string> items(1 + positional + 2 * PARAM_CAPACITY);
  std::vector<rt::Target> targets;
  for (std::string& s : items) targets.push_back(rt::Target::text(s, SCRIPT_LINE_WIDTH));
  list_read(SCRPT.view(), targets);
  for (int k = 1; k <= PARAM_CAPACITY; ++k) {
    g_value_items[static_cast<std::size_t>(k)] =
        script::left_adjusted(items[1 + positional + 2 * static_cast<std::size_t>(k - 1) + 1]);
  }
}

// Replaces every "=" of the line by a blank, empties PARAM and reads the line
// as the command word, the positional fields and up to ten pairs.
bool read_pairs(int& status, std::vector<rt::Target> positional) {
  for (char& c : SCRPT.c) {
    if (c == '=') c = ' ';
  }
  PARAM.reset();
  PARAM_COUNT = 0;
  FText<8> scratch;
  std::vector<rt::Target> targets;
  targets.push_back(rt::Target::of(scratch));
  for (const auto& t : positional) targets.push_back(t);
  for (int k = 1; k <= PARAM_CAPACITY; ++k) {
    targets.push_back(rt::Target::of(PARAM[k].NAME));
    targets.push_back(rt::Target::of(PARAM[k].VALUE));
  }
  g_value_items.fill(std::string());
  if (list_read(SCRPT.view(), targets) != 0) {
    status = status::READ_ERROR;
    return false;
  }
  keep_value_items(positional.size());
  int n = 0;
  while (n < PARAM_CAPACITY && !PARAM[n + 1].NAME.blank()) ++n;
  PARAM_COUNT = n;
  PARAM.set_count(n);
  return true;
}

// Reads the command word and the word after it alone; that word must begin
// with a digit.
bool element_word_is_number(int& status) {
  FText<8> scratch, word;
  if (list_read(SCRPT.view(), {rt::Target::of(scratch), rt::Target::of(word)}) != 0) {
    status = status::READ_ERROR;
    return false;
  }
  if (!script::begins_with_digit(word.view())) {
    status = script_status::UNRECOGNIZED_OPERATION;
    return false;
  }
  return true;
}

template <std::size_t N>
bool read_card_name(int& status, FText<N>& name) {
  FText<8> scratch;
  name = FText<N>();
  if (list_read(SCRPT.view(), {rt::Target::of(scratch), rt::Target::of(name)}) != 0) {
    status = status::READ_ERROR;
    return false;
  }
  name = script::left_adjusted(name.view());
  for (char c : name.c) {
    if (c >= '0' && c <= '9') {
      status = script_status::UNRECOGNIZED_OPERATION;
      return false;
    }
  }
  const std::string key = script::upper(name.trimmed());
  name = key;
  const std::size_t p = key.empty() ? std::string_view::npos : SCRPT.view().find(key);
  // Columns p+5 to the end: the card text after the name and one separator
  // column (p is 1-based, 0 when the name is absent).
  const std::size_t col = (p == std::string_view::npos ? 0 : p + 1) + 5;
  SCRIPT_ARG_TEXT = col <= SCRPT.size() ? SCRPT.view().substr(col - 1) : std::string_view();
  return true;
}

}  // namespace

bool SCRIPT_CARD_NOT_COMMENT() {
  const int from = std::max(0, SCRIPT_LINE_LENGTH);
  for (int col = from + 1; col <= 80; ++col) SCRPT.c[static_cast<std::size_t>(col - 1)] = ' ';
  return SCRPT.c[0] != '(';
}

bool SCRIPT_READ_LOGICAL(std::string_view text) {
  const std::string w = script::upper(script::left_adjusted(script::left_adjusted(text).substr(0, 10)));
  static constexpr std::array<std::string_view, 9> kTrue = {"TRUE", "T", "Y", "YES", "V", "S", "SIM", "C", "1"};
  return std::find(kTrue.begin(), kTrue.end(), w) != kTrue.end();
}

FText<2> SCRIPT_READ_ID2(std::string_view text) {
  FText<2> id(script::left_adjusted(text));
  ID2_ADJUSTL(id);
  return id;
}

std::int32_t SCRIPT_READ_INT(std::string_view text) {
  std::int32_t v = 0;
  if (script::left_adjusted(text).empty()) return 0;
  if (rt::LIST_READ(text, std::vector<rt::Target>{rt::Target::of(v)}) != 0) return 0;
  return v;
}

double SCRIPT_READ_REAL(std::string_view text) {
  double v = 0.0;
  if (script::left_adjusted(text).empty()) return 0.0;
  if (rt::LIST_READ(text, std::vector<rt::Target>{rt::Target::of(v)}) != 0) return 0.0;
  return v;
}

bool SCRIPT_VALUE_IS_NUMBER(std::string_view text, bool integer) {
  if (script::left_adjusted(text).empty()) return false;
  if (integer) {
    std::int32_t v = 0;
    return rt::LIST_READ(text, std::vector<rt::Target>{rt::Target::of(v)}) == 0;
  }
  double v = 0.0;
  return rt::LIST_READ_FINITE(text, std::vector<rt::Target>{rt::Target::of(v)}) == 0;
}

bool SCRIPT_READ_OPTION_LIST(int& status) { return read_pairs(status, {}); }

bool SCRIPT_READ_BUS_ARGS(int& status, FText<9>& bus) {
  if (!element_word_is_number(status)) return false;
  bus = FText<9>();
  return read_pairs(status, {rt::Target::of(bus)});
}

bool SCRIPT_READ_BRANCH_ARGS(int& status, FText<9>& from_bus, FText<9>& to_bus, FText<2>& ckt) {
  if (!element_word_is_number(status)) return false;
  from_bus = FText<9>();
  to_bus = FText<9>();
  ckt = FText<2>();
  return read_pairs(status, {rt::Target::of(from_bus), rt::Target::of(to_bus), rt::Target::of(ckt)});
}

int SCRIPT_READ_GF_SCOPE(int& status, FText<9>& number) {
  FText<8> scratch, scope, next;
  if (list_read(SCRPT.view(), {rt::Target::of(scratch), rt::Target::of(scope), rt::Target::of(next)}) != 0) {
    status = status::READ_ERROR;
    return 0;
  }
  STR_UPPERCASE(scope);
  const std::string sw = script::left_adjusted(scope.view());
  if (sw == "SYSTEM") {
    number = "0";
    return read_pairs(status, {rt::Target::of(scope)}) ? 1 : 0;
  }
  int code = 0;
  if (sw == "AREA") code = 2;
  if (sw == "ZONE") code = 3;
  if (sw == "BUS") code = 4;
  if (code == 0) return sw == "RESET" ? 5 : 0;
  if (!script::begins_with_digit(next.view())) {
    status = script_status::UNRECOGNIZED_OPERATION;
    return 0;
  }
  number = FText<9>();
  return read_pairs(status, {rt::Target::of(scope), rt::Target::of(number)}) ? code : 0;
}

bool SCRIPT_READ_CARD_NAME(int& status, FText<4>& name) { return read_card_name(status, name); }
bool SCRIPT_READ_CARD_NAME(int& status, FText<8>& name) { return read_card_name(status, name); }

void SCRIPT_PARAM_NORMALISE(int k) {
  if (k < 1 || k > PARAM_CAPACITY) return;
  PARAM[k].NAME = script::upper(script::left_adjusted(PARAM[k].NAME.view()));
  PARAM[k].VALUE = script::left_adjusted(PARAM[k].VALUE.view());
}

}  // namespace kelvora
