/*
 * Carries out the text side of a dynamic model from a table of its fields, so that a model
 * supplies a layout and a few callbacks in place of its own line handling. Reading goes from the
 * data file into the exchange lines, from there through the model's parse, and on to its append;
 * writing and editing format the stored values into the same exchange lines, which the file writer
 * then takes up. The mode call at the end ties these steps together. The exchange area is shared
 * by all models, so its lines must be used before the next model fills them.
 */
#include "dynamics/models/registry/layout.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// During mode 1, the number of data lines the file still had; a line past
// that is missing, not short, and is refused even where a short line is
// accepted. -1 outside mode 1 (edited lines are all there).
int lines_in_file = -1;

}  // namespace

// Returns the first exact match. A caller must test for -1 before using the result as an index
// into values.v.
int DYN_FIELD_INDEX(const DynLayout& layout, std::string_view title) {
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    if (title == layout.fields[i].title) return static_cast<int>(i);
  }
  return -1;
}

// values.v runs parallel to layout.fields, so bus, name and id fields hold a slot too; the values'
// own bus, name and id stay as they were.
void DYN_LAYOUT_DEFAULTS(const DynLayout& layout, DynValues& values) {
  for (std::size_t i = 0; i < layout.fields.size(); ++i) values.v[i] = layout.fields[i].default_value;
}

// Targets are gathered in layout order, so the text must give its values in that order. Bus and id
// are read into copies that start from the present values, so a target the read does not touch
// gives back what was there.
int DYN_LAYOUT_PARSE_LINE(const DynLayout& layout, int line, std::string_view text, DynValues& values) {
  FText<9> bus_text = EXTNUM_TO_TEXT(values.bus);
  std::int32_t id = values.id;
  bool has_bus = false;
  std::vector<rt::Target> targets;
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const DynField& f = layout.fields[i];
    if (f.line != line) continue;
    switch (f.kind) {
      case DynFieldKind::BUS:
        targets.push_back(rt::Target::of(bus_text));
        has_bus = true;
        break;
      case DynFieldKind::NAME: targets.push_back(rt::Target::of(values.name)); break;
      case DynFieldKind::ID: targets.push_back(rt::Target::of(id)); break;
      case DynFieldKind::REAL: targets.push_back(rt::Target::of(values.v[i])); break;
    }
  }
  int ios = rt::LIST_READ_FINITE(text, targets);
  const bool missing = lines_in_file >= 0 && line >= lines_in_file;
  // Only running out of data is forgiven; every other read error goes back to the caller.
  if (ios == rt::IOSTAT_END && layout.short_ok[static_cast<std::size_t>(line)] && !missing) ios = rt::IOSTAT_OK;
  if (has_bus) {
    // The bus text reads left-adjusted, as the number columns expect.
    std::string_view t = bus_text.view();
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    // Set even when the read failed, so that messages about this line name the bus as far as it
    // was read.
    values.bus = EXTNUM_FROM_TEXT(t);
  }
  values.id = id;
  return ios;
}

// Stops at the first real field that is refused, so one call reports at most one bad setting.
bool DYN_LAYOUT_USABLE(const DynLayout& layout, const DynValues& values) {
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    if (layout.fields[i].kind != DynFieldKind::REAL) continue;
    if (!CHECK_SETTING(MODEL_PLACE(layout.tag, values.bus), layout.fields[i].title, values.v[i], ParamNeed::ANY,
                       "Record refused."))
      return false;
  }
  return true;
}

// Handles only the fields of the given phase and corrects them in place, so later code sees the
// corrected value.
void DYN_LAYOUT_CHECK(const DynLayout& layout, int phase, DynValues& values) {
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const DynField& f = layout.fields[i];
    if (f.phase != phase) continue;
    double& x = values.v[i];
    switch (f.check) {
      case DynCheck::NONE: break;
      case DynCheck::PERCENT_OR_ALL:
        // Zero or a negative entry means the whole: 0 becomes 100, while 35 and 120 stay as
        // entered.
        if (x <= 0.0) x = 100.0;
        break;
      case DynCheck::NONNEG_ELSE_ZERO: CHECK_NONNEG_ELSE_ZERO(layout.tag, f.check_name, values.bus, x); break;
      case DynCheck::PARAM_OR_DEFAULT: CHECK_PARAM_OR_DEFAULT(layout.tag, f.check_name, values.bus, x); break;
      case DynCheck::INERTIA_SMALL: CHECK_INERTIA_SMALL(layout.tag, values.bus, x); break;
      case DynCheck::MIN_ELSE_DEFAULT: CHECK_MIN_ELSE_DEFAULT(layout.tag, f.check_name, values.bus, x); break;
      case DynCheck::POSITIVE_ELSE_ONE: CHECK_POSITIVE_ELSE_ONE(layout.tag, f.check_name, values.bus, x); break;
      case DynCheck::NONNEG_ELSE_DEFAULT: CHECK_NONNEG_ELSE_DEFAULT(layout.tag, f.check_name, values.bus, x); break;
    }
  }
}

