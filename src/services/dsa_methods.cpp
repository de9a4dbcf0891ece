// The contingency-list methods VSA0 and TSA1: one frame, two contingency
// tables, two result blocks.

#include "services/dsa_methods.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "assessment/dsa_tasks.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/staged_file.h"
#include "core/work_file.h"
#include "dynamics/events/assessment.h"
#include "dynamics/events/tdsctg.h"
#include "files/file_kinds.h"
#include "reports/report_buffer.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "files/sav/sav.h"
#include "platform/rt/safe_file.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/dsa_hooks.h"
#include "services/dsa_caseset.h"
#include "services/secreg_methods.h"
#include "steady/pfctg.h"

namespace kelvora {

std::vector<DSA_REP_REC> VSA0_REP;
std::vector<DSA_REP_REC> TSA1_REP;
DsaReportHooks DSA_REPORT_HOOKS;
FText<256> DSA_SHARED_FOLDER;

namespace {

// The stamp of the case the master last staged for its slaves (0: none),
// and its file.
std::uint64_t g_staged_stamp = 0;
std::string g_staged_path;
// What the case file and the dynamic data file staged for this run are, as
// the slaves are told (unknown: not staged this run).
DsaStagedMark g_sav_mark;
DsaStagedMark g_dyn_mark;

// The mark of a file just staged, taken as this process's own: a file of
// another user renamed over the name after the master's rename is never
// passed on to the slaves as the master's.
bool mark_staged(const std::string& path, DsaStagedMark& mark) {
  std::string why;
  if (!DSA_STAGED_MARK_OF(path, mark, why)) {
    DSA_LOG_MESSAGE("Error(DSA): The staged file " + path + " cannot be read back: " + why);
    return false;
  }
  if (mark.owner != static_cast<std::uint64_t>(::geteuid())) {
    DSA_LOG_MESSAGE("Error(DSA): The staged file " + path + " belongs to user " + std::to_string(mark.owner) +
                    ", not to this process's user " + std::to_string(::geteuid()) +
                    ": it is not sent to the slaves");
    mark = DsaStagedMark{};
    return false;
  }
  return true;
}

// A remembered file of a kind, kept over the staging of a copy: the status
// bar, the title, the Save dialog and a working file set go on naming the
// user's own file, never the run's copy that the session removes.
struct KeptRecord {
  FText<256> name;
  bool loaded = false;
  bool edited = false;
};
KeptRecord keep_record(std::string_view kind) {
  return {FILE_KIND_NAME(kind), FILE_KIND_LOADED(kind), FILE_KIND_EDITED(kind)};
}
void put_back(std::string_view kind, const KeptRecord& k) {
  FILE_KIND_REMEMBER(kind, k.name.view());
  if (k.loaded) {
    FILE_KIND_MARK_LOADED(kind);
  } else {
    FILE_KIND_CLEAR_LOADED(kind);
  }
  if (k.edited) {
    FILE_KIND_MARK_EDITED(kind);
  } else {
    FILE_KIND_CLEAR_EDITED(kind);
  }
}

std::vector<int> g_term_codes;  // TSA1: termination code by contingency, master side

constexpr int kCaseKindReceived = UDT_KIND_RECEIVED;

void select_root(int group) {
  if (DSA_REPORT_HOOKS.select_root) DSA_REPORT_HOOKS.select_root(group);
}
void refresh_reports() {
  if (DSA_REPORT_HOOKS.refresh) DSA_REPORT_HOOKS.refresh();
}

void rep_alloc(std::vector<DSA_REP_REC>& rep, int n, int& status) {
  status = 0;
  rep.clear();
  rep.shrink_to_fit();
  try {
    rep.assign(static_cast<std::size_t>(std::max(n, 0)) + 1, DSA_REP_REC{});
  } catch (const std::bad_alloc&) {
    rep.clear();
    status = 9000;
  }
}

int reread(std::string_view kind) { return DSA_REREAD_KIND(kind); }

// The definitions (groups, monitored regions, user variables and tables)
// read again. False with the start's result in r when they cannot be read,
// a set that names no definitions file included.
bool definitions_reread(int& r) {
  const int status = reread("DEF");
  if (MSG_IS_SEVERE(status)) {
    r = status;
    return false;
  }
  if (status != 0) {
    DSA_LOG_MESSAGE("Error(DSA): DSA data is corrupted");
    r = 2;
    return false;
  }
  return true;
}

// The program's own names in the shared folder, by kind: chosen once for
// the session among those that no file there bears, and written over only
// by the session that chose them.
struct OwnName {
  std::string kind;
  std::string path;
};
std::vector<OwnName> g_own_names;

// The program's own file of the kind in the shared folder: "own" when no
// file bears that name, otherwise the first free of own with "_2", "_3",
// ... before its extension; blank when none is free.
std::string own_staged_path(std::string_view kind, std::string_view own) {
  const std::filesystem::path folder = std::filesystem::path(DSA_SHARED_PATH(own)).parent_path();
  for (auto n = g_own_names.begin(); n != g_own_names.end(); ++n) {
    if (n->kind != kind || std::filesystem::path(n->path).parent_path() != folder) continue;
    // Something put under the name since (a link, another user's file) is
    // left alone: a name of its own is chosen again.
    std::error_code ec;
    std::string why;
    if (!std::filesystem::exists(std::filesystem::symlink_status(n->path, ec)) || rt::SAFE_IS_OWN_FILE(n->path, why))
      return n->path;
    DSA_LOG_MESSAGE("Warning(DSA): " + n->path + " was replaced by " + why + ": it is left as it is");
    STAGED_NAME_RELEASE(n->path);
    g_own_names.erase(n);
    break;
  }
  const std::filesystem::path base(own);
  constexpr int kTries = 99;
  for (int i = 1; i <= kTries; ++i) {
    const std::string bare =
        i == 1 ? std::string(own) : base.stem().string() + "_" + std::to_string(i) + base.extension().string();
    const std::string there = DSA_SHARED_PATH(bare);
    // A name that anything bears (a link to nothing included) is not taken,
    // unless it holds what a run of ours staged and left when it ended.
    std::string note;
    if (!STAGED_NAME_CLAIM(there, note)) continue;
    if (!note.empty()) DSA_LOG_MESSAGE("Warning(DSA): " + note);
    if (i > 1) {
      DSA_LOG_MESSAGE("Warning(DSA): " + std::string(own) +
                      " in the shared folder is not the program's own: it is left as it is, and " + bare +
                      " is staged in its place");
    }
    g_own_names.push_back({std::string(kind), there});
    return there;
  }
  DSA_LOG_MESSAGE("Error(DSA): " + std::string(own) + " and its alternatives up to " + base.stem().string() + "_" +
                  std::to_string(kTries) + base.extension().string() +
                  " are all files of the shared folder that are not the program's own: nothing is staged over them");
  return std::string();
}

// Where a file of the kind is staged in the shared folder: under its own
// name when the remembered file lies there, otherwise under the program's
// own name for it. A file of the same name in the shared folder that is not
// the remembered one (another case, kept by the user beside the run) is never
// taken for it, nor written over. Blank: nowhere.
std::string staged_path(std::string_view kind, std::string_view own) {
  const std::string name = FILE_KIND_NAME(kind).trimmed();
  const std::string bare = std::filesystem::path(name).filename().string();
  if (!bare.empty()) {
    const std::string there = DSA_SHARED_PATH(bare);
    std::error_code ec;
    if (std::filesystem::equivalent(name, there, ec) && !ec) return there;
  }
  return own_staged_path(kind, own);
}

// True when path is a name the program chose for itself this session.
bool is_own_name(const std::string& path) {
  for (const OwnName& n : g_own_names)
    if (n.path == path) return true;
  return false;
}

bool save_case_for_slaves() { return DSA_SAVE_CASE_FOR_SLAVES(); }
bool place_dynamic_data() { return DSA_PLACE_DYNAMIC_DATA(); }

// Steps shared by both task builders.
void build_tasks(int n, int type, const std::function<bool(int)>& takes, const std::function<FText<30>(int)>& name,
                 std::vector<DSA_REP_REC>& rep, bool vsa0, int& r) {
  r = 0;
  int status = 0;
  TASKLIST_ALLOC(n, status);
  if (status != 0) {
    r = vsa0 ? 4 : status;
    return;
  }
  rep_alloc(rep, TASK_COUNT, status);
  if (status != 0) {
    r = vsa0 ? 4 : status;
    return;
  }
  int m = 0;
  for (int k = 1; k <= n; ++k) {
    if (!takes(k)) continue;
    ++m;
    TASK_RECORD& t = TASKLIST[m];
    t.TYPE = type;
    t.CTG = k;
    t.PROCESS = 0;
    t.STATE = TASK_PENDING;
    t.REAL = 0.0f;
  }
  TASK_COUNT = m;
  for (int k = 1; k <= n; ++k) {
    DSA_REP_REC& rec = rep[static_cast<std::size_t>(k)];
    rec.NAME = name(k).view().substr(0, 10);
    UDT_RECORD_CASE(kCaseKindReceived, rec.ROW, false, rec.NAME);
  }
  DSA_LAST_RUN.tasks = TASK_COUNT;
  if (TASK_COUNT == 0) r = 3;
}

// The values of the user-table columns of the slave's present state into
// INTDAT(flags), REALDAT from slot first; at most room columns.
void pack_columns(bool dynamic, int flags_at, int first, int room, int& first_word, int& last_word) {
  int ntab = 0, ncol = 0, tcap = 0, ccap = 0;
  UDT_GET_COUNTS(ntab, ncol, tcap, ccap);
  if (ntab < 1) {
    first_word = 0;
    return;
  }
  if (dynamic) {
    UDV_EVAL_DYNAMIC();
    UDT_EVAL_DYNAMIC();
  } else {
    UDV_EVAL_STATIC();
    UDT_EVAL_STATIC();
  }
  const int m = std::min(ncol, room);
  first_word = first;
  last_word = first + m - 1;
  for (int v = 1; v <= m; ++v) {
    INTDAT[static_cast<std::size_t>(flags_at + v)] = UDT_COL_GET_FLAG(v);
    REALDAT[static_cast<std::size_t>(first + v - 1)] = UDT_COL_GET_VALUE(v);
  }
}

// The column values of a received result as the contingency's row. False
// when the slots named do not fit the buffers or the tables.
bool unpack_columns(int first, int last, int flags_at, int first_allowed, int room, DSA_REP_REC* rec) {
  if (first <= 0) return true;
  int ntab = 0, ncol = 0, tcap = 0, ccap = 0;
  UDT_GET_COUNTS(ntab, ncol, tcap, ccap);
  const int m = last - first + 1;
  if (first != first_allowed || m < 0 || m > room || m > ncol || last > REALDAT_SIZE ||
      flags_at + m > INTDAT_SIZE) {
    return false;
  }
  for (int v = 1; v <= m; ++v) {
    UDT_COL_SET_FLAG(v, INTDAT[static_cast<std::size_t>(flags_at + v)]);
    UDT_COL_SET_VALUE(v, REALDAT[static_cast<std::size_t>(first + v - 1)]);
  }
  if (rec != nullptr) UDT_RECORD_CASE(kCaseKindReceived, rec->ROW, true, rec->NAME);
  return true;
}

DSA_REP_REC* rep_of(std::vector<DSA_REP_REC>& rep, int k) {
  return k >= 1 && k < static_cast<int>(rep.size()) ? &rep[static_cast<std::size_t>(k)] : nullptr;
}

bool count_ok(int n, int cap) { return n >= 0 && n <= cap; }

// A value of a result record and its slot in the result buffers: the pack
// copies the value into the slot, the unpack the slot into the value. One
// layout function per method walks its record once for both directions.
struct Transfer {
  bool pack = true;
  template <class F, class S>
  void operator()(F& field, S& slot) const {
    if (pack) {
      slot = static_cast<S>(field);
    } else {
      field = static_cast<F>(slot);
    }
  }
};

template <class T, std::size_t N>
T& at(std::array<T, N>& a, int i) {
  return a[static_cast<std::size_t>(i)];
}

// VSA0: the counts of the five ranked lists travel in INTDAT(4..8).
constexpr std::int32_t PFCTG_REC::*kVsa0Counts[5] = {&PFCTG_REC::NVHIGH, &PFCTG_REC::NVLOW, &PFCTG_REC::NDV,
                                                       &PFCTG_REC::NDQG, &PFCTG_REC::NLOADING};

// The lists of contingency c with the counts n (checked), after the state
// and the counts; returns the last REALDAT slot used.
int vsa0_fields(PFCTG_REC& c, const std::array<int, 5>& n, const Transfer& x) {
  x(c.SOLSTATE, INTDAT[3]);
  for (int i = 0; i < 5; ++i) {
    std::int32_t count = n[static_cast<std::size_t>(i)];
    x(count, at(INTDAT, 4 + i));
    if (!x.pack) c.*kVsa0Counts[i] = count;
  }
  const int n1 = n[0], n2 = n[1], n3 = n[2], n4 = n[3], n5 = n[4];
  for (int j = 0; j < n5; ++j) x(at(c.REP, j).CKT, at(CID, j + 1));
  int p = 0;
  for (int j = 0; j < n1; ++j) x(at(c.REP, j).BUSVHIGH, at(BIDDAT, ++p));
  for (int j = 0; j < n2; ++j) x(at(c.REP, j).BUSVLOW, at(BIDDAT, ++p));
  for (int j = 0; j < n3; ++j) x(at(c.REP, j).BUSDV, at(BIDDAT, ++p));
  for (int j = 0; j < n4; ++j) x(at(c.REP, j).BUSDQG, at(BIDDAT, ++p));
  for (int j = 0; j < n5; ++j) {
    x(at(c.REP, j).BUSFROM, at(BIDDAT, ++p));
    x(at(c.REP, j).BUSTO, at(BIDDAT, ++p));
  }
  int r = 0;
  for (int j = 0; j < n1; ++j) x(at(c.REP, j).VHIGH, at(REALDAT, ++r));
  for (int j = 0; j < n2; ++j) x(at(c.REP, j).VLOW, at(REALDAT, ++r));
  for (int j = 0; j < n3; ++j) x(at(c.REP, j).DV, at(REALDAT, ++r));
  for (int j = 0; j < n4; ++j) x(at(c.REP, j).DQG, at(REALDAT, ++r));
  for (int j = 0; j < n5; ++j) x(at(c.REP, j).LOADING, at(REALDAT, ++r));
  return r;
}

// TSA1: the list counts, their INTDAT slots and the sizes of their lists.
struct Tsa1Count {
  int slot;
  int cap;
  std::int32_t TDSCTG_REC::*field;
};
constexpr Tsa1Count kTsa1Counts[] = {
    {3, 20, &TDSCTG_REC::NMBUS},  {4, 20, &TDSCTG_REC::NDBUS},   {5, 10, &TDSCTG_REC::NTLBUS},
    {6, 10, &TDSCTG_REC::NTHBUS}, {7, 10, &TDSCTG_REC::NILBUS},  {8, 10, &TDSCTG_REC::NIHBUS},
    {9, 10, &TDSCTG_REC::NSDBUS}, {10, 10, &TDSCTG_REC::NSVBUS}, {11, 10, &TDSCTG_REC::NTHRM},
    {12, 10, &TDSCTG_REC::NPROT}, {13, 20, &TDSCTG_REC::NCMARGIN}, {70, 10, &TDSCTG_REC::NOLBUS}};

// The whole result of a dynamic contingency, counts included (the unpack
// has checked them before).
void tsa1_fields(TDSCTG_REC& c, const Transfer& x) {
  x(c.ACTIVE, LOGDAT[1]);
  x(c.ASSESS_MARGIN_OK, LOGDAT[2]);
  x(c.ASSESS_DAMP_OK, LOGDAT[3]);
  x(c.ASSESS_DONE, LOGDAT[4]);
  x(c.CONVERGED, LOGDAT[5]);
  for (int j = 0; j < 6; ++j) x(at(c.GBCKSWING, j), at(LOGDAT, 6 + j));
  for (int j = 0; j < 20; ++j) x(at(c.BCKSWING, j), at(LOGDAT, 12 + j));
  for (int j = 0; j < 20; ++j) x(at(c.CBCKSWING, j), at(LOGDAT, 32 + j));
  // The third island list's own margin flag has no slot of its own above.
  x(c.ASSESS_CMARGIN_OK, LOGDAT[52]);
  for (const Tsa1Count& n : kTsa1Counts) x(c.*n.field, at(INTDAT, n.slot));
  for (int j = 0; j < 6; ++j) x(at(c.GISLND, j), at(INTDAT, 14 + j));
  for (int j = 0; j < 20; ++j) x(at(c.BISLND, j), at(INTDAT, 20 + j));
  for (int j = 0; j < 20; ++j) x(at(c.CISLND, j), at(INTDAT, 40 + j));
  for (int j = 0; j < 10; ++j) x(at(c.THRMC, j), at(CID, j + 1));
  for (int j = 0; j < 10; ++j) {
    const int p = 8 * j;
    x(at(c.TLBUS, j), at(BIDDAT, p + 1));
    x(at(c.THBUS, j), at(BIDDAT, p + 2));
    x(at(c.ILBUS, j), at(BIDDAT, p + 3));
    x(at(c.IHBUS, j), at(BIDDAT, p + 4));
    x(at(c.SDBUS, j), at(BIDDAT, p + 5));
    x(at(c.SVBUS, j), at(BIDDAT, p + 6));
    x(at(c.THRMF, j), at(BIDDAT, p + 7));
    x(at(c.THRMT, j), at(BIDDAT, p + 8));
  }
  for (int j = 0; j < 20; ++j) x(at(c.MBUS, j), at(BIDDAT, 81 + j));
  for (int j = 0; j < 20; ++j) x(at(c.DBUS, j), at(BIDDAT, 101 + j));
  for (int j = 0; j < 10; ++j) x(at(c.OLBUS, j), at(BIDDAT, 121 + j));
  for (int j = 0; j < 4; ++j) x(at(c.RESERVED, j), at(REALDAT, 1 + j));
  x(c.ASSESS_ANGLE1, REALDAT[5]);
  x(c.ASSESS_ANGLE2, REALDAT[6]);
  x(c.ASSESS_ANGLE3, REALDAT[7]);
  for (int j = 0; j < 10; ++j) {
    x(at(c.THRMV, j), at(REALDAT, 13 + 3 * j));
    x(at(c.SVV, j), at(REALDAT, 14 + 3 * j));
    x(at(c.SDV, j), at(REALDAT, 15 + 3 * j));
  }
  for (int j = 0; j < 20; ++j) {
    x(at(c.MARGIN, j), at(REALDAT, 43 + 2 * j));
    x(at(c.MARGIN_, j), at(REALDAT, 44 + 2 * j));
  }
  for (int j = 0; j < 20; ++j) {
    x(at(c.FREQ1, j), at(REALDAT, 83 + 4 * j));
    x(at(c.DAMP1, j), at(REALDAT, 84 + 4 * j));
    x(at(c.FREQ2, j), at(REALDAT, 85 + 4 * j));
    x(at(c.DAMP2, j), at(REALDAT, 86 + 4 * j));
  }
  for (int j = 0; j < 6; ++j) {
    x(at(c.GMARGIN, j), at(REALDAT, 163 + 2 * j));
    x(at(c.GMARGIN_, j), at(REALDAT, 164 + 2 * j));
  }
  for (int j = 0; j < 20; ++j) {
    x(at(c.CMARGIN, j), at(REALDAT, 175 + 2 * j));
    x(at(c.CMARGIN_, j), at(REALDAT, 176 + 2 * j));
  }
  for (int j = 0; j < 10; ++j) x(at(c.PROTTM, j), at(REALDAT, 215 + j));
  for (int j = 0; j < 10; ++j) x(at(c.PROTID, j), at(CHARDAT, j + 1));
}

}  // namespace

int DSA_REREAD_KIND(std::string_view kind) {
  // The assessment runs from the files the user named, read again now. With
  // no file of the kind remembered the name is blank: a name with no
  // extension is no kind of file, so nothing is read or said, and the start
  // ends as for a file that cannot be read.
  if (FILE_KIND_NAME(kind).trimmed().empty()) return status::CASE_KIND_UNKNOWN;
  bool network = false;
  return CASE_FILE_REOPEN_KIND(kind, network, true);
}

bool DSA_SAVE_CASE_FOR_SLAVES() {
  g_staged_stamp = 0;
  g_sav_mark = DsaStagedMark{};
  g_dyn_mark = DsaStagedMark{};
  const std::string path = staged_path("SAV", "assessment_case.sav");
  if (path.empty()) return false;
  const KeptRecord network = keep_record("PFD");
  int status = 0;
  CASE_FILE_SAVE(status, path);
  put_back("PFD", network);
  if (MSG_PROCESS_IS_MASTER()) STATUSBAR_FILES();
  if (status != 0) return false;
  FILE_KIND_REMEMBER("SAV", path);
  // Stamped as written: a slave that holds this very case from an earlier
  // run keeps it, and one that reads the file knows it has the right one.
  if (!mark_staged(path, g_sav_mark)) return false;
  g_staged_stamp = g_sav_mark.digest;
  g_staged_path = path;
  if (is_own_name(path)) STAGED_NAME_STAMP(path);
  return true;
}

bool DSA_FILE_IS_STAGED_CASE(std::string_view file) {
  if (g_staged_stamp == 0 || file.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::equivalent(std::filesystem::path(file), std::filesystem::path(g_staged_path), ec) || ec) {
    return false;
  }
  std::uint64_t stamp = 0;
  return SAV_FILE_STAMP(std::string(file), stamp) && stamp == g_staged_stamp;
}

bool DSA_PLACE_DYNAMIC_DATA() {
  const std::string from = FILE_KIND_NAME("DYN").trimmed();
  const std::string to = staged_path("DYN", "assessment.dyn");
  if (to.empty()) return false;
  g_dyn_mark = DsaStagedMark{};
  std::error_code ec;
  if (std::filesystem::exists(to, ec) && std::filesystem::equivalent(from, to, ec)) return mark_staged(to, g_dyn_mark);
  // Copied whole under a work name, then renamed: a link put under the name
  // is replaced, never written through.
  std::string why;
  if (!WORK_FILE_COPY(from, to, why, true)) {
    DSA_LOG_MESSAGE("Error(DSA): Unable to place the dynamic data file in the shared folder: " + to + ": " + why);
    return false;
  }
  if (!mark_staged(to, g_dyn_mark)) return false;
  if (is_own_name(to)) STAGED_NAME_STAMP(to);
  return true;
}

void DSA_STAGED_FILES_REMOVE() {
  for (const OwnName& n : g_own_names) STAGED_NAME_RELEASE(n.path);
  g_own_names.clear();
}

std::string DSA_SHARED_PATH(std::string_view bare) {
  const std::string folder = DSA_SHARED_FOLDER.trimmed();
  if (folder.empty()) return std::string(bare);
  return (std::filesystem::path(folder) / std::string(bare)).string();
}

bool DSA_RECEIVED_NAME_OK(std::string_view name, std::string& path) {
  std::string n(name);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  while (!n.empty() && n.front() == ' ') n.erase(0, 1);
  if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos ||
      n.find('\\') != std::string::npos || n.find('\0') != std::string::npos) {
    return false;
  }
  path = DSA_SHARED_PATH(n);
  return true;
}

