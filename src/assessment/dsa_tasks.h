#pragma once
// The distributed assessment's shared state: the task table and the task
// message record, the slave table of the master, the result buffers that a
// task's result travels in, the texts of the master-slave messages and the
// dispatch to the assessment methods.
//
// A method (VSA0, TSA1, the security regions) plugs in by registering its
// start, message handler and end under its method code; the master and slave
// loops reach it only through DSA_METHOD_START, DSA_METHOD_ON_MESSAGE and
// DSA_METHOD_END.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

// ------------------------------------------------------------ task records
// 20 words: 0 type, 1 contingency key, 2 process, 3 state, 4 task real, 5 time
// of the latest report, 6 time of the one before, 7 mean report interval,
// 8..11 RPARAM, 12..15 LPARAM (logicals), 16..19 IPARAM. Reals are single
// precision, as they travel.
struct TASK_RECORD {
  std::int32_t TYPE = 2;
  std::int32_t CTG = 0;
  std::int32_t PROCESS = 0;
  std::int32_t STATE = 0;
  float REAL = 0.0f;
  float TLAST = 0.0f;
  float TPREV = 0.0f;
  float PACE = 0.0f;
  std::array<float, 4> RPARAM{};
  std::array<std::int32_t, 4> LPARAM{};
  std::array<std::int32_t, 4> IPARAM{};
};

// Task types.
inline constexpr int TASK_WAIT = 2;
inline constexpr int TASK_NO_MORE = 3;
inline constexpr int TASK_PF_LOADED = 4;
inline constexpr int TASK_PF_CTG = 5;
inline constexpr int TASK_CPF_CTG = 8;
inline constexpr int TASK_CPF_SAVED = 9;
inline constexpr int TASK_TDS_CTG = 10;
inline constexpr int TASK_CPF_TDS = 11;
// Task states; 2 marks a task that ended without a result (its slave failed
// or gave up), 4 the stop mark of the no-more-tasks record.
inline constexpr int TASK_PENDING = 0;
inline constexpr int TASK_RUNNING = 1;
inline constexpr int TASK_FAILED = 2;
inline constexpr int TASK_FINISHED = 3;
inline constexpr int TASK_STOP_MARK = 4;

extern std::vector<TASK_RECORD> TASKLIST;  // index 1..TASK_COUNT (record 0 unused)
extern int TASK_COUNT;
extern TASK_RECORD TASK_MSG;
extern TASK_RECORD TASK_WAIT_TEMPLATE;
extern TASK_RECORD TASK_STOP_TEMPLATE;

void TASK_TEMPLATES_INIT();
void TASKLIST_ALLOC(int n, int& status);
// The first pending task goes to process p at time t; out 0 and the
// no-more-tasks record when none is pending.
void TASK_NEXT_PENDING(int p, int& out, double t);
void TASK_PUSH_TIME(int i, double t);
void TASK_MARK_DONE(int i);
// A running task that will bring no result (its slave failed or died).
void TASK_MARK_FAILED(int i);
void TASK_NONE_RUNNING(bool& flag);
void TASK_PACE_UPDATE(double t);
void TASK_MARK_BY_WORD16(int v);
void TASK_SHARE_RESULT(int a, double r1, double r2, int i1, int i2);
void TASK_CLEAR_FLAG_SAME_KEY(int a, int q);
void TASK_MSG_RESET(int rank);
bool TASK_INDEX_VALID(int i);

bool DSA_LPARAM_GET(int i);
float DSA_RPARAM_GET(int i);
int DSA_IPARAM_GET(int i);
int DSA_TASK_CTG_GET();
float DSA_TASK_REAL_GET();
int DSA_TASK_TYPE_GET();

// ------------------------------------------------------------ slave table (master)
struct PROCLIST_REC {
  int COMPUTER = 0;  // index into COMPUTER
  int TASK = 0;      // task the slave works on, 0 none
  int READY = 1;     // 1 idle, 0 busy, as it last reported
  bool ALIVE = true;   // false once the slave failed or went silent
  bool LOCAL = false;  // it runs on the master's computer
  long PID = 0;        // its process id, as it told it (0 unknown)
  double HEARD = 0.0;  // wall-clock time of its last message
};
struct COMPUTER_REC {
  FText<40> NAME;
  int COUNT = 0;
  int FIRST = 0;
  int LAST = 0;
};
extern std::vector<PROCLIST_REC> PROCLIST;  // 1..NSLAVES
extern std::vector<int> SM_MSGLOG;          // 1..NSLAVES, logicals
extern std::vector<COMPUTER_REC> COMPUTER;  // 1..NCOMPUTERS
extern int NCOMPUTERS;
inline constexpr int DSA_MAX_COMPUTERS = 100;
// Grows the slave tables for n slaves (status 9000 when that fails).
void PROCLIST_ALLOC(int n, int& status);
void PROCLIST_RESET();
// A slave reported its computer name: counts it in COMPUTER (first call with
// slave 1 after COMPUTER_START). Names beyond the 100th distinct computer are
// counted with the last entry.
void COMPUTER_START(std::string_view master_name);
void COMPUTER_ADD_SLAVE(std::string_view name);
void COMPUTER_RANGES();
// True when slave s is a rank of the table (1..NSLAVES).
bool PROCLIST_RANK_VALID(int s);

