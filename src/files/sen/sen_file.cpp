// Reader and writer of the sensitivity data file.

#include "files/sen/sen_file.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "steady/sens.h"

namespace kelvora {

namespace {

// Types whose controls are branches (the others: buses) and whose control
// lines carry an amount.
bool ctrl_on_branches(int type) { return type == 4 || type == 6 || type == 8; }
bool ctrl_has_amount(int type) { return type != 4 && type != 8; }
bool fun_on_branches(int type) { return type == 1 || type == 4; }

enum class Section { CONTROLS, FUNCTIONS };

struct Line {
  std::string keyword;  // upper-cased, 10 characters
  std::string elem;     // 9 characters as read
  std::string to;
  FText<2> ckt;
  double amount = 0.0;
};

// The fields a line of its keyword needs; false when they cannot be read
// (an amount of NaN or infinity included).
bool read_fields(const std::string& text, int kind, bool amount, Line& l) {
  std::string key, e1, e2, ckt;
  double v = 0.0;
  int io = 0;
  if (kind == SENS_ELEM_BRANCH) {
    if (amount) {
      const rt::Target t[] = {rt::Target::text(key, 10), rt::Target::text(e1, 9), rt::Target::text(e2, 9),
                              rt::Target::text(ckt, 2), rt::Target::of(v)};
      io = rt::LIST_READ_FINITE(text, t);
    } else {
      const rt::Target t[] = {rt::Target::text(key, 10), rt::Target::text(e1, 9), rt::Target::text(e2, 9),
                              rt::Target::text(ckt, 2)};
      io = rt::LIST_READ(text, t);
    }
  } else if (amount) {
    const rt::Target t[] = {rt::Target::text(key, 10), rt::Target::text(e1, 9), rt::Target::of(v)};
    io = rt::LIST_READ_FINITE(text, t);
  } else {
    const rt::Target t[] = {rt::Target::text(key, 10), rt::Target::text(e1, 9)};
    io = rt::LIST_READ(text, t);
  }
  // The amount as read, also when it is refused.
  l.amount = v;
  if (io != rt::IOSTAT_OK) return false;
  l.elem = e1;
  l.to = e2.empty() ? std::string(9, ' ') : e2;
  l.ckt = ckt;
  ID2_ADJUSTL(l.ckt);
  l.amount = amount ? v : 0.0;
  return true;
}

const char* where(Section s) { return s == Section::CONTROLS ? " in control set data." : " in sensitivity functions data."; }

// The element check of a line: the message of the first failure, or "".
std::string check(Section s, int kind, int code, const Line& l) {
  const bool ctrl = s == Section::CONTROLS;
  if (kind == SENS_ELEM_AREA) {
    if (AREA_FIRST_BUS(EXTNUM_FROM_TEXT(l.elem.substr(0, 6)).main) == 0) {
      return "Error(Sensitivity): Invalid area " + l.elem + where(s);
    }
    return "";
  }
  const int i = BUS_FIND_INDEX(EXTNUM_FROM_TEXT(l.elem));
  if (kind == SENS_ELEM_BUS) {
    if (i == 0) return "Error(Sensitivity): Invalid bus " + l.elem + where(s);
    if (ctrl ? !SENS_CNTRL_ELEMENT_OK(code, i) : !SENS_FUN_ELEMENT_OK(code, i)) {
      return ctrl ? "Error(Sensitivity): Invalid bus " + l.elem + where(s)
                  : "Error(Sensitivity): Invalid bus type" + l.elem + where(s);
    }
    return "";
  }
  if (i == 0) return "Error(Sensitivity): Invalid bus " + l.elem + where(s);
  const int j = BUS_FIND_INDEX(EXTNUM_FROM_TEXT(l.to));
  if (j == 0) return "Error(Sensitivity): Invalid bus " + l.to + where(s);
  const int b = BRANCH_FIND_BY_INDICES(i, j, l.ckt);
  if (b == 0 || (ctrl ? !SENS_CNTRL_ELEMENT_OK(code, b) : !SENS_FUN_ELEMENT_OK(code, b))) {
    return "Error(Sensitivity): Invalid branch " + l.elem + " - " + l.to + " #" + l.ckt.str() + where(s);
  }
  return "";
}

// The message of a line whose fields cannot be read.
std::string unreadable(Section s, int kind, int type) {
  const bool ctrl = s == Section::CONTROLS;
  const std::string base = ctrl ? "Error(Sensitivity): Invalid control set" : "Error(Sensitivity): Invalid sensitivity functions";
  if (kind == SENS_ELEM_BRANCH) return base + " branch data.";
  const bool area_of_branch_type = ctrl ? ctrl_on_branches(type) : fun_on_branches(type);
  if (kind == SENS_ELEM_AREA && area_of_branch_type) return base + " area data.";
  return base + " data.";
}

// One section's lines up to END or the end of the file. Returns false with
// status 7000 when a line cannot be read; a line that fails its check ends
// the section with its message.
bool read_section(int unit, Section s, int type, int& status) {
  const bool ctrl = s == Section::CONTROLS;
  const std::string invalid = ctrl ? "Error(Sensitivity): Invalid control set data."
                                   : "Error(Sensitivity): Invalid sensitivity functions data.";
  const int code = ctrl ? SENS_CTRL_KIND_OF_TYPE(type) : SENS_FUN_KIND_OF_TYPE(type);
  const bool on_branches = ctrl ? ctrl_on_branches(type) : fun_on_branches(type);
  for (;;) {
    std::string text;
    const int io = rt::UNIT_READ_LINE(unit, text);
    if (io == rt::IOSTAT_END) return true;
    if (io != rt::IOSTAT_OK) {
      status = status::READ_ERROR;
      MSG_LINE(invalid);
      return false;
    }
    if (text.size() > 100) text.resize(100);
    if (type == 0) continue;
    std::string word;
    {
      const rt::Target t[] = {rt::Target::text(word, 10)};
      if (rt::LIST_READ(text, t) != rt::IOSTAT_OK) {
        status = status::READ_ERROR;
        MSG_LINE(invalid);
        return false;
      }
    }
    STR_UPPERCASE(std::span<char>(word.data(), word.size()));
    if (FText<10>(word) == "END") return true;
    std::string w = word;
    const int kind = SENS_ELEMENT_KIND(w);
    const bool allowed = kind == SENS_ELEM_AREA || (kind == SENS_ELEM_BRANCH && on_branches) ||
                         (kind == SENS_ELEM_BUS && !on_branches);
    if (!allowed) {
      MSG_LINE(ctrl ? "Error(Sensitivity): Sensitivity analysis type and control set data are incompatible."
                    : "Error(Sensitivity): Sensitivity analysis type and sensitivity functions data are incompatible.");
      return true;
    }
    Line l;
    bool amount = false;
    if (ctrl) amount = kind == SENS_ELEM_BUS || (on_branches ? type == 6 : ctrl_has_amount(type));
    if (!read_fields(text, kind, amount, l)) {
      status = status::READ_ERROR;
      // A line refused for an amount that is no finite number is named.
      if (!std::isfinite(l.amount)) MSG_WRITE_READ_ERROR(static_cast<int>(rt::UNIT_LINES_READ(unit)));
      MSG_LINE(unreadable(s, kind, type));
      return false;
    }
    const std::string bad = check(s, kind, code, l);
    if (!bad.empty()) {
      MSG_LINE(bad);
      return true;
    }
    // The element a control or a function is taken at.
    const auto element = [&](auto& r) {
      r.ELEMKIND = kind;
      r.ELEM1 = kind == SENS_ELEM_AREA ? EXTNUM_FROM_TEXT(l.elem.substr(0, 6)) : EXTNUM_FROM_TEXT(l.elem);
      if (kind == SENS_ELEM_BRANCH) {
        r.ELEM2 = EXTNUM_FROM_TEXT(l.to);
        r.CKT = l.ckt;
      }
    };
    bool stored = false;
    if (ctrl) {
      CONTROLSETDATA_REC r;
      r.VALUE = l.amount;
      r.CTRLKIND = code;
      element(r);
      stored = SENS_CONTROL_APPEND(r);
    } else {
      SENSFUNCDATA_REC r;
      r.FUNKIND = code;
      element(r);
      stored = SENS_FUNCTION_APPEND(r);
    }
    if (!stored) {
      status = status::ALLOC_FAILED;
      return false;
    }
  }
}

// A line that is only passed over; false at the end of the file or on a read error.
bool pass_line(int unit) {
  std::string text;
  return rt::UNIT_READ_LINE(unit, text) == rt::IOSTAT_OK;
}

void write(int unit, std::string_view format, std::initializer_list<rt::Value> items) {
  rt::UNIT_FORMAT_WRITE(unit, format, std::span<const rt::Value>(items.begin(), items.size()));
}

std::string elem_code(int kind) { return kind >= 1 && kind <= 3 ? SENS_ELEMCODE[static_cast<std::size_t>(kind - 1)].str() : ""; }

}  // namespace

void SENS_DATA_WRITE(int unit) {
  write(unit, "(A60)", {SENS_TYPE_DESCRIPTION(SENS_TYPE)});
  rt::UNIT_WRITE_LINE(unit, " CONTROL SET");
  bool warned = false;
  for (int i = 1; i <= CONTROLSET_COUNT && i <= CONTROLSETDATA.capacity(); ++i) {
    const CONTROLSETDATA_REC& r = CONTROLSETDATA[i];
    // Line 1 is the type, line 2 the section heading.
    const int line = i + 2;
    // An amount too large for its field (-1000 MW in F10.5) is written in
    // full, which the reader takes free-format, instead of as asterisks.
    if (r.ELEMKIND == SENS_ELEM_BUS || r.ELEMKIND == SENS_ELEM_AREA) {
      UNIT_WRITE_IN_FULL(unit, "(5X,A6,1X,A9,1X,F10.5)", {elem_code(r.ELEMKIND), EXTNUM_TO_TEXT(r.ELEM1), r.VALUE},
                         line, warned);
    } else if (r.ELEMKIND == SENS_ELEM_BRANCH) {
      UNIT_WRITE_IN_FULL(unit, "(5X,A6,1X,A9,1X,A9,1X,A2,1X,F10.5)",
                         {elem_code(r.ELEMKIND), EXTNUM_TO_TEXT(r.ELEM1), EXTNUM_TO_TEXT(r.ELEM2), r.CKT, r.VALUE},
                         line, warned);
    }
  }
  rt::UNIT_WRITE_LINE(unit, " END");
  rt::UNIT_WRITE_LINE(unit, " SENSITIVITY FUNCTIONS");
  for (int i = 1; i <= SENSFUNC_COUNT && i <= SENSFUNCDATA.capacity(); ++i) {
    const SENSFUNCDATA_REC& r = SENSFUNCDATA[i];
    if (r.ELEMKIND == SENS_ELEM_BUS || r.ELEMKIND == SENS_ELEM_AREA) {
      write(unit, "(5X,A6,1X,A9)", {elem_code(r.ELEMKIND), EXTNUM_TO_TEXT(r.ELEM1)});
    } else if (r.ELEMKIND == SENS_ELEM_BRANCH) {
      write(unit, "(5X,A6,1X,A9,1X,A9,1X,A2)",
                            {elem_code(r.ELEMKIND), EXTNUM_TO_TEXT(r.ELEM1),
                                                             EXTNUM_TO_TEXT(r.ELEM2), r.CKT});
    }
  }
  rt::UNIT_WRITE_LINE(unit, " END");
}

void SENS_DATA_READ(int unit, int& status) {
  status = status::OK;
  SENS_DATA_INIT();
  MSG_LINE("Reading sensitivity data...");
  std::string first;
  if (rt::UNIT_READ_LINE(unit, first) != rt::IOSTAT_OK) {
    status = status::READ_ERROR;
    MSG_LINE("Error(Sensitivity): Invalid sensitivity type.");
    return;
  }
  first.resize(10, ' ');
  const int type = SENS_TYPE_CODE(first);
  SENS_TYPE = type;
  SENS_DATA_ALLOC(type, status);
  if (status != 0) return;
  if (type == 0) MSG_LINE("Error(Sensitivity): Invalid sensitivity type.");
  if (!pass_line(unit)) {
    status = status::READ_ERROR;
    return;
  }
  // A read that fails leaves no half of a study: the counts go back to 0.
  const auto failed = [&status] {
    status = status == 0 ? status::READ_ERROR : status;
    CONTROLSET_COUNT = 0;
    SENSFUNC_COUNT = 0;
  };
  if (!read_section(unit, Section::CONTROLS, type, status)) return failed();
  if (!pass_line(unit)) return failed();
  if (!read_section(unit, Section::FUNCTIONS, type, status)) return failed();
  if (CONTROLSET_COUNT > 0 && SENSFUNC_COUNT > 0) MSG_LINE("Sensitivity data is ok.");
}

}  // namespace kelvora