// ============================================================ VSA0

void VSA0_REP_ALLOC(int n, int& status) { rep_alloc(VSA0_REP, n, status); }

void VSA0_START(int& r) {
  r = 0;
  int status = reread("CTG");
  // A list that does not read clean (invalid events come back as their
  // count) is not run: the user mends the file first.
  if (status != 0) {
    r = MSG_IS_SEVERE(status) ? status : 5;
    return;
  }
  if (PFCTG_NUMBER == 0) {
    r = 1;
    return;
  }
  if (!definitions_reread(r)) return;
  select_root(repgroup::STATIC_CTG);
  if (!save_case_for_slaves()) {
    r = 6;
    return;
  }
  VSA0_BUILD_TASKS(r);
}

void VSA0_BUILD_TASKS(int& r) {
  build_tasks(
      PFCTG_NUMBER, TASK_PF_CTG, [](int k) { return IS_TRUE(PFCTG[k].SELECTED); },
      [](int k) { return PFCTG[k].NAME; }, VSA0_REP, true, r);
}

void VSA0_PACK_RESULT(int b, int k) {
  if (k < 1 || k > PFCTG_NUMBER) return;
  PFCTG_REC& c = PFCTG[k];
  INTDAT[1] = k;
  INTDAT[2] = b;
  std::array<int, 5> n{};
  for (int i = 0; i < 5; ++i) n[static_cast<std::size_t>(i)] = std::clamp<int>(c.*kVsa0Counts[i], 0, PFCTG_REP_COUNT);
  const int r = vsa0_fields(c, n, Transfer{true});
  int first = 0, last = 0;
  // A contingency that did not solve has no solution to evaluate the
  // columns on: its row keeps "Not Checked", as the local run records it.
  if (c.SOLSTATE == PFCTG_CONVERGED) pack_columns(false, 13, r + 1, REALDAT_SIZE - r, first, last);
  INTDAT[11] = first;
  INTDAT[12] = first > 0 ? last : 0;
  DSA_RESULT_READY = true;
}

