// Load-model records as read from the dynamic data file: the load section's
// reader and writer, the editor form, replication to buses of the same
// number, the bus-split copy and the save and restore around the governor
// test.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/loads/loadm_internal.h"
#include "dynamics/models/machines/machine_services.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "platform/rt/rt.h"
#include "platform/threads/run_flags.h"

namespace kelvora {

Table<LOADM_REC> LOADIN;
int LOADIN_COUNT = 0;
LOADM_REC LOADIN_STAGE;

namespace {

Table<LOADM_REC> LOADINT;  // the load data kept during a governor test
int LOADINT_COUNT = 0;
bool loadint_held = false;  // LOADINT holds the data that were there before the test

Table<LOADM_REC> saved;  // all-or-nothing read of the dynamic data file
int saved_count = 0;
bool saved_held = false;

Table<LOADM_REC> case_copy;  // the whole-case backup (the case comparison, script card blocks)
int case_copy_count = 0;
bool case_copy_held = false;

constexpr std::size_t kLineRead = 250;

// Appends rec; the table grows rather than refusing a record.
bool append(const LOADM_REC& rec) {
  if (!LOADIN.allocated() && !LOADIN.allocate(std::max(BUS_COUNT(), 1))) return false;
  if (LOADIN_COUNT >= LOADIN.capacity() && !LOADIN.grow_to(std::max(2 * LOADIN.capacity(), 16))) {
    DYN_STATUS = status::ALLOC_FAILED;
    return false;
  }
  ++LOADIN_COUNT;
  LOADIN[LOADIN_COUNT] = rec;
  return true;
}

// Parses one line into rec (records of model 1 and 2); false when it does
// not read, or when a value read is none a run can use (`refused` then, the
// message written).
bool parse(std::string_view line, LOADM_REC& rec, bool& refused) {
  refused = false;
  const auto usable = [&](std::span<const rt::Target> items) {
    refused = !CHECK_LINE_VALUES(MODEL_PLACE("LoadM", rec.bus), items, "Line skipped.");
    return !refused;
  };
  if (line.size() > kLineRead) line = line.substr(0, kLineRead);
  FText<9> id;
  FText<1> type;
  std::int32_t model = 0;
  {
    const rt::Target head[] = {rt::Target::of(id), rt::Target::of(type), rt::Target::of(model)};
    if (rt::LIST_READ(line, head) != rt::IOSTAT_OK) return false;
  }
  rec = LOADM_REC{};
  std::string t = id.trimmed();
  t.erase(0, t.find_first_not_of(' '));
  rec.bus = EXTNUM_FROM_TEXT(t);
  rec.model = model;
  if (model == 1) {
    double kp1 = 0, kq1 = 0, kp2 = 0, kq2 = 0;
    const rt::Target items[] = {rt::Target::of(id),  rt::Target::of(type), rt::Target::of(model), rt::Target::of(kp1),
                                rt::Target::of(kq1), rt::Target::of(kp2),  rt::Target::of(kq2)};
    if (rt::LIST_READ_FINITE(line, items) != rt::IOSTAT_OK || !usable(items)) return false;
    rec.Kp = {kp1 / 100.0, kp2 / 100.0, 0.0};
    rec.Kp[2] = 1.0 - rec.Kp[0] - rec.Kp[1];
    rec.Kq = {kq1 / 100.0, kq2 / 100.0, 0.0};
    rec.Kq[2] = 1.0 - rec.Kq[0] - rec.Kq[1];
    rec.Ep = rec.Eq = {0.0, 1.0, 2.0};
    rec.Kfp = rec.Kfq = 0.0;
  } else if (model == 2) {
    const rt::Target items[] = {
        rt::Target::of(id),     rt::Target::of(type),   rt::Target::of(model),  rt::Target::of(rec.Kp[0]),
        rt::Target::of(rec.Kp[1]), rt::Target::of(rec.Kp[2]), rt::Target::of(rec.Kq[0]), rt::Target::of(rec.Kq[1]),
        rt::Target::of(rec.Kq[2]), rt::Target::of(rec.Kfp), rt::Target::of(rec.Kfq), rt::Target::of(rec.Ep[0]),
        rt::Target::of(rec.Ep[1]), rt::Target::of(rec.Ep[2]), rt::Target::of(rec.Eq[0]), rt::Target::of(rec.Eq[1]),
        rt::Target::of(rec.Eq[2])};
    if (rt::LIST_READ_FINITE(line, items) != rt::IOSTAT_OK || !usable(items)) return false;
  } else {
    // No other layout exists; such a line would carry the previous line's values.
    return false;
  }
  const char c = type.view()[0];
  rec.type = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return true;
}

// Shares above 1 in sum are scaled down to 1.
void normalise(std::array<double, 3>& k, const char* format) {
  const double s = k[0] + k[1] + k[2];
  if (std::abs(s) - 1.0 <= 1e-5) return;
  if (IS_TRUE(MSG_DETAIL_FLAG.load())) MSG_FORMAT_LINE(format, {k[0], k[1], k[2]});
  for (double& x : k) x /= s;
}

void parse_and_append(int& status) {
  status = 0;
  bool refused = false;
  if (!parse(DYN_EDIT_LINE, LOADIN_STAGE, refused)) {
    if (refused) {
      status = status::DATA_ERROR;
      return;
    }
    MSG_WRITE_UNREADABLE("LoadM");
    status = status::READ_ERROR;
    return;
  }
  LOADM_REC& r = LOADIN_STAGE;
  if (r.type == 'B' && BUS_FIND_INDEX(r.bus) == 0)
    MSG_FORMAT_LINE("('Warning(LoadM): Bus ',A9,' does not exist.')", {EXTNUM_TO_TEXT(r.bus)});
  normalise(r.Kp, "('Warining(LoadM): % of MW Load (',F5.1,2('+',F5.1),') > 100, values normalized')");
  normalise(r.Kq, "('Warning(LoadM): % of MVAR Load (',F5.1,2('+',F5.1),') > 100, values normalized')");
  if (!append(r)) status = status::ALLOC_FAILED;
}

void format_record(int k) {
  const LOADM_REC& r = LOADIN[k];
  std::string line = rt::FMT("(A9,2X,A,2X,I2)", {EXTNUM_TO_TEXT(r.bus).str(), std::string(1, r.type), r.model});
  if (r.model == 1) {
    for (double x : {r.Kp[0], r.Kq[0], r.Kp[1], r.Kq[1]}) line += DYN_F10_3_FIELD(rt::Value::scaled(x, 100.0));
  } else {
    for (double x : {r.Kp[0], r.Kp[1], r.Kp[2], r.Kq[0], r.Kq[1], r.Kq[2], r.Kfp, r.Kfq, r.Ep[0], r.Ep[1], r.Ep[2],
                     r.Eq[0], r.Eq[1], r.Eq[2]})
      line += DYN_F10_3_FIELD(x);
  }
  DYN_SET_LINE(DYN_EDIT_LINE, line);
  DYN_EDIT_NF0 = r.model == 1 ? 7 : 17;
}

void fill_titles(int model) {
  static constexpr const char* t1[] = {"ID", "Type", "Model", "Kp1", "Kq1", "Kp2", "Kq2"};
  static constexpr const char* t2[] = {"ID",  "Type", "Model", "Kp1", "Kp2", "Kp3", "Kq1", "Kq2", "Kq3",
                                       "Kfp", "Kfq",  "Ep1",   "Ep2", "Ep3", "Eq1", "Eq2", "Eq3"};
  std::span<const char* const> t = model == 1 ? std::span<const char* const>(t1) : std::span<const char* const>(t2);
  for (std::size_t i = 0; i < t.size(); ++i) TITL0[i + 1] = FText<12>(t[i]).view();
  TITL0[t.size() + 1] = "void";
}

}  // namespace

void LOADIN_ALLOC(int& status) {
  status = 0;
  LOADIN.release();
  LOADIN_COUNT = 0;
  if (!LOADIN.allocate(std::max(BUS_COUNT(), 1))) status = status::ALLOC_FAILED;
}

void LOADIN_FREE(int& status) {
  status = 0;
  LOADIN.release();
  // A released table holds no records: later runs and the writer meet an empty section.
  LOADIN_COUNT = 0;
}

void LOADM_READ_SECTION(int& status) {
  status = 0;
  LOADIN_COUNT = 0;
  bool refused = false;
  while (true) {
    std::string line;
    if (DYN_READ_DATA_LINE(line) != rt::IOSTAT_OK) {
      MSG_WRITE_UNREADABLE("LoadM");
      status = status::READ_ERROR;
      return;
    }
    if (line.size() > kLineRead) line.resize(kLineRead);
    FText<9> first;
    const rt::Target t[] = {rt::Target::of(first)};
    // A blank line has no first field: it ends the section like any line
    // that does not read.
    if (rt::LIST_READ(line, t) != rt::IOSTAT_OK) {
      MSG_WRITE_UNREADABLE("LoadM");
      status = status::READ_ERROR;
      return;
    }
    std::string w = first.trimmed();
    w.erase(0, w.find_first_not_of(' '));
    if (w == "-999") {
      if (refused) status = status::DATA_ERROR;
      return;
    }
    DYN_SET_LINE(DYN_EDIT_LINE, line);
    int st = 0, sel = 0;
    double x = 0.0;
    LOADM_MODEL(DYN_MODE_READ, st, sel, x, x, x);
    refused = refused || st == status::DATA_ERROR;
    // A rejected line is skipped; reading goes on.
    if (st == status::ALLOC_FAILED) {
      status = st;
      return;
    }
  }
}

void LOADM_DATA_MODE(int mode, int& n, int sel) {
  switch (mode) {
    case DYN_MODE_READ:
    case DYN_MODE_EDIT_PARSE:
      parse_and_append(n);
      break;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE:
      n = 0;
      if (sel < 1 || sel > LOADIN_COUNT || (LOADIN[sel].model != 1 && LOADIN[sel].model != 2)) return;
      format_record(sel);
      if (mode == DYN_MODE_EDIT_FORMAT) {
        fill_titles(LOADIN[sel].model);
      } else {
        std::string line = DYN_EDIT_LINE;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (DYN_WRITE_DATA_LINE(line) != rt::IOSTAT_OK) n = status::READ_ERROR;
      }
      break;
    default:
      break;
  }
}

void LOADIN_REPLICATE_SAME_NUMBER() {
  const int count = LOADIN_COUNT;
  EXTNUM list[99];
  for (int i = 1; i <= count; ++i) {
    if (LOADIN[i].type != 'B') continue;
    int n = 0;
    BUS_LIST_BY_NUMBER(99, LOADIN[i].bus.main, n, list);
    if (n < 2) continue;
    // Every other bus of the number that carries load units gets a copy, the
    // first bus of the number included.
    for (int e = 0; e < std::min(n, 99); ++e) {
      const int j = BUS_FIND_INDEX(list[e]);
      if (j <= 0 || j > LOAD.capacity() || LOAD[j].LIST <= 0) continue;
      if (!EXTNUM_NOT_EQUAL(list[e], LOADIN[i].bus)) continue;
      LOADM_REC copy = LOADIN[i];
      copy.bus = list[e];
      if (!append(copy)) return;
    }
  }
}

void LOADIN_COPY_BUS(const EXTNUM& from, const EXTNUM& to) {
  if (BUS_FIND_INDEX(from) <= 0) return;
  const int count = LOADIN_COUNT;
  for (int i = 1; i <= count; ++i) {
    if (LOADIN[i].type != 'B' || !EXTNUM_EQUAL(LOADIN[i].bus, from)) continue;
    LOADM_REC copy = LOADIN[i];
    copy.bus = to;
    if (!append(copy)) return;
  }
}

void LOADIN_COPY_TO_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) { LOADIN_COPY_BUS(old_bus, new_bus); }

