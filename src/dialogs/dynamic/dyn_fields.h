#pragma once
// The fields of a model's editor line, as the dynamic data dialogs split it
// into edit cells and join the cells into a line again.

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/rt.h"

namespace kelvora::dynfields {

// Splits a line as a free-format read does: items between blanks or commas,
// a slash ends the line, a quoted item keeps its quotes and blanks. Items are
// cut to `width` characters. False for an open quote or more than `most` items.
inline bool split(std::string_view line, std::vector<std::string>& fields, std::size_t width, std::size_t most) {
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == ',') {
      ++i;
      continue;
    }
    if (c == '/') break;
    std::string item;
    if (c == '\'' || c == '"') {
      const std::size_t end = line.find(c, i + 1);
      if (end == std::string_view::npos) return false;
      item = std::string(line.substr(i, end - i + 1));
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != ',' && line[i] != '/') item += line[i++];
    }
    if (fields.size() == most) return false;
    if (item.size() > width) item.resize(width);
    fields.push_back(item);
  }
  return true;
}

// A cell joins the line as exactly one item: not empty and without a
// separator, so that the values after it keep their places.
inline bool single_item(std::string_view field) {
  if (field.empty()) return false;
  if (field.front() == '\'' || field.front() == '"')
    return field.size() >= 2 && field.back() == field.front() && field.find(field.front(), 1) == field.size() - 1;
  return field.find_first_of(" ,/") == std::string_view::npos;
}

// A quoted item as a free-format read takes it: without its quotes (and
// trailing blanks), where the bare text still joins a line as the same one
// item. A text that holds a separator keeps its quotes, so that the values
// after it keep their places when the cells are joined again.
inline std::string unquoted(const std::string& item) {
  if (item.size() < 2 || (item.front() != '\'' && item.front() != '"')) return item;
  std::string bare = item.substr(1, item.size() - 2);
  while (!bare.empty() && bare.back() == ' ') bare.pop_back();
  if (bare.empty() || bare.find_first_of(" ,/'\"") != std::string::npos) return item;
  return bare;
}

// False for a field that reads as a real that is not finite ("nan", "inf",
// an overflow): the models' line readers would take it as a value, which no
// parameter means. A finite number or any text that is no number passes.
inline bool finite_or_text(std::string_view field) {
  double v = 0.0;
  const rt::Target t[] = {rt::Target::of(v)};
  return rt::LIST_READ(field, t) != rt::IOSTAT_OK || std::isfinite(v);
}

// A line from its cells: a blank, each cell after one blank, then " /".
inline std::string join(const std::vector<std::string>& fields) {
  std::string line = " ";
  for (const std::string& f : fields) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += ' ';
    line += f;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + " /";
}

inline std::string trim(std::string_view t) {
  const std::size_t a = t.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const std::size_t b = t.find_last_not_of(' ');
  return std::string(t.substr(a, b - a + 1));
}

}  // namespace kelvora::dynfields