// The result is at least 12 characters, a blank and 11 right-adjusted ones: 2 becomes "2." behind
// ten blanks. Longer numbers widen the field and are never cut, and the leading blank still parts
// them from the field before.
std::string DYN_REAL_FIELD(double x) {
  char buf[64];
  // Fixed notation where it stays short, the exponent form elsewhere; both
  // the shortest text that reads back to the same double.
  const double a = x < 0 ? -x : x;
  // Zero lies below the lower limit and needs its own test. 0.00001 is still fixed, 0.000001
  // becomes 1e-06; NaN fails every comparison and takes the exponent branch.
  const bool fixed = a == 0.0 || (a >= 1e-5 && a < 1e15);
  const auto r = fixed ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed)
                       : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
  std::string text(buf, r.ptr);
  // A plain integer keeps a point so that it reads as a real anywhere.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".";
  if (text.size() < 11) text.insert(0, 11 - text.size(), ' ');
  return " " + text;
}

std::string DYN_REAL_FIELD(const rt::Value& x) {
  if (!x.converted()) return DYN_REAL_FIELD(x.as_real());
  std::string text = rt::EXACT_TEXT(x);
  if (text.size() < 11) text.insert(0, 11 - text.size(), ' ');
  return " " + text;
}

namespace {

std::string exact_field(std::string_view format, const rt::Value& x, double tolerance) {
  rt::ExactWrite how;
  how.tolerance = tolerance;
  std::vector<std::string> records;
  const rt::Value items[] = {x};
  rt::FORMAT_WRITE_EXACT(format, items, records, how);
  return records.empty() ? std::string() : records.front();
}

}  // namespace

std::string DYN_F15_7_FIELD(const rt::Value& x, double tolerance) { return exact_field("(F15.7)", x, tolerance); }

std::string DYN_F10_3_FIELD(const rt::Value& x, double tolerance) { return exact_field("(1X,F10.3)", x, tolerance); }

// Fields are put out in the order in which the parser gathers its targets, so the line reads back
// field by field.
std::string DYN_LAYOUT_FORMAT_LINE(const DynLayout& layout, int line, const DynValues& values) {
  std::string out;
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const DynField& f = layout.fields[i];
    if (f.line != line) continue;
    switch (f.kind) {
      case DynFieldKind::BUS: out += " " + EXTNUM_TO_TEXT(values.bus).str(); break;
      // The name is only a fallback for a number that names no bus; a
      // placeholder keeps the line readable whatever the name holds. A12 of
      // the 4-character text puts it at the right of the column.
      case DynFieldKind::NAME: out += rt::FMT("(1X,A12)", {" xx "}); break;
      case DynFieldKind::ID: out += rt::FMT("(I3)", {values.id}); break;
      case DynFieldKind::REAL: {
        std::string text = rt::FMT_EXACT(layout.real_format, {values.v[i]});
        // A joined field gives up one leading blank at most, which moves it one column closer to
        // the text before it.
        if (f.joined && !text.empty() && text.front() == ' ') text.erase(0, 1);
        out += text;
        break;
      }
    }
  }
  return out;
}

std::string& DYN_EXCHANGE_LINE(int line) {
  return line == 0 ? DYN_EDIT_LINE : DBF1[static_cast<std::size_t>(line)];
}

void DYN_LAYOUT_TO_EXCHANGE(const DynLayout& layout, const DynValues& values) {
  int nf[2] = {0, 0};
  for (int l = 0; l < layout.lines; ++l) DYN_SET_LINE(DYN_EXCHANGE_LINE(l), DYN_LAYOUT_FORMAT_LINE(layout, l, values));
  for (std::size_t k = 1; k <= DYN_TITLE_SLOTS; ++k) {
    TITL0[k] = "void";
    TITL1[k] = "void";
  }
  for (const DynField& f : layout.fields) {
    // Every DBF1 line of a family has the same columns; the titles of the
    // second line stand for all of them.
    if (f.line == 0) {
      // The count goes up before it is used, so titles start at slot 1, and a line may have at
      // most DYN_TITLE_SLOTS fields.
      TITL0[static_cast<std::size_t>(++nf[0])] = f.title;
    } else if (f.line == 1) {
      TITL1[static_cast<std::size_t>(++nf[1])] = f.title;
    }
  }
  DYN_EDIT_NF0 = nf[0];
  DYN_EDIT_NF1 = nf[1];
  DYN_EDIT_NL1 = layout.lines - 1;
}