bool VSA0_UNPACK_RESULT(int k) {
  if (k < 1 || k > PFCTG_NUMBER) return false;
  std::array<int, 5> n{};
  for (int i = 0; i < 5; ++i) {
    n[static_cast<std::size_t>(i)] = INTDAT[static_cast<std::size_t>(4 + i)];
    if (!count_ok(n[static_cast<std::size_t>(i)], PFCTG_REP_COUNT)) return false;
  }
  PFCTG_REC& c = PFCTG[k];
  const int r = vsa0_fields(c, n, Transfer{false});
  const bool columns = unpack_columns(INTDAT[11], INTDAT[12], 13, r + 1, REALDAT_SIZE - r, rep_of(VSA0_REP, k));
  refresh_reports();
  return columns;
}

namespace {

// A task that brought no result: its contingency shows as not solved.
void vsa0_failed(int k) {
  if (k < 1 || k > PFCTG_NUMBER) return;
  PFCTG_REC& c = PFCTG[k];
  c.SOLSTATE = -2;
  c.NVHIGH = c.NVLOW = c.NDV = c.NDQG = c.NLOADING = 0;
}

void tsa1_failed(int k) {
  if (k < 1 || k > TDSCTG_COUNT()) return;
  TDSCTG_CLEAR_RESULTS(k);
  if (k < static_cast<int>(g_term_codes.size())) g_term_codes[static_cast<std::size_t>(k)] = -99;
}

void list_handler(int call, int& a, int& b, int& c, bool vsa0) {
  if (call == DSA_CALL_SLAVE_RESULT) {
    if (vsa0) {
      VSA0_PACK_RESULT(b, c);
    } else {
      // The run's termination code travels with the block.
      RESINT[1] = a;
      TSA1_PACK_RESULT(b, c);
    }
    return;
  }
  if (call == DSA_CALL_TASK_FAILED) {
    vsa0 ? vsa0_failed(c) : tsa1_failed(c);
    return;
  }
  if (call != DSA_CALL_MASTER_MESSAGE) return;
  DSA_HANDLE_TASK_MESSAGE(
      a, b,
      [vsa0](int k) {
        const bool ok = vsa0 ? VSA0_UNPACK_RESULT(k) : TSA1_UNPACK_RESULT(k);
        if (!ok) {
          DSA_LOG_MESSAGE("Error(DSA): The result of contingency " + std::to_string(k) + " is damaged");
          vsa0 ? vsa0_failed(k) : tsa1_failed(k);
        }
        return ok;
      },
      true);
}

}  // namespace

