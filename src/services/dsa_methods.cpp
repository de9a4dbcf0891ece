// The contingency-list methods VSA0 and TSA1: one frame, two contingency
// tables, two result blocks.

#include "services/dsa_methods.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "assessment/dsa_tasks.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "dynamics/events/tdsctg.h"
#include "files/file_kinds.h"
#include "reports/report_buffer.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "services/dispatch/case_files.h"
#include "services/secreg_methods.h"
#include "steady/pfctg.h"

namespace kelvora {

std::vector<DSA_REP_REC> VSA0_REP;
std::vector<DSA_REP_REC> TSA1_REP;
DsaReportHooks DSA_REPORT_HOOKS;
FText<256> DSA_SHARED_FOLDER;

namespace {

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

// The bare name under which a kind's file reaches the slaves.
std::string bare_name(std::string_view kind, std::string_view fallback) {
  const std::string name = FILE_KIND_NAME(kind).trimmed();
  const std::string bare = std::filesystem::path(name).filename().string();
  return bare.empty() ? std::string(fallback) : bare;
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

}  // namespace

int DSA_REREAD_KIND(std::string_view kind) {
  bool network = false;
  return CASE_FILE_REOPEN_KIND(kind, network, true);
}

bool DSA_SAVE_CASE_FOR_SLAVES() {
  const std::string path = DSA_SHARED_PATH(bare_name("SAV", "assessment_case.sav"));
  int status = 0;
  CASE_FILE_SAVE(status, path);
  if (status != 0) return false;
  FILE_KIND_REMEMBER("SAV", path);
  return true;
}

bool DSA_PLACE_DYNAMIC_DATA() {
  const std::string from = FILE_KIND_NAME("DYN").trimmed();
  const std::string to = DSA_SHARED_PATH(bare_name("DYN", "assessment.dyn"));
  std::error_code ec;
  if (std::filesystem::exists(to, ec) && std::filesystem::equivalent(from, to, ec)) return true;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    DSA_LOG_MESSAGE("Error(DSA): Unable to place the dynamic data file in the shared folder: " + to);
    return false;
  }
  FILE_KIND_REMEMBER("DYN", to);
  return true;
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
  // A list with some invalid events (their count comes back) still runs:
  // those contingencies report their failed events, as in a local run.
  if (MSG_IS_ERROR(status)) {
    r = MSG_IS_SEVERE(status) ? status : 5;
    return;
  }
  if (PFCTG_NUMBER == 0) {
    r = 1;
    return;
  }
  // Definitions are optional: a set without them has no user tables to fill.
  if (!FILE_KIND_NAME("DEF").trimmed().empty()) {
    status = reread("DEF");
    if (MSG_IS_SEVERE(status)) {
      r = status;
      return;
    }
    if (status != 0) {
      DSA_LOG_MESSAGE("Error(DSA): DSA data is corrupted");
      r = 2;
      return;
    }
  }
  DSA_REGION_PLOT_FLAG = false;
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
  const PFCTG_REC& c = PFCTG[k];
  INTDAT[1] = k;
  INTDAT[2] = b;
  INTDAT[3] = c.SOLSTATE;
  const int n1 = std::clamp<int>(c.NVHIGH, 0, PFCTG_REP_COUNT);
  const int n2 = std::clamp<int>(c.NVLOW, 0, PFCTG_REP_COUNT);
  const int n3 = std::clamp<int>(c.NDV, 0, PFCTG_REP_COUNT);
  const int n4 = std::clamp<int>(c.NDQG, 0, PFCTG_REP_COUNT);
  const int n5 = std::clamp<int>(c.NLOADING, 0, PFCTG_REP_COUNT);
  INTDAT[4] = n1;
  INTDAT[5] = n2;
  INTDAT[6] = n3;
  INTDAT[7] = n4;
  INTDAT[8] = n5;
  for (int j = 1; j <= n5; ++j) CID[j] = c.REP[j - 1].CKT;
  int p = 0;
  for (int j = 0; j < n1; ++j) BIDDAT[++p] = c.REP[j].BUSVHIGH;
  for (int j = 0; j < n2; ++j) BIDDAT[++p] = c.REP[j].BUSVLOW;
  for (int j = 0; j < n3; ++j) BIDDAT[++p] = c.REP[j].BUSDV;
  for (int j = 0; j < n4; ++j) BIDDAT[++p] = c.REP[j].BUSDQG;
  for (int j = 0; j < n5; ++j) {
    BIDDAT[++p] = c.REP[j].BUSFROM;
    BIDDAT[++p] = c.REP[j].BUSTO;
  }
  int r = 0;
  for (int j = 0; j < n1; ++j) REALDAT[++r] = c.REP[j].VHIGH;
  for (int j = 0; j < n2; ++j) REALDAT[++r] = c.REP[j].VLOW;
  for (int j = 0; j < n3; ++j) REALDAT[++r] = c.REP[j].DV;
  for (int j = 0; j < n4; ++j) REALDAT[++r] = c.REP[j].DQG;
  for (int j = 0; j < n5; ++j) REALDAT[++r] = c.REP[j].LOADING;
  int first = 0, last = 0;
  pack_columns(false, 13, r + 1, REALDAT_SIZE - r, first, last);
  INTDAT[11] = first;
  INTDAT[12] = first > 0 ? last : 0;
  DSA_RESULT_READY = true;
}

bool VSA0_UNPACK_RESULT(int k) {
  if (k < 1 || k > PFCTG_NUMBER) return false;
  const int n1 = INTDAT[4], n2 = INTDAT[5], n3 = INTDAT[6], n4 = INTDAT[7], n5 = INTDAT[8];
  const int cap = PFCTG_REP_COUNT;
  if (!count_ok(n1, cap) || !count_ok(n2, cap) || !count_ok(n3, cap) || !count_ok(n4, cap) || !count_ok(n5, cap)) {
    return false;
  }
  PFCTG_REC& c = PFCTG[k];
  c.SOLSTATE = INTDAT[3];
  c.NVHIGH = n1;
  c.NVLOW = n2;
  c.NDV = n3;
  c.NDQG = n4;
  c.NLOADING = n5;
  for (int j = 1; j <= n5; ++j) c.REP[j - 1].CKT = CID[j];
  int p = 0;
  for (int j = 0; j < n1; ++j) c.REP[j].BUSVHIGH = BIDDAT[++p];
  for (int j = 0; j < n2; ++j) c.REP[j].BUSVLOW = BIDDAT[++p];
  for (int j = 0; j < n3; ++j) c.REP[j].BUSDV = BIDDAT[++p];
  for (int j = 0; j < n4; ++j) c.REP[j].BUSDQG = BIDDAT[++p];
  for (int j = 0; j < n5; ++j) {
    c.REP[j].BUSFROM = BIDDAT[++p];
    c.REP[j].BUSTO = BIDDAT[++p];
  }
  int r = 0;
  for (int j = 0; j < n1; ++j) c.REP[j].VHIGH = REALDAT[++r];
  for (int j = 0; j < n2; ++j) c.REP[j].VLOW = REALDAT[++r];
  for (int j = 0; j < n3; ++j) c.REP[j].DV = REALDAT[++r];
  for (int j = 0; j < n4; ++j) c.REP[j].DQG = REALDAT[++r];
  for (int j = 0; j < n5; ++j) c.REP[j].LOADING = REALDAT[++r];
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
      });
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
  if (MSG_IS_ERROR(status) || !FILE_KIND_LOADED("DYN")) {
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
  if (!FILE_KIND_NAME("DEF").trimmed().empty()) {
    status = reread("DEF");
    if (MSG_IS_SEVERE(status)) {
      r = status;
      return;
    }
    if (status != 0) {
      DSA_LOG_MESSAGE("Error(DSA): DSA data is corrupted");
      r = 2;
      return;
    }
  }
  DSA_REGION_PLOT_FLAG = false;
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
  const TDSCTG_REC& c = TDSCTG[k];
  LOGDAT[1] = c.ACTIVE;
  LOGDAT[2] = c.ASSESS_MARGIN_OK;
  LOGDAT[3] = c.ASSESS_DAMP_OK;
  LOGDAT[4] = c.ASSESS_DONE;
  LOGDAT[5] = c.CONVERGED;
  for (int j = 0; j < 6; ++j) LOGDAT[6 + j] = c.GBCKSWING[j];
  for (int j = 0; j < 20; ++j) LOGDAT[12 + j] = c.BCKSWING[j];
  for (int j = 0; j < 20; ++j) LOGDAT[32 + j] = c.CBCKSWING[j];
  // The third island list's own margin flag has no slot of its own above.
  LOGDAT[52] = c.ASSESS_CMARGIN_OK;
  INTDAT[1] = k;
  INTDAT[2] = b;
  INTDAT[3] = c.NMBUS;
  INTDAT[4] = c.NDBUS;
  INTDAT[5] = c.NTLBUS;
  INTDAT[6] = c.NTHBUS;
  INTDAT[7] = c.NILBUS;
  INTDAT[8] = c.NIHBUS;
  INTDAT[9] = c.NSDBUS;
  INTDAT[10] = c.NSVBUS;
  INTDAT[11] = c.NTHRM;
  INTDAT[12] = c.NPROT;
  INTDAT[13] = c.NCMARGIN;
  for (int j = 0; j < 6; ++j) INTDAT[14 + j] = c.GISLND[j];
  for (int j = 0; j < 20; ++j) INTDAT[20 + j] = c.BISLND[j];
  for (int j = 0; j < 20; ++j) INTDAT[40 + j] = c.CISLND[j];
  INTDAT[70] = c.NOLBUS;
  for (int j = 0; j < 10; ++j) CID[j + 1] = c.THRMC[j];
  for (int j = 0; j < 10; ++j) {
    const int p = 8 * j;
    BIDDAT[p + 1] = c.TLBUS[j];
    BIDDAT[p + 2] = c.THBUS[j];
    BIDDAT[p + 3] = c.ILBUS[j];
    BIDDAT[p + 4] = c.IHBUS[j];
    BIDDAT[p + 5] = c.SDBUS[j];
    BIDDAT[p + 6] = c.SVBUS[j];
    BIDDAT[p + 7] = c.THRMF[j];
    BIDDAT[p + 8] = c.THRMT[j];
  }
  for (int j = 0; j < 20; ++j) BIDDAT[81 + j] = c.MBUS[j];
  for (int j = 0; j < 20; ++j) BIDDAT[101 + j] = c.DBUS[j];
  for (int j = 0; j < 10; ++j) BIDDAT[121 + j] = c.OLBUS[j];
  for (int j = 0; j < 4; ++j) REALDAT[1 + j] = c.RESERVED[j];
  REALDAT[5] = c.ASSESS_ANGLE1;
  REALDAT[6] = c.ASSESS_ANGLE2;
  REALDAT[7] = c.ASSESS_ANGLE3;
  for (int j = 0; j < 10; ++j) {
    REALDAT[13 + 3 * j] = c.THRMV[j];
    REALDAT[14 + 3 * j] = c.SVV[j];
    REALDAT[15 + 3 * j] = c.SDV[j];
  }
  for (int j = 0; j < 20; ++j) {
    REALDAT[43 + 2 * j] = c.MARGIN[j];
    REALDAT[44 + 2 * j] = c.MARGIN_[j];
  }
  for (int j = 0; j < 20; ++j) {
    REALDAT[83 + 4 * j] = c.FREQ1[j];
    REALDAT[84 + 4 * j] = c.DAMP1[j];
    REALDAT[85 + 4 * j] = c.FREQ2[j];
    REALDAT[86 + 4 * j] = c.DAMP2[j];
  }
  for (int j = 0; j < 6; ++j) {
    REALDAT[163 + 2 * j] = c.GMARGIN[j];
    REALDAT[164 + 2 * j] = c.GMARGIN_[j];
  }
  for (int j = 0; j < 20; ++j) {
    REALDAT[175 + 2 * j] = c.CMARGIN[j];
    REALDAT[176 + 2 * j] = c.CMARGIN_[j];
  }
  for (int j = 0; j < 10; ++j) REALDAT[215 + j] = c.PROTTM[j];
  for (int j = 0; j < 10; ++j) CHARDAT[j + 1] = c.PROTTM[j] == 0.0 ? FText<40>(" 0 ") : c.PROTID[j];
  int first = 0, last = 0;
  pack_columns(true, 61, 225, 6, first, last);
  INTDAT[60] = first;
  INTDAT[61] = first > 0 ? last : 0;
  DSA_RESULT_READY = true;
}

