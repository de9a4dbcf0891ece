// Task table, slave table, result buffers, method dispatch and process log
// of the distributed assessment.

#include "assessment/dsa_tasks.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

#include <unistd.h>

#include "core/clock.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"

namespace kelvora {

// Tables indexed from 1 start with their unused record 0, so the vector is never empty and an
// index equals its task number without an offset.
std::vector<TASK_RECORD> TASKLIST(1);
int TASK_COUNT = 0;
TASK_RECORD TASK_MSG;
TASK_RECORD TASK_WAIT_TEMPLATE;
TASK_RECORD TASK_STOP_TEMPLATE;

std::vector<PROCLIST_REC> PROCLIST(1);
std::vector<int> SM_MSGLOG(1, 0);
std::vector<COMPUTER_REC> COMPUTER(1);
int NCOMPUTERS = 0;

std::array<double, REALDAT_SIZE + 1> REALDAT{};
std::array<double, 4> DSA_G{}, DSA_V{}, DSA_T{};
std::array<std::int32_t, 5> RESINT{};
std::int32_t RESLOG = 0;
std::array<std::int32_t, INTDAT_SIZE + 1> INTDAT{};
std::array<std::int32_t, LOGDAT_SIZE + 1> LOGDAT{};
std::array<EXTNUM, BIDDAT_SIZE + 1> BIDDAT{};
std::array<FText<40>, CHARDAT_SIZE + 1> CHARDAT{};
std::array<FText<2>, CID_SIZE + 1> CID{};

std::atomic<int> DSA_METHOD_CODE{0};
std::atomic<int> DSA_METHOD_CHOICE{0};
std::atomic<int> DSA_SLAVE_READY{1};
std::atomic<bool> DSA_TASKS_DONE_FLAG{false};
std::atomic<bool> DSA_CYCLIC_FLAG{false};
std::atomic<bool> DSA_FTP_FLAG{false};
std::atomic<bool> DSA_COPY_FLAG{false};
std::atomic<bool> DSA_CONVERT_FLAG{false};
std::atomic<bool> DSA_TDS_CASE_FLAG{false};
std::atomic<bool> DSA_DATA_IN_MEMORY{false};
std::atomic<int> DSA_REFRESH_INTERVAL{10000};
std::atomic<int> DSA_TASK_TIMEOUT{DSA_TASK_TIMEOUT_DEFAULT};
std::atomic<int> DSA_REGION_DIRECTIONS{20};
std::atomic<int> DSA_RUN_DIRECTIONS{0};
double DSA_LAST_MESSAGE_TIME = 0.0;
FText<40> COMPUTER_NAME40;
DsaRunSummary DSA_LAST_RUN;
bool DSA_RESULT_READY = false;
std::function<void(bool& stop, int& status)> DSA_PROCESS_MODE_CHECK;

namespace {
// Indexed by task type, so types 0 to 15 fit. A registration outside that range is dropped, and
// registering an empty function takes a runner out again.
std::array<std::function<void(int, int&)>, 16> g_runners;
bool runner_type_valid(int type) { return type >= 0 && type < static_cast<int>(g_runners.size()); }
}  // namespace

void DSA_TASK_RUNNER_REGISTER(int type, std::function<void(int ctg, int& status)> runner) {
  if (runner_type_valid(type)) g_runners[static_cast<std::size_t>(type)] = std::move(runner);
}
bool DSA_TASK_RUNNER_REGISTERED(int type) {
  return runner_type_valid(type) && static_cast<bool>(g_runners[static_cast<std::size_t>(type)]);
}
// With no runner for the type the call does nothing and status keeps the value the caller gave it,
// so callers that must tell the two cases apart ask DSA_TASK_RUNNER_REGISTERED first.
void DSA_TASK_RUNNER_RUN(int type, int ctg, int& status) {
  if (DSA_TASK_RUNNER_REGISTERED(type)) g_runners[static_cast<std::size_t>(type)](ctg, status);
}

// ------------------------------------------------------------ tasks

void TASK_TEMPLATES_INIT() {
  // Both replies are built once here and copied into TASK_MSG later. Any table from an earlier run
  // is dropped as well, leaving only record 0.
  TASK_WAIT_TEMPLATE = TASK_RECORD{};
  TASK_WAIT_TEMPLATE.TYPE = TASK_WAIT;
  TASK_STOP_TEMPLATE = TASK_RECORD{};
  TASK_STOP_TEMPLATE.TYPE = TASK_NO_MORE;
  TASK_STOP_TEMPLATE.STATE = TASK_STOP_MARK;
  TASK_COUNT = 0;
  TASKLIST.assign(1, TASK_RECORD{});
}

void TASKLIST_ALLOC(int n, int& status) {
  status = 0;
  // The old table is emptied before the new one is requested, so that two large tables need not
  // exist side by side. For n = 5 six records are made, 0 to 5; n below 1 gives an empty table
  // with status 0.
  TASKLIST.clear();
  TASKLIST.shrink_to_fit();
  // A failed allocation leaves no task: nothing may read records that are not there.
  TASK_COUNT = 0;
  const int count = n < 1 ? 0 : n;
  try {
    TASKLIST.assign(static_cast<std::size_t>(count) + 1, TASK_RECORD{});
  } catch (const std::bad_alloc&) {
    TASKLIST.assign(1, TASK_RECORD{});
    status = 9000;
    return;
  }
  TASK_COUNT = count;
}

// The count and the vector are separate globals, so an index must pass both limits before a record
// is touched.
bool TASK_INDEX_VALID(int i) { return i >= 1 && i <= TASK_COUNT && i < static_cast<int>(TASKLIST.size()); }

// Hands out tasks in table order by a linear search. The record is completed first and then copied
// to TASK_MSG, so the message carries the process, state and times just set.
void TASK_NEXT_PENDING(int p, int& out, double t) {
  out = 0;
  for (int c = 1; c <= TASK_COUNT; ++c) {
    TASK_RECORD& task = TASKLIST[c];
    if (task.STATE != TASK_PENDING) continue;
    out = c;
    task.PROCESS = p;
    task.STATE = TASK_RUNNING;
    task.TLAST = static_cast<float>(t);
    // Both times start equal, which makes the first interval 0 until TASK_PUSH_TIME brings a real
    // report.
    task.TPREV = static_cast<float>(t);
    TASK_MSG = task;
    return;
  }
  TASK_MSG = TASK_STOP_TEMPLATE;
  // The copy's stop mark is overwritten with the running state, so here the record is recognised
  // by its type, not by its state.
  TASK_MSG.STATE = TASK_RUNNING;
  TASK_MSG.PROCESS = p;
}

// Shifts the latest time back before storing the new one. Reports at 10 and then 25 leave TPREV 10
// and TLAST 25, an interval of 15 for TASK_PACE_UPDATE.
void TASK_PUSH_TIME(int i, double t) {
  if (!TASK_INDEX_VALID(i)) return;
  TASKLIST[i].TPREV = TASKLIST[i].TLAST;
  TASKLIST[i].TLAST = static_cast<float>(t);
}

void TASK_MARK_DONE(int i) {
  if (TASK_INDEX_VALID(i)) TASKLIST[i].STATE = TASK_FINISHED;
}

void TASK_MARK_FAILED(int i) {
  if (TASK_INDEX_VALID(i)) TASKLIST[i].STATE = TASK_FAILED;
}

// Pending tasks do not count against the flag: a table with none handed out, or with no tasks,
// also answers true.
void TASK_NONE_RUNNING(bool& flag) {
  flag = true;
  for (int i = 1; i <= TASK_COUNT; ++i) {
    if (TASKLIST[i].STATE == TASK_RUNNING) {
      flag = false;
      return;
    }
  }
}

void TASK_PACE_UPDATE(double /*t*/) {
  for (int i = 1; i <= TASK_COUNT; ++i) {
    TASK_RECORD& task = TASKLIST[i];
    if (task.PROCESS <= 0 || task.STATE != TASK_RUNNING) continue;
    const float d = task.TLAST - task.TPREV;
    // A pace of 0 means no interval yet, and the first one is taken whole. After that the newest
    // interval weighs half: pace 4 with an interval of 8 gives 6. A second call without a new
    // report averages the same interval in again, giving 7.
    task.PACE = task.PACE == 0.0f ? d : (d + task.PACE) * 0.5f;
  }
}

// Word 16 of the record is IPARAM[0]. Matching tasks go straight from pending to finished, so they
// are never handed out, and the counts in DSA_LAST_RUN do not change.
void TASK_MARK_BY_WORD16(int v) {
  for (int i = 1; i <= TASK_COUNT; ++i) {
    if (TASKLIST[i].STATE == TASK_PENDING && TASKLIST[i].IPARAM[0] == v) TASKLIST[i].STATE = TASK_FINISHED;
  }
}

// Passes values found by task a on to the pending tasks with the same contingency key. They land
// in elements 2 and 3, which DSA_RPARAM_GET and DSA_IPARAM_GET read as parameters 3 and 4. Tasks
// already running keep what they were sent.
void TASK_SHARE_RESULT(int a, double r1, double r2, int i1, int i2) {
  if (!TASK_INDEX_VALID(a)) return;
  const int key = TASKLIST[a].CTG;
  for (int i = 1; i <= TASK_COUNT; ++i) {
    TASK_RECORD& task = TASKLIST[i];
    if (task.STATE != TASK_PENDING || task.CTG != key) continue;
    task.RPARAM[2] = static_cast<float>(r1);
    task.RPARAM[3] = static_cast<float>(r2);
    task.IPARAM[2] = i1;
    task.IPARAM[3] = i2;
  }
}

// Touches only pending tasks of the same key whose first logical is set, and leaves task a itself
// alone. Once cleared, a task no longer matches, so a later call cannot replace its second
// logical.
void TASK_CLEAR_FLAG_SAME_KEY(int a, int q) {
  if (!TASK_INDEX_VALID(a)) return;
  const int key = TASKLIST[a].CTG;
  for (int i = 1; i <= TASK_COUNT; ++i) {
    if (i == a) continue;
    TASK_RECORD& task = TASKLIST[i];
    if (task.STATE != TASK_PENDING || task.CTG != key || (task.LPARAM[0] & 1) == 0) continue;
    task.LPARAM[0] = 0;
    task.LPARAM[1] = q;
  }
}

void TASK_MSG_RESET(int rank) {
  TASK_MSG.TYPE = TASK_WAIT;
  TASK_MSG.CTG = 0;
  TASK_MSG.PROCESS = rank;
  TASK_MSG.STATE = 0;
}

namespace {
bool param_index(int i) { return i >= 1 && i <= 4; }
}  // namespace

// Logicals are judged by their lowest bit: 1 and -1 are true, 0 and 2 are false. The getters count
// parameters from 1, and an index outside 1 to 4 reads as false or zero, just like a stored zero.
bool DSA_LPARAM_GET(int i) { return param_index(i) && (TASK_MSG.LPARAM[i - 1] & 1) != 0; }
float DSA_RPARAM_GET(int i) { return param_index(i) ? TASK_MSG.RPARAM[i - 1] : 0.0f; }
int DSA_IPARAM_GET(int i) { return param_index(i) ? TASK_MSG.IPARAM[i - 1] : 0; }
int DSA_TASK_CTG_GET() { return TASK_MSG.CTG; }
float DSA_TASK_REAL_GET() { return TASK_MSG.REAL; }
int DSA_TASK_TYPE_GET() { return TASK_MSG.TYPE; }

// ------------------------------------------------------------ slaves and computers

void PROCLIST_ALLOC(int n, int& status) {
  status = 0;
  const int count = n < 0 ? 0 : n;
  try {
    PROCLIST.assign(static_cast<std::size_t>(count) + 1, PROCLIST_REC{});
    SM_MSGLOG.assign(static_cast<std::size_t>(count) + 1, 0);
    COMPUTER.assign(1, COMPUTER_REC{});
  } catch (const std::bad_alloc&) {
    // After a failure only row 0 is left, so PROCLIST_RANK_VALID refuses every rank.
    PROCLIST.assign(1, PROCLIST_REC{});
    SM_MSGLOG.assign(1, 0);
    status = 9000;
  }
  NCOMPUTERS = 0;
}

bool PROCLIST_RANK_VALID(int s) { return s >= 1 && s < static_cast<int>(PROCLIST.size()); }

// Only the work state is reset; the computer, process id, alive mark and last-heard time of each
// slave stay as they were.
void PROCLIST_RESET() {
  for (std::size_t s = 1; s < PROCLIST.size(); ++s) {
    PROCLIST[s].TASK = 0;
    PROCLIST[s].READY = 1;
  }
}

void COMPUTER_START(std::string_view master_name) {
  // The master's computer takes entry 1 with a count of 0, because COUNT covers slaves only.
  COMPUTER.assign(2, COMPUTER_REC{});
  COMPUTER[1].NAME = master_name;
  NCOMPUTERS = 1;
}

void COMPUTER_ADD_SLAVE(std::string_view name) {
  // The name is put into the same fixed field type as the stored names before comparing, so like
  // is compared with like.
  const FText<40> field = name;
  for (int k = 1; k <= NCOMPUTERS; ++k) {
    if (COMPUTER[k].NAME == field) {
      ++COMPUTER[k].COUNT;
      return;
    }
  }
  // The table holds 100 computers: slaves of further ones are counted with
  // the last, and the copies to computers reach none of them.
  if (NCOMPUTERS >= DSA_MAX_COMPUTERS) {
    ++COMPUTER[NCOMPUTERS].COUNT;
    return;
  }
  COMPUTER.emplace_back();
  ++NCOMPUTERS;
  COMPUTER[NCOMPUTERS].NAME = field;
  COMPUTER[NCOMPUTERS].COUNT = 1;
}

// Turns the counts into consecutive rank ranges: counts 3 and 2 give 1 to 3 and 4 to 5. A computer
// with no slaves gets LAST = FIRST - 1, an empty range. The counts must be complete before the
// call, and the ranges fit the slaves only if ranks follow the order of the computers.
void COMPUTER_RANGES() {
  int first = 1;
  for (int k = 1; k <= NCOMPUTERS; ++k) {
    COMPUTER[k].FIRST = first;
    COMPUTER[k].LAST = first + COMPUTER[k].COUNT - 1;
    first = COMPUTER[k].LAST + 1;
  }
}

// ------------------------------------------------------------ buffers

void DSA_MSGBUF_CLEAR() {
  REALDAT.fill(0.0);
  DSA_G.fill(0.0);
  DSA_V.fill(0.0);
  DSA_T.fill(0.0);
  RESINT.fill(0);
  RESLOG = 0;
  INTDAT.fill(0);
  LOGDAT.fill(0);
  BIDDAT.fill(EXTNUM{0, 0});
  // Text fields are reset to a written zero, not to blanks.
  for (auto& c : CHARDAT) c = " 0 ";
  for (auto& c : CID) c = "0 ";
}

// ------------------------------------------------------------ dispatch

namespace {
std::array<DsaMethod, 6> g_methods;
bool method_code_valid(int code) { return code >= 1 && code <= 5; }
}  // namespace

void DSA_METHOD_REGISTER(int code, DsaMethod method) {
  if (method_code_valid(code)) g_methods[code] = std::move(method);
}

// A method counts as registered by its start function alone; its message handler and end may be
// empty and are tested separately where they are called.
bool DSA_METHOD_REGISTERED(int code) { return method_code_valid(code) && static_cast<bool>(g_methods[code].start); }

void DSA_METHOD_CODE_SET(int request) {
  // A code outside 1 to 5 is ignored and the previous method stays selected.
  if (method_code_valid(request)) DSA_METHOD_CODE = request;
}

// Without a valid method code r is left untouched, so the caller must set it beforehand. A valid
// code without a method returns 2, the result for invalid data.
void DSA_METHOD_START(int& r) {
  const int code = DSA_METHOD_CODE.load();
  if (!method_code_valid(code)) return;
  // Every code the options and the DSA line give has its method; the guard
  // only keeps an empty entry from being called.
  if (!g_methods[code].start) {
    r = 2;
    return;
  }
  g_methods[code].start(r);
}

void DSA_METHOD_ON_MESSAGE_DISPATCH(int call, int& a, int& b, int& c) {
  const int code = DSA_METHOD_CODE.load();
  if (!method_code_valid(code) || !g_methods[code].on_message) return;
  g_methods[code].on_message(call, a, b, c);
}

void DSA_METHOD_END(int& r) {
  const int code = DSA_METHOD_CODE.load();
  if (!method_code_valid(code) || !g_methods[code].end) return;
  g_methods[code].end(r);
}

bool DSA_METHOD_GET() {
  // The command is read once, so both comparisons judge the same value even if another thread
  // changes it in between.
  const int c = DSA_COMMAND.load();
  return c >= 1 && c <= 5;
}

void DSA_TASK_FAILED(int s, int t) {
  // The running test also makes a repeated report harmless: the first call changes the state, so a
  // task is counted and announced as failed once.
  if (!TASK_INDEX_VALID(t) || TASKLIST[t].STATE != TASK_RUNNING) return;
  TASK_MARK_FAILED(t);
  ++DSA_LAST_RUN.failed;
  DSA_LOG_MESSAGE(rt::FMT("('Error(DSA): Task ',I4,' failed on process ',I3,': no result for contingency ',I5)",
                          {t, s, TASKLIST[t].CTG}));
  // The handler takes its arguments by reference and may change them; these copies keep such
  // changes away from the task table.
  int a = s, b = t, c = TASKLIST[t].CTG;
  DSA_METHOD_ON_MESSAGE_DISPATCH(DSA_CALL_TASK_FAILED, a, b, c);
}

void DSA_HANDLE_TASK_MESSAGE(int s, int k, const std::function<bool(int ctg)>& record, bool task_lines) {
  if (!PROCLIST_RANK_VALID(s)) return;
  // This reference must stay valid to the end of the call, so neither record nor a method's
  // message handler may resize PROCLIST.
  PROCLIST_REC& slave = PROCLIST[s];
  const bool stop = IS_TRUE(RUN_STOP_FLAG.load());
  // Leaves the reply for the slave in TASK_MSG: its next task, or the no-more-tasks record with
  // next = 0, which also marks the slave as holding nothing.
  auto hand_out = [&] {
    int next = 0;
    TASK_NEXT_PENDING(s, next, DSA_LAST_MESSAGE_TIME);
    slave.TASK = next;
    if (task_lines) MSG_FORMAT_LINE("('Task ',I4,' assigned to process ', I3)", {next, s});
  };
  if (k == MSG_FINISHED) {
    const int t = slave.TASK;
    if (task_lines) MSG_FORMAT_LINE("('Task ',I4,' completed')", {t});
    slave.READY = DSA_SLAVE_READY.load();
    // Only the task this slave was given, and only while it runs, takes a result.
    if (TASK_INDEX_VALID(t) && TASKLIST[t].STATE == TASK_RUNNING && TASKLIST[t].PROCESS == s) {
      TASK_MARK_DONE(t);
      // The task is already marked finished when record runs. A refused result raises the failed
      // count but leaves that state, so the task is not handed out again.
      if (record(TASKLIST[t].CTG)) {
        ++DSA_LAST_RUN.finished;
      } else {
        ++DSA_LAST_RUN.failed;
      }
    }
    slave.TASK = 0;
    if (stop) {
      // A stop answers a finished task with the wait record, and a request for work with the
      // no-more-tasks record. Pending tasks then stay pending.
      TASK_MSG = TASK_WAIT_TEMPLATE;
    } else {
      hand_out();
    }
    bool none = false;
    TASK_NONE_RUNNING(none);
    // Taken after the next hand-out, so a newly assigned task keeps the flag false. This branch
    // can also clear the flag, while the request branch below only sets it.
    DSA_TASKS_DONE_FLAG = none;
  } else if (k == MSG_TASK) {
    slave.READY = DSA_SLAVE_READY.load();
    // A slave that asks while it holds a task has given that task up.
    if (slave.TASK != 0 && TASK_INDEX_VALID(slave.TASK) && TASKLIST[slave.TASK].STATE == TASK_RUNNING) {
      DSA_TASK_FAILED(s, slave.TASK);
    }
    slave.TASK = 0;
    if (stop) {
      TASK_MSG = TASK_STOP_TEMPLATE;
    } else {
      hand_out();
    }
    bool none = false;
    TASK_NONE_RUNNING(none);
    if (none && slave.TASK == 0) DSA_TASKS_DONE_FLAG = true;
  } else {
    if (s < static_cast<int>(SM_MSGLOG.size())) SM_MSGLOG[s] = -1;
  }
}

// ------------------------------------------------------------ process log

void DSA_PROCESS_LOG_WRITE(std::string_view text) {
  constexpr int kLogUnit = 11;
  // "dd/mm/yy, hh:mm:ss" in a field of 24, a blank, the text as given.
  std::string stamp = DATE_TIME_STAMP().str();
  // The 18 characters of the stamp are padded with 6 blanks, so the text of each line starts in
  // the same column.
  stamp.resize(24, ' ');
  const std::string line = stamp + " " + std::string(text);
  if (rt::UNIT_IS_OPEN(kLogUnit)) {
    rt::UNIT_WRITE_LINE(kLogUnit, line);
    rt::UNIT_FLUSH(kLogUnit);
  }
  MSG_LINE(text);
}

void DSA_LOG_MESSAGE(std::string_view text) { DSA_PROCESS_LOG_WRITE(text); }

// ------------------------------------------------------------ phase trace

namespace {

double epoch_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Taken while the program's statics are set up, before main: as near the
// process's start as the program itself can see.
const double g_process_start = epoch_seconds();

}  // namespace

void DSA_TRACE(std::string_view phase) {
  // The variable is read on the first call only; changing it later in the process has no effect.
  static const char* const folder = std::getenv("KELVORA_DSA_TRACE");
  if (folder == nullptr || *folder == '\0') return;
  static std::mutex guard;
  // Taken before the lock, so waiting for another thread's line does not shift the recorded time.
  const double now = epoch_seconds();
  std::lock_guard<std::mutex> lock(guard);
  // A process of the launcher's guardian pair traces from the worker: the
  // file is opened by the process that writes, and named after it.
  static long opened_by = 0;
  static std::FILE* out = nullptr;
  const long pid = static_cast<long>(::getpid());
  if (opened_by != pid) {
    // Set before the open is tried: if that fails, this process does not try again and its later
    // calls return without writing.
    opened_by = pid;
    const std::string name = std::string(folder) + "/trace_" + std::to_string(pid) + ".txt";
    std::string why;
    out = rt::SAFE_FOPEN(name, rt::SafeOpen::APPEND, 0644, "a", why);
    if (out != nullptr) std::fprintf(out, "%d start %.6f\n", DSA_OWN_RANK, g_process_start);
  }
  if (out == nullptr) return;
  // The processor seconds of the whole process beside the time: what a
  // phase cost, which a loaded machine changes far less than how long it took.
  const double cpu_seconds = rt::PROCESS_SECONDS();
  // A string_view need not end in a null character, so its length is passed along with the text.
  std::fprintf(out, "%d %.*s %.6f %.6f\n", DSA_OWN_RANK, static_cast<int>(phase.size()), phase.data(), now,
               cpu_seconds);
  // Flushing after each line keeps the trace readable up to the last phase if the process dies,
  // and leaves no buffered text for a forked child to write a second time.
  std::fflush(out);
}

}  // namespace kelvora