void VSA0_ON_MESSAGE(int call, int& a, int& b, int& c) { list_handler(call, a, b, c, true); }

void VSA0_END(int& r) {
  r = 0;
  VSA0_REP.clear();
  VSA0_REP.shrink_to_fit();
}

// ============================================================ TSA1

void TSA1_REP_ALLOC(int n, int& status) { rep_alloc(TSA1_REP, n, status); }

void TSA1_START(int& r) {
  r = 0;
  int status = reread("DYN");
  // Dynamic data that do not read clean are not run: the user mends the
  // file first.
  if (status != 0 || !FILE_KIND_LOADED("DYN")) {
    r = MSG_IS_SEVERE(status) ? status : 5;
    return;
  }
  status = reread("EVT");
  if (MSG_IS_SEVERE(status)) {
    r = status;
    return;
  }
  if (TDSCTG_COUNT() == 0) {
    r = 1;
    return;
  }
  if (!definitions_reread(r)) return;
  select_root(repgroup::TIME_DOMAIN);
  if (!save_case_for_slaves() || !place_dynamic_data()) {
    r = 6;
    return;
  }
  TSA1_BUILD_TASKS(r);
}

void TSA1_BUILD_TASKS(int& r) {
  const int n = TDSCTG_COUNT();
  g_term_codes.assign(static_cast<std::size_t>(n) + 1, -99);
  build_tasks(
      n, TASK_TDS_CTG, [](int k) { return TDSCTG_IS_ACTIVE(k); }, [](int k) { return TDSCTG_GET_NAME(k); }, TSA1_REP,
      false, r);
}