// ------------------------------------------------------------ result buffers
inline constexpr int REALDAT_SIZE = 230;
inline constexpr int INTDAT_SIZE = 430;
inline constexpr int LOGDAT_SIZE = 100;
inline constexpr int BIDDAT_SIZE = 210;
inline constexpr int CHARDAT_SIZE = 40;
inline constexpr int CID_SIZE = 105;
// Index 1..size; element 0 unused.
extern std::array<double, REALDAT_SIZE + 1> REALDAT;
extern std::array<double, 4> DSA_G, DSA_V, DSA_T;
extern std::array<std::int32_t, 5> RESINT;  // RESINT1..RESINT4
extern std::int32_t RESLOG;
extern std::array<std::int32_t, INTDAT_SIZE + 1> INTDAT;
extern std::array<std::int32_t, LOGDAT_SIZE + 1> LOGDAT;
extern std::array<EXTNUM, BIDDAT_SIZE + 1> BIDDAT;
extern std::array<FText<40>, CHARDAT_SIZE + 1> CHARDAT;
extern std::array<FText<2>, CID_SIZE + 1> CID;
void DSA_MSGBUF_CLEAR();

// ------------------------------------------------------------ process state
extern std::atomic<int> DSA_METHOD_CODE;      // 1 VSA1, 2 VSA2, 3 DSA2, 4 TSA1, 5 VSA0
extern std::atomic<int> DSA_METHOD_CHOICE;    // the dialog's pick
extern std::atomic<int> DSA_SLAVE_READY;      // 1 idle, 0 busy
extern std::atomic<bool> DSA_TASKS_DONE_FLAG;
extern std::atomic<bool> DSA_CYCLIC_FLAG;
extern std::atomic<bool> DSA_FTP_FLAG;
extern std::atomic<bool> DSA_COPY_FLAG;
extern std::atomic<bool> DSA_CONVERT_FLAG;
extern std::atomic<bool> DSA_TDS_CASE_FLAG;
extern std::atomic<bool> DSA_DATA_IN_MEMORY;
extern std::atomic<int> DSA_REFRESH_INTERVAL;  // seconds between cyclic runs
// Seconds a running task may go without word from its slave before the
// master counts the slave as lost and the task as failed.
extern std::atomic<int> DSA_TASK_TIMEOUT;
inline constexpr int DSA_TASK_TIMEOUT_DEFAULT = 3600;
// Directions of a security-region plot, as the options dialog sets them
// (4 to 40); the security-region methods read it.
extern std::atomic<int> DSA_REGION_DIRECTIONS;
// Directions the request of the run asked for (the DSA line's DIRECTIONS=,
// the options dialog's Run); 0: none, the count the case holds stands. The
// region methods apply it at their start, after the master has read the
// case again: a count stored in a saved case does not replace it.
extern std::atomic<int> DSA_RUN_DIRECTIONS;
extern double DSA_LAST_MESSAGE_TIME;
extern FText<40> COMPUTER_NAME40;

// What the last run gave, for the batch command and the options: tasks
// built, finished with a result, failed; and whether the run got through its
// start (0) or the start's result code.
struct DsaRunSummary {
  int tasks = 0;
  int finished = 0;
  int failed = 0;
  int start_result = 0;
  bool ran = false;
};
extern DsaRunSummary DSA_LAST_RUN;

// Set by a method's result routine when it has packed the result of the
// task just run; cleared by the task runner before each task. A task that
// ends without it brought no result.
extern bool DSA_RESULT_READY;

// Runners of task types that the loop does not run itself (the continuation
// tasks of the security regions): registered by their owners.
void DSA_TASK_RUNNER_REGISTER(int type, std::function<void(int ctg, int& status)> runner);
bool DSA_TASK_RUNNER_REGISTERED(int type);
void DSA_TASK_RUNNER_RUN(int type, int ctg, int& status);

// On a slave, while a task runs: sends the result words the method packed
// as a partial result and takes the master's answer; stop true when the
// answer orders the search to stop. The task's own record stays the
// slave's current task. Installed by the process start; empty elsewhere.
extern std::function<void(bool& stop, int& status)> DSA_PROCESS_MODE_CHECK;

// Method codes.
inline constexpr int DSA_VSA1 = 1;
inline constexpr int DSA_VSA2 = 2;
inline constexpr int DSA_DSA2 = 3;
inline constexpr int DSA_TSA1 = 4;
inline constexpr int DSA_VSA0 = 5;