// The load data survive the test whether or not a run's work records exist:
// what was there (or that nothing was) is kept and put back.
void LOADIN_SAVE_FOR_TEST(int& status) {
  status = 0;
  LOADINT.release();
  LOADINT_COUNT = 0;
  loadint_held = false;
  if (LOADIN.allocated()) {
    if (!LOADINT.copy_from(LOADIN)) {
      status = status::ALLOC_FAILED;
      return;
    }
    LOADINT_COUNT = LOADIN_COUNT;
    loadint_held = true;
    return;
  }
  LOADIN_ALLOC(status);
}

void LOADIN_SET_TEST_RECORD() {
  LOADM_REC r;
  r.bus = EXTNUM{};
  r.type = 'S';
  r.model = 1;
  r.Kp = {1.0, 0.0, 0.0};
  r.Kq = {1.0, 0.0, 0.0};
  r.Ep = r.Eq = {0.0, 1.0, 2.0};
  r.Kfp = r.Kfq = 0.0;
  LOADIN_COUNT = 0;
  append(r);
}

void LOADIN_RESTORE_AFTER_TEST(int& status) {
  status = 0;
  if (loadint_held) {
    LOADIN.copy_from(LOADINT);
    LOADIN_COUNT = LOADINT_COUNT;
    LOADINT.release();
    LOADINT_COUNT = 0;
    loadint_held = false;
    return;
  }
  LOADIN_FREE(status);
}