// Writes what the exchange lines hold, so they must be filled first. The keyword goes ahead of
// them, and the first failure ends the writing and is returned.
int DYN_LAYOUT_WRITE(const DynLayout& layout) {
  const rt::Value kw[] = {layout.keyword};
  int ios = DYN_WRITE_DATA_LINE(rt::LIST_WRITE(kw));
  for (int l = 0; l < layout.lines && ios == rt::IOSTAT_OK; ++l) {
    // A copy, so that trimming the blanks leaves the exchange line as it is.
    std::string text = DYN_EXCHANGE_LINE(l);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    ios = DYN_WRITE_DATA_LINE(text);
  }
  return ios;
}

int DYN_LAYOUT_READ_FILE_LINES(const DynLayout& layout) {
  int read = 0;
  for (int l = 0; l < layout.lines; ++l) {
    std::string text;
    if (DYN_READ_DATA_LINE(text) == rt::IOSTAT_OK && read == l) ++read;
    DYN_SET_LINE(DYN_EXCHANGE_LINE(l), text);
  }
  return read;
}

// Reading needs no instance, since it appends one. The plot value passes i and arg on unchecked,
// so the model's plot callback has to deal with numbers out of range.
void DYN_LAYOUT_MODEL_CALL(const DynLayoutModel& m, int mode, int i, int& arg, int entry) {
  const bool valid = i >= 1 && i <= m.count();
  switch (mode) {
    case DYN_MODE_READ:
      m.fresh();
      if (m.clears_arg) arg = 0;
      // The model's parse reports a missing line as it reports one that
      // ends early, under the bus of the lines before it.
      lines_in_file = DYN_LAYOUT_READ_FILE_LINES(*m.layout);
      // A record that the parse refuses is never appended, so the table keeps its earlier entries
      // only.
      if (m.parse()) m.append();
      // Back to -1 before any edited line is parsed; otherwise the count of this file read would
      // make edited lines look missing.
      lines_in_file = -1;
      break;
    case DYN_MODE_EDIT_PARSE:
      if (m.clears_arg) arg = 0;
      if (valid) m.edit(i);
      break;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE:
      if (!valid) return;
      // Both modes format the entered values afresh, so a write does not depend on what an editor
      // left in the exchange area.
      DYN_LAYOUT_TO_EXCHANGE(*m.layout, m.entered(i));
      if (mode == DYN_MODE_WRITE && DYN_LAYOUT_WRITE(*m.layout) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
      arg = m.format_arg;
      break;
    case DYN_MODE_PLOT_LIST:
      arg = DYN_LAYOUT_PLOT_LIST(*m.layout);
      break;
    case DYN_MODE_PLOT_TITLE:
      DYN_LAYOUT_PLOT_TITLE(*m.layout, arg);
      break;
    case DYN_MODE_PLOT_VALUE:
      TREND_PUT_VALUE(m.plot(i, arg));
      break;
    case DYN_MODE_INIT:
      if (valid) m.init(i, arg, entry);
      break;
    case DYN_MODE_JACOBIAN:
      if (valid) m.jacobian(i);
      break;
    case DYN_MODE_RESIDUAL:
      if (valid) m.residual(i);
      break;
    default:
      break;
  }
}

// Entry 0 of plot_titles is the heading and is not counted: 4 entries give 3 plots, with "void" in
// slot 4 as the end mark. An empty list returns -1.
int DYN_LAYOUT_PLOT_LIST(const DynLayout& layout) {
  const int n = static_cast<int>(layout.plot_titles.size()) - 1;
  for (int k = 0; k <= n; ++k) TITL0[static_cast<std::size_t>(k)] = layout.plot_titles[static_cast<std::size_t>(k)];
  if (n + 1 <= DYN_TITLE_SLOTS) TITL0[static_cast<std::size_t>(n + 1)] = "void";
  return n;
}

// Number 0, the heading, counts as outside too.
void DYN_LAYOUT_PLOT_TITLE(const DynLayout& layout, int k, std::string_view outside) {
  const int n = static_cast<int>(layout.plot_titles.size()) - 1;
  PLOT_TITLE_MODEL(k >= 1 && k <= n ? std::string_view(layout.plot_titles[static_cast<std::size_t>(k)])
                                    : outside);
}

// Here the names hold no heading: the keyword takes slot 0 and names[0] goes to slot 1. The
// returned count tells where the list ends.
int DYN_NAMES_PLOT_LIST(std::string_view keyword, std::span<const char* const> names) {
  const int n = static_cast<int>(names.size());
  TITL0[0] = keyword;
  for (int k = 1; k <= n; ++k) TITL0[static_cast<std::size_t>(k)] = names[static_cast<std::size_t>(k - 1)];
  return n;
}

void DYN_NAMES_PLOT_TITLE(std::span<const char* const> names, int k, std::string_view outside) {
  const int n = static_cast<int>(names.size());
  PLOT_TITLE_MODEL(k >= 1 && k <= n ? std::string_view(names[static_cast<std::size_t>(k - 1)])
                                    : outside);
}

}  // namespace kelvora
