#include "files/dyn/dyn_file.h"

#include <algorithm>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/events/criteria.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/controllers/ultc.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/compensator/wgen.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/relays/relay.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr const char* kEnd = " -999 /";

// The keyword lines of the model section, with one line held back when a
// skip has read ahead to the next keyword.
struct KeywordReader {
  std::string held;
  bool has_held = false;

  int next(std::string& line) {
    if (has_held) {
      has_held = false;
      line = held;
      return rt::IOSTAT_OK;
    }
    return DYN_READ_DATA_LINE(line);
  }
  void hold(const std::string& line) {
    held = line;
    has_held = true;
  }
};

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Model keywords have up to 9 characters ("SEL311C21", "SEL311C68", "SEL311C78").
using Keyword = FText<9>;

// The first item of a line as a keyword; false when it does not read.
bool first_word(const std::string& line, Keyword& word) {
  word = Keyword();
  const rt::Target t[] = {rt::Target::of(word)};
  const int ios = rt::LIST_READ(line, t);
  return ios == rt::IOSTAT_OK;
}

bool is_terminator(const Keyword& word) {
  std::int32_t v = 0;
  const rt::Target t[] = {rt::Target::of(v)};
  return rt::LIST_READ(word.view(), t) == rt::IOSTAT_OK && v == -999;
}

int keyword_type(const Keyword& word) {
  int type = 0;
  DYN_KEYWORD_TO_TYPE(word.view(), type);
  return type;
}

// Skips the data lines of a record that is not read, up to the next line
// that starts a record or ends the section; that line is held back.
// Returns false at the end of the file.
bool skip_record(KeywordReader& in) {
  std::string line;
  while (DYN_READ_DATA_LINE(line) == rt::IOSTAT_OK) {
    Keyword word;
    if (blank(line) || !first_word(line, word)) continue;
    if (keyword_type(word) != 0 || is_terminator(word)) {
      in.hold(line);
      return true;
    }
  }
  return false;
}

// Section 1. Returns the worst correction status (6000s) in `corrected`.
void read_model_section(int& status, int& corrected) {
  KeywordReader in;
  while (true) {
    std::string line;
    if (in.next(line) != rt::IOSTAT_OK) {
      status = status::READ_ERROR;
      MSG_LINE("Error(Dyn): Model data incorrect. Check format.");
      return;
    }
    if (blank(line)) continue;
    const int at = DYN_LINE_NUMBER;
    Keyword word;
    if (!first_word(line, word)) {
      status = status::READ_ERROR;
      MSG_LINE("Error(Dyn): Model data incorrect. Check format.");
      return;
    }
    const int type = keyword_type(word);
    if (type == 0) {
      if (is_terminator(word)) return;
      // An unknown keyword is reported and its record passed over; it does
      // not end the section.
      MSG_LINE("Error(Dyn): Unknown model keyword " + word.trimmed() + " at line " + std::to_string(at) +
               ". Record skipped.");
      corrected = std::max(corrected, static_cast<int>(status::DATA_ERROR));
      if (!skip_record(in)) {
        status = status::READ_ERROR;
        MSG_LINE("Error(Dyn): Model data incorrect. Check format.");
        return;
      }
      continue;
    }
    DYN_STATUS = 0;
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_READ, type, arg);
    const int st = DYN_STATUS;
    if (st == 0) continue;
    if (MSG_IS_ERROR(st) || st < status::DATA_ERROR) {
      status = st;
      return;
    }
    // A correction or a refused record: reading goes on with the next record.
    corrected = std::max(corrected, st);
    // A refused record (its model, or a controller it carries, not in this
    // build) is passed over up to the next keyword.
    if (st == status::DATA_ERROR) {
      if (!skip_record(in)) {
        status = status::READ_ERROR;
        MSG_LINE("Error(Dyn): Model data incorrect. Check format.");
        return;
      }
    }
  }
}