int TSA1_TERM_CODE(int k) {
  return k >= 1 && k < static_cast<int>(g_term_codes.size()) ? g_term_codes[static_cast<std::size_t>(k)] : -99;
}

void TSA1_PACK_RESULT(int b, int k) {
  if (k < 1 || k > TDSCTG_CAPACITY) return;
  TDSCTG_REC& c = TDSCTG[k];
  INTDAT[1] = k;
  INTDAT[2] = b;
  tsa1_fields(c, Transfer{true});
  // A relay that did not trip shows its time's zero in place of its name.
  for (int j = 0; j < 10; ++j) {
    if (c.PROTTM[static_cast<std::size_t>(j)] == 0.0) CHARDAT[static_cast<std::size_t>(j + 1)] = FText<40>(" 0 ");
  }
  int first = 0, last = 0;
  // A run that failed or was cut short (a contingency that went unstable)
  // has no state to record: its row keeps "Not Checked", as the local run
  // records it.
  if (TDS_RUN_CONVERGED()) pack_columns(true, 61, 225, 6, first, last);
  INTDAT[60] = first;
  INTDAT[61] = first > 0 ? last : 0;
  DSA_RESULT_READY = true;
}

bool TSA1_UNPACK_RESULT(int k) {
  if (k < 1 || k > TDSCTG_COUNT()) return false;
  // Every count from the other process is checked against its list first.
  for (const Tsa1Count& n : kTsa1Counts) {
    if (!count_ok(INTDAT[static_cast<std::size_t>(n.slot)], n.cap)) return false;
  }
  tsa1_fields(TDSCTG[k], Transfer{false});
  if (k < static_cast<int>(g_term_codes.size())) g_term_codes[static_cast<std::size_t>(k)] = RESINT[1];
  const bool columns = unpack_columns(INTDAT[60], INTDAT[61], 61, 225, 6, rep_of(TSA1_REP, k));
  refresh_reports();
  return columns;
}