// ------------------------------------------------------------ method dispatch
// Start result codes: 0 started; 1 contingency list corrupted; 2 data
// invalid; 3 task list empty; 4 allocation failed; 5 contingency definition
// file not found; 6 base case not saved; 9000 and above severe.
struct DsaMethod {
  std::function<void(int& r)> start;
  std::function<void(int call, int& a, int& b, int& c)> on_message;
  std::function<void(int& r)> end;
};
// Registers (or, with an empty record, removes) the method of a code 1..5.
void DSA_METHOD_REGISTER(int code, DsaMethod method);
bool DSA_METHOD_REGISTERED(int code);
void DSA_METHOD_CODE_SET(int request);
void DSA_METHOD_START(int& r);
void DSA_METHOD_ON_MESSAGE_DISPATCH(int call, int& a, int& b, int& c);
void DSA_METHOD_END(int& r);
// An assessment method is requested or running (DSA_COMMAND 1 to 5).
bool DSA_METHOD_GET();
// Handler call codes.
inline constexpr int DSA_CALL_MASTER_MESSAGE = 2;
inline constexpr int DSA_CALL_SLAVE_RESULT = 5;
// On the master: a task ended without a result (a = slave, b = task, c = its
// contingency key), so the method can mark its record.
inline constexpr int DSA_CALL_TASK_FAILED = 7;

// The common part of a contingency-list handler on the master for a slave's
// message of kind k from s: the bookkeeping of the task table and the slave
// table, with record(j) called for the contingency j of a finished task
// (false when its result was refused); a task given up goes to
// DSA_TASK_FAILED. The contingency lists (task_lines) also write the
// "completed" and "assigned" lines; the region searches write none.
void DSA_HANDLE_TASK_MESSAGE(int s, int k, const std::function<bool(int ctg)>& record, bool task_lines);
// Task t of slave s ended without a result: counted, said, and the method told.
void DSA_TASK_FAILED(int s, int t);

// ------------------------------------------------------------ messages
inline constexpr int DSA_MSG_LENGTH = 20000;
inline constexpr int MSG_METHOD = 2;
inline constexpr int MSG_TASK = 3;
inline constexpr int MSG_READY = 4;
inline constexpr int MSG_PARTIAL = 5;
inline constexpr int MSG_FINISHED = 6;
inline constexpr int MSG_NAME_REQUEST = 8;
inline constexpr int MSG_NAME = 9;
inline constexpr int MSG_DYN_FILE = 10;
inline constexpr int MSG_END = 12;
inline constexpr int MSG_SAV_FILE = 13;
// Status words of the layer.
inline constexpr int DSA_SEND_FAILED = 1;
inline constexpr int DSA_RECV_FAILED = 2;
inline constexpr int DSA_PACK_FAILED = 3;
inline constexpr int DSA_KIND_UNKNOWN = 5;

// The file names the messages of kinds 10 and 13 carry, and what a slave
// does with a received one (remember it as the file of its kind). Installed
// by the process start; a file name that does not pass is refused (status 3).
// The case file's message also carries the stamp of the case the master
// staged in it (0: none), by which a slave knows the case it holds from an
// earlier run and checks the file it reads.
// Beside the stamp it carries what the master staged in the case file and in
// the dynamic data file ("SAV", "DYN"): each file's content digest, size and
// owner, by which a slave reads exactly the files the master put there and
// not another user's file renamed over the name.
struct DsaStagedMark {
  bool known = false;
  std::uint64_t digest = 0;
  std::uint64_t size = 0;
  std::uint64_t owner = 0;
};
struct DsaFileHooks {
  std::function<std::string(std::string_view kind)> name;
  std::function<std::uint64_t(std::string_view kind)> stamp;
  std::function<bool(std::string_view kind, std::string_view name, std::uint64_t stamp)> remember;
  std::function<DsaStagedMark(std::string_view kind)> mark;
  std::function<void(std::string_view kind, const DsaStagedMark& mark)> remember_mark;
};
extern DsaFileHooks DSA_FILE_HOOKS;
// This process's own id, sent with the computer name, the id that came with
// the last name received, and this process's rank.
extern long DSA_OWN_PID;
extern long DSA_OWN_PID_RECEIVED;
extern int DSA_OWN_RANK;

void DSA_MSG_PACK(int kind, std::string& text, int& length, int& status);
void DSA_MSG_UNPACK(int& kind, const std::string& text, int& status);

// ------------------------------------------------------------ process log
// A line "stamp text" to the process log (unit 11) when it is open, and the
// text to the message output.
void DSA_LOG_MESSAGE(std::string_view text);
void DSA_PROCESS_LOG_WRITE(std::string_view text);

// ------------------------------------------------------------ phase trace
// With KELVORA_DSA_TRACE naming a folder, each process appends the wall-clock
// time (seconds since the epoch) of the phases of its runs to its own file
// there, "trace_<process id>.txt", one "<rank> <phase> <seconds> <cpu>" a
// line, cpu the processor seconds the process has used (the first line of a
// process is its start, and has no cpu). For the speed-up benchmark, which
// puts the run's phases side by side; without the variable it costs a test.
void DSA_TRACE(std::string_view phase);

}  // namespace kelvora