void write_summary() {
  MSG_BLANK_LINE();
  MSG_LINE("______________________________ ");
  MSG_LINE("Dynamic Models Read");
  const struct {
    const char* format;
    int count;
  } families[] = {
      {"('Synchr.Machines:',I4)", MACH_COUNT()}, {"('Wind Generators:',I4)", WGEN_COUNT()},
      {"('Static VAR Comp:',I4)", SVC_COUNT()},  {"('DC Links       :',I4)", HVDC_DYN_COUNT()},
      {"('TCSC           :',I4)", TCSC_COUNT()}, {"('OLTC           :',I4)", ULTC_COUNT()},
      {"('Protections    :',I4)", PROT_COUNT()}, {"('Induct. Motors :',I4)", IMOTOR_COUNT()},
      {"('Infinit Buses  :',I4)", BINF_COUNT()},
  };
  for (const auto& f : families) {
    if (f.count > 0) MSG_FORMAT_LINE(f.format, {f.count});
  }
  MSG_LINE("______________________________ ");
  MSG_LINE(" ");
}

}  // namespace

void DYN_READ_MODELS(int& status) {
  DYN_STATUS = 0;
  status = 0;
  DYN_REGISTRY_CLEAR();
  LOADIN_ALLOC(status);
  if (status != 0) return;
  int corrected = 0;
  read_model_section(status, corrected);
  if (status != 0) return;
  // Relays and area controls are models too: a file of them alone was read,
  // not found empty.
  if (DIN_COUNT() == 0 && DYN_RELAY_COUNT == 0 && DYN_AGC_COUNT == 0) {
    MSG_LINE("Error(General): No dynamic model was found.");
    status = 1;
    return;
  }
  LOADM_READ_SECTION(status);
  if (MSG_IS_ERROR(status)) return;
  corrected = std::max(corrected, status);
  LOADIN_REPLICATE_SAME_NUMBER();
  CRITERIA_READ(DYN_READ_UNIT, status);
  if (MSG_IS_ERROR(status)) return;
  SGEN_REPLICATE_TO_UNITS();
  // Compensators and tap changers named by main bus numbers follow split buses.
  SVC_LINK_AFTER_READ();
  ULTC_RESOLVE_LISTS();
  TCSC_LINK_AFTER_READ();
  write_summary();
  status = corrected;
}

void DYN_DATA_READ_ENTRY(int& status) {
  status = 0;
  DYN_LINE_NUMBER = 0;
  DYN_MODELS_SAVE();
  const TDS_CRITERIA_REC criteria = TDS_CRITERIA;
  DYN_READ_MODELS(status);
  const bool kept = status == 0 || (MSG_IS_DATA_ERROR(status) && !MSG_IS_ERROR(status));
  if (kept) {
    DYN_MODELS_DROP_SAVED();
  } else {
    DYN_MODELS_RESTORE();
    TDS_CRITERIA = criteria;
  }
}