void TSA1_ON_MESSAGE(int call, int& a, int& b, int& c) { list_handler(call, a, b, c, false); }

void TSA1_END(int& r) {
  r = 0;
  TSA1_REP.clear();
  TSA1_REP.shrink_to_fit();
}

// ============================================================ install

void DSA_METHODS_INSTALL() {
  DSA_METHOD_REGISTER(DSA_VSA0, DsaMethod{VSA0_START, VSA0_ON_MESSAGE, VSA0_END});
  DSA_METHOD_REGISTER(DSA_TSA1, DsaMethod{TSA1_START, TSA1_ON_MESSAGE, TSA1_END});
  SECREG_METHODS_INSTALL();
  DSA_FILE_HOOKS.name = [](std::string_view kind) {
    const std::string name = FILE_KIND_NAME(kind).trimmed();
    if (name.empty()) return std::string();
    // The slaves are told of the dynamic data before a dynamic method's
    // start places them: the name they will be placed under.
    if (kind == "DYN") return std::filesystem::path(staged_path("DYN", "assessment.dyn")).filename().string();
    return std::filesystem::path(name).filename().string();
  };
  DSA_FILE_HOOKS.stamp = [](std::string_view kind) { return kind == "SAV" ? g_staged_stamp : 0; };
  DSA_FILE_HOOKS.mark = [](std::string_view kind) {
    return kind == "SAV" ? g_sav_mark : kind == "DYN" ? g_dyn_mark : DsaStagedMark{};
  };
  DSA_FILE_HOOKS.remember_mark = [](std::string_view kind, const DsaStagedMark& mark) { DSA_STAGED_MARK(kind, mark); };
  DSA_FILE_HOOKS.remember = [](std::string_view kind, std::string_view name, std::uint64_t stamp) {
    // A run without a file of the kind (no dynamic data for static
    // contingencies) sends a blank name: nothing to remember.
    if (name.find_first_not_of(' ') == std::string_view::npos) return true;
    std::string path;
    if (!DSA_RECEIVED_NAME_OK(name, path)) {
      DSA_LOG_MESSAGE("Error(DSA): Refused file name from the master: " + std::string(name));
      return false;
    }
    FILE_KIND_REMEMBER(kind, path);
    if (kind == "SAV") DSA_CASE_STAGED(path, stamp);
    return true;
  };
}

}  // namespace kelvora