bool TSA1_UNPACK_RESULT(int k) {
  if (k < 1 || k > TDSCTG_COUNT()) return false;
  // Every count from the other process is checked against its list first.
  const int counts[] = {INTDAT[3], INTDAT[4], INTDAT[5], INTDAT[6], INTDAT[7], INTDAT[8],
                        INTDAT[9], INTDAT[10], INTDAT[11], INTDAT[12], INTDAT[13], INTDAT[70]};
  const int caps[] = {20, 20, 10, 10, 10, 10, 10, 10, 10, 10, 20, 10};
  for (int i = 0; i < 12; ++i) {
    if (!count_ok(counts[i], caps[i])) return false;
  }
  TDSCTG_REC& c = TDSCTG[k];
  c.ACTIVE = LOGDAT[1];
  c.ASSESS_MARGIN_OK = LOGDAT[2];
  c.ASSESS_DAMP_OK = LOGDAT[3];
  c.ASSESS_DONE = LOGDAT[4];
  c.CONVERGED = LOGDAT[5];
  for (int j = 0; j < 6; ++j) c.GBCKSWING[j] = LOGDAT[6 + j];
  for (int j = 0; j < 20; ++j) c.BCKSWING[j] = LOGDAT[12 + j];
  for (int j = 0; j < 20; ++j) c.CBCKSWING[j] = LOGDAT[32 + j];
  c.ASSESS_CMARGIN_OK = LOGDAT[52];
  c.NMBUS = INTDAT[3];
  c.NDBUS = INTDAT[4];
  c.NTLBUS = INTDAT[5];
  c.NTHBUS = INTDAT[6];
  c.NILBUS = INTDAT[7];
  c.NIHBUS = INTDAT[8];
  c.NSDBUS = INTDAT[9];
  c.NSVBUS = INTDAT[10];
  c.NTHRM = INTDAT[11];
  c.NPROT = INTDAT[12];
  c.NCMARGIN = INTDAT[13];
  c.NOLBUS = INTDAT[70];
  for (int j = 0; j < 6; ++j) c.GISLND[j] = INTDAT[14 + j];
  for (int j = 0; j < 20; ++j) c.BISLND[j] = INTDAT[20 + j];
  for (int j = 0; j < 20; ++j) c.CISLND[j] = INTDAT[40 + j];
  for (int j = 0; j < 10; ++j) c.THRMC[j] = CID[j + 1];
  for (int j = 0; j < 10; ++j) {
    const int p = 8 * j;
    c.TLBUS[j] = BIDDAT[p + 1];
    c.THBUS[j] = BIDDAT[p + 2];
    c.ILBUS[j] = BIDDAT[p + 3];
    c.IHBUS[j] = BIDDAT[p + 4];
    c.SDBUS[j] = BIDDAT[p + 5];
    c.SVBUS[j] = BIDDAT[p + 6];
    c.THRMF[j] = BIDDAT[p + 7];
    c.THRMT[j] = BIDDAT[p + 8];
  }
  for (int j = 0; j < 20; ++j) c.MBUS[j] = BIDDAT[81 + j];
  for (int j = 0; j < 20; ++j) c.DBUS[j] = BIDDAT[101 + j];
  for (int j = 0; j < 10; ++j) c.OLBUS[j] = BIDDAT[121 + j];
  for (int j = 0; j < 4; ++j) c.RESERVED[j] = REALDAT[1 + j];
  c.ASSESS_ANGLE1 = REALDAT[5];
  c.ASSESS_ANGLE2 = REALDAT[6];
  c.ASSESS_ANGLE3 = REALDAT[7];
  for (int j = 0; j < 10; ++j) {
    c.THRMV[j] = REALDAT[13 + 3 * j];
    c.SVV[j] = REALDAT[14 + 3 * j];
    c.SDV[j] = REALDAT[15 + 3 * j];
  }
  for (int j = 0; j < 20; ++j) {
    c.MARGIN[j] = REALDAT[43 + 2 * j];
    c.MARGIN_[j] = REALDAT[44 + 2 * j];
  }
  for (int j = 0; j < 20; ++j) {
    c.FREQ1[j] = REALDAT[83 + 4 * j];
    c.DAMP1[j] = REALDAT[84 + 4 * j];
    c.FREQ2[j] = REALDAT[85 + 4 * j];
    c.DAMP2[j] = REALDAT[86 + 4 * j];
  }
  for (int j = 0; j < 6; ++j) {
    c.GMARGIN[j] = REALDAT[163 + 2 * j];
    c.GMARGIN_[j] = REALDAT[164 + 2 * j];
  }
  for (int j = 0; j < 20; ++j) {
    c.CMARGIN[j] = REALDAT[175 + 2 * j];
    c.CMARGIN_[j] = REALDAT[176 + 2 * j];
  }
  for (int j = 0; j < 10; ++j) c.PROTTM[j] = REALDAT[215 + j];
  for (int j = 0; j < 10; ++j) c.PROTID[j] = CHARDAT[j + 1];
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
    return std::filesystem::path(FILE_KIND_NAME(kind).trimmed()).filename().string();
  };
  DSA_FILE_HOOKS.remember = [](std::string_view kind, std::string_view name) {
    // A run without a file of the kind (no dynamic data for static
    // contingencies) sends a blank name: nothing to remember.
    if (name.find_first_not_of(' ') == std::string_view::npos) return true;
    std::string path;
    if (!DSA_RECEIVED_NAME_OK(name, path)) {
      DSA_LOG_MESSAGE("Error(DSA): Refused file name from the master: " + std::string(name));
      return false;
    }
    FILE_KIND_REMEMBER(kind, path);
    return true;
  };
}

}  // namespace kelvora