void CRITERIA_READ(int unit, int& status) {
  status = 0;
  TDS_CRITERIA_REC& c = TDS_CRITERIA;
  for (int k = 1; k <= 8; ++k) c.on[k] = L_FALSE;
  c.angle_off = L_FALSE;
  std::string line;
  int ios = rt::UNIT_READ_LINE(unit, line);
  if (ios == rt::IOSTAT_OK) ++DYN_LINE_NUMBER;
  if (ios != rt::IOSTAT_OK) {
    MSG_LINE("Error(Criteria): Unable to read data");
    status = status::READ_ERROR;
    return;
  }
  if (line.size() > 256) line.resize(256);
  std::int32_t f[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  FText<9> bus[3];
  for (int k = 0; k < 3; ++k) bus[k] = EXTNUM_TO_TEXT(c.angle_bus[k]);
  const rt::Target items[] = {
      rt::Target::logical(f[1]), rt::Target::of(c.low_v_limit), rt::Target::of(c.low_v_time),
      rt::Target::of(c.low_v_kv), rt::Target::logical(f[2]), rt::Target::of(c.high_v_limit),
      rt::Target::of(c.high_v_time), rt::Target::of(c.high_v_kv), rt::Target::logical(f[3]),
      rt::Target::of(c.min_v_limit), rt::Target::of(c.min_v_kv), rt::Target::logical(f[4]),
      rt::Target::of(c.max_v_limit), rt::Target::of(c.max_v_kv), rt::Target::logical(f[5]),
      rt::Target::of(c.index_threshold), rt::Target::of(c.index_kv), rt::Target::logical(f[6]),
      rt::Target::logical(f[7]), rt::Target::of(c.damping), rt::Target::logical(f[8]),
      rt::Target::of(c.angle_during), rt::Target::of(c.angle_after), rt::Target::of(bus[0]),
      rt::Target::of(bus[1]), rt::Target::of(bus[2]),
  };
  ios = rt::LIST_READ_FINITE(line, items);
  for (int k = 0; k < 3; ++k) {
    std::string_view t = bus[k].view();
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    c.angle_bus[k] = EXTNUM_FROM_TEXT(t);
  }
  if (ios != rt::IOSTAT_OK && ios != rt::IOSTAT_END) {
    MSG_LINE("Error(Criteria): Wrong format");
    status = status::READ_ERROR;
    return;
  }
  for (int k = 1; k <= 8; ++k) {
    if (IS_TRUE(f[k])) c.on[k] = L_TRUE;
  }
  bool angle_ok = IS_TRUE(c.on[8]);
  for (int k = 0; k < 3 && angle_ok; ++k) {
    c.angle_machine[k] = BUS_FIND_INDEX(c.angle_bus[k]) > 0 ? DIN_INSTANCE_ON_BUS(DYN_CAT_SGEN, c.angle_bus[k]) : 0;
    if (c.angle_machine[k] == 0) angle_ok = false;
  }
  if (!angle_ok) c.on[8] = L_FALSE;
  c.angle_off = TO_LOGICAL(!angle_ok);
}

void CRITERIA_WRITE(int& status) {
  // The reader takes at most 256 characters of this line: the reals go out
  // in their shortest exact form, which keeps the line well inside that.
  const TDS_CRITERIA_REC& c = TDS_CRITERIA;
  std::string line;
  auto flag = [&](LOGICAL v) { line += IS_TRUE(v) ? " T" : " F"; };
  auto real = [&](double x) {
    std::string t = DYN_REAL_FIELD(x);
    line += " " + t.substr(t.find_first_not_of(' '));
  };
  auto bus = [&](const EXTNUM& n) { line += " " + EXTNUM_TO_TEXT(n).str(); };
  flag(c.on[1]);
  real(c.low_v_limit);
  real(c.low_v_time);
  real(c.low_v_kv);
  flag(c.on[2]);
  real(c.high_v_limit);
  real(c.high_v_time);
  real(c.high_v_kv);
  flag(c.on[3]);
  real(c.min_v_limit);
  real(c.min_v_kv);
  flag(c.on[4]);
  real(c.max_v_limit);
  real(c.max_v_kv);
  flag(c.on[5]);
  real(c.index_threshold);
  real(c.index_kv);
  flag(c.on[6]);
  flag(c.on[7]);
  real(c.damping);
  flag(c.on[8]);
  real(c.angle_during);
  real(c.angle_after);
  for (const EXTNUM& n : c.angle_bus) bus(n);
  status = DYN_WRITE_DATA_LINE(line);
}

void DYN_DATA_WRITE(int& status) {
  status = 0;
  DYN_STATUS = 0;
  for (int i = 1; i <= DIN_COUNT(); ++i) {
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_WRITE, i, arg);
  }
  for (int k = 1; k <= AGC_COUNT(); ++k) {
    int n = k, arg = 0;
    AGC_MODEL_RUN(DYN_MODE_WRITE, n, arg);
  }
  for (int k = 1; k <= PROT_COUNT(); ++k) {
    int arg = 0;
    PROT_MODEL_DISPATCH(DYN_MODE_WRITE, k, arg);
  }
  int ios = DYN_WRITE_DATA_LINE(kEnd);
  for (int k = 1; k <= LOADIN_COUNT && ios == rt::IOSTAT_OK; ++k) {
    int st = 0, sel = k;
    double x = 0.0;
    LOADM_MODEL(DYN_MODE_WRITE, st, sel, x, x, x);
    if (st != 0) ios = st;
  }
  if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(kEnd);
  if (ios == rt::IOSTAT_OK) CRITERIA_WRITE(ios);
  if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(kEnd);
  status = ios != rt::IOSTAT_OK ? ios : (MSG_IS_ERROR(DYN_STATUS) ? static_cast<int>(DYN_STATUS) : 0);
}

}  // namespace kelvora