void LOADIN_BACKUP(int& status) {
  status = 0;
  case_copy_held = false;
  case_copy_count = LOADIN_COUNT;
  if (!LOADIN.allocated()) {
    case_copy.release();
  } else if (!case_copy.copy_from(LOADIN)) {
    status = status::ALLOC_FAILED;
    return;
  }
  case_copy_held = true;
}

void LOADIN_RESTORE_BACKUP(int& status) {
  status = 0;
  if (!case_copy_held) return;
  if (!case_copy.allocated()) {
    LOADIN.release();
  } else if (!LOADIN.copy_from(case_copy)) {
    status = status::ALLOC_FAILED;
    return;
  }
  LOADIN_COUNT = case_copy_count;
  case_copy.release();
  case_copy_held = false;
}

void LOADIN_TABLE_CLEAR() { LOADIN_COUNT = 0; }

void LOADIN_TABLE_SAVE() {
  saved_held = !LOADIN.allocated() || saved.copy_from(LOADIN);
  if (!LOADIN.allocated()) saved.release();
  saved_count = LOADIN_COUNT;
}

void LOADIN_TABLE_RESTORE() {
  if (!saved_held) return;
  if (saved.allocated()) {
    LOADIN.copy_from(saved);
  } else {
    LOADIN.release();
  }
  LOADIN_COUNT = saved_count;
}

void LOADIN_TABLE_DROP_SAVED() {
  saved.release();
  saved_held = false;
}

}  // namespace kelvora
