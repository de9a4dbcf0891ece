// The distributed assessment on the message-passing thread: the process main
// of every rank, the master loop with its message step and its watch over the
// slaves, the slave loop and its task runner.
//
// No process waits for ever: every receive and send has a time limit. A
// slave that goes silent on a task for longer than the task time-out (or
// whose process is gone, when it runs on the master's computer) is counted
// lost, its task reported failed, and the run goes on with the others; a
// slave gives up on a master that has ended, that it sees stopped for the
// exchange limit, or that leaves it unanswered during a run for twice the
// exchange limit. A session that lost a process ends every process of the
// run through the launcher, since the MPI library cannot finalise with a
// peer that does not answer.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <string>
#include <vector>

#include "assessment/dsa_tasks.h"
#include "core/clock.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/work_file.h"
#include "core/paths.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "files/file_kinds.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "platform/rt/rt.h"
#include "platform/settings/number_value.h"
#include "platform/settings/system.h"
#include "platform/threads/threads.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/dsa_hooks.h"
#include "services/dispatch/pfctg_run.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "services/dispatch/tds_run.h"
#include "services/dsa_methods.h"
#include "services/ftp/ftp.h"
#include "files/ems/ems.h"
#include "services/prm_file.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/window_services.h"
#include "shell/commands.h"
#include "shell/dsa_process.h"
#include "shell/menu.h"
#include "shell/file_dialogs.h"
#include "shell/process.h"
#include "shell/run.h"

namespace kelvora {

namespace {

std::string g_text;  // the message text, 20000 characters
FText<40> g_master_name;
long g_master_pid = 0;
int g_lost = 0;  // slaves lost this session
bool g_master_gone = false;
int g_last_kind = 0;  // kind of the master's last message to this slave
// Master: the slaves told in this run that no task is left (index by slave).
std::vector<bool> g_released;

// Seconds a receive waits before the master looks at its slaves again.
constexpr double kWatchSeconds = 0.5;
// Seconds a send may wait for its receiver, and an answer of a start-up
// exchange for its slave.
bool g_starting = false;  // the master asks its slaves for their names
double exchange_limit() {
  // Every process is up once the library has started, and a slave answers
  // the first request at once: one that is silent then is gone or stopped,
  // and the master cannot yet tell which process to look at.
  if (g_starting) return 5.0;
  return std::max(5.0, static_cast<double>(DSA_TASK_TIMEOUT.load()));
}

std::string own_computer_name() {
  std::string name;
  COMPUTER_NAME_GET(name, 40);
  return name;
}

// True when a process of this id certainly no longer runs on this computer.
bool process_gone(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void log_line(std::string_view text) { DSA_PROCESS_LOG_WRITE(text); }

// The message text up to its last character that is not a blank (at least
// one): the receiver fills the rest of its 20000 with blanks. A process
// killed while it writes a message into its receiver's shared-memory queue
// leaves that queue blocked for every sender, and most messages are a few
// words: the short write keeps that moment as short as it can be.
int used_length() {
  const std::size_t last = g_text.find_last_not_of(' ');
  return last == std::string::npos ? 1 : static_cast<int>(std::min<std::size_t>(last + 1, DSA_MSG_LENGTH));
}

// ------------------------------------------------------------ master side

bool slave_alive(int s) { return PROCLIST_RANK_VALID(s) && PROCLIST[s].ALIVE; }

int alive_slaves() {
  int n = 0;
  for (int s = 1; s < static_cast<int>(PROCLIST.size()); ++s) n += PROCLIST[s].ALIVE ? 1 : 0;
  return n;
}

// Slave s is counted lost: its running task fails, it gets no further message.
void slave_lost(int s, std::string_view why) {
  if (!slave_alive(s)) return;
  PROCLIST[s].ALIVE = false;
  ++g_lost;
  log_line(rt::FMT("('Error(DSA): Slave process ',I3,' lost: ',A)", {s, std::string(why)}));
  // It gets no further message: on this computer it is ended, or a stopped
  // one would outlast the run.
  if (PROCLIST[s].LOCAL && PROCLIST[s].PID > 0) ::kill(static_cast<pid_t>(PROCLIST[s].PID), SIGKILL);
  const int t = PROCLIST[s].TASK;
  PROCLIST[s].TASK = 0;
  if (t != 0) DSA_TASK_FAILED(s, t);
}

// The run is over when nothing runs and either nothing waits or no slave is
// left to take it (what waits then fails).
void check_done() {
  bool none = false;
  TASK_NONE_RUNNING(none);
  if (!none) return;
  bool pending = false;
  for (int i = 1; i <= TASK_COUNT; ++i) pending = pending || TASKLIST[i].STATE == TASK_PENDING;
  if (pending && alive_slaves() > 0 && !IS_TRUE(RUN_STOP_FLAG.load())) return;
  if (pending && alive_slaves() == 0) {
    for (int i = 1; i <= TASK_COUNT; ++i) {
      if (TASKLIST[i].STATE != TASK_PENDING) continue;
      TASKLIST[i].STATE = TASK_RUNNING;
      DSA_TASK_FAILED(0, i);
    }
  }
  DSA_TASKS_DONE_FLAG = true;
}

// The master's look at its slaves between messages.
void watch_slaves() {
  const double now = MPI_TIME();
  const double limit = static_cast<double>(DSA_TASK_TIMEOUT.load());
  const bool launcher_gone = LAUNCHER_GONE();
  for (int s = 1; s < static_cast<int>(PROCLIST.size()); ++s) {
    PROCLIST_REC& p = PROCLIST[s];
    if (!p.ALIVE) continue;
    // A message that has come counts as word, answered yet or not.
    const double heard = std::max(p.HEARD, MPI_LAST_ARRIVAL(s));
    if (launcher_gone && !p.LOCAL) {
      // A slave elsewhere ends with its launcher.
      slave_lost(s, "the launcher has ended the run");
    } else if (p.LOCAL && process_gone(p.PID)) {
      slave_lost(s, "its process has ended");
    } else if (p.TASK != 0 && limit > 0.0 && now - heard > limit) {
      slave_lost(s, rt::FMT("('no word for ',I6,' s')", {static_cast<int>(now - heard)}));
    }
  }
}

void send_to(int kind, int dest, int& status) {
  int length = 0;
  DSA_MSG_PACK(kind, g_text, length, status);
  int sent = 0;
  MPI_SEND_TEXT(kind, dest, g_text, used_length(), sent, exchange_limit());
  if (sent != 0) status = sent;
}

// A message of the kind to every slave in rank order, then the answers in
// whatever order they come, each awaited from its slave only (a slave that
// has answered may ask for work next, and that message waits for the
// hand-out): a slave that does not answer keeps the others waiting one
// exchange limit in all, and is lost. answer(s, tag) takes each answer,
// unpacked.
void exchange_with_every_slave(int kind, const char* why, const std::function<void(int, int)>& answer) {
  const int n = MPI_SLAVE_COUNT();
  std::vector<bool> waiting(static_cast<std::size_t>(n) + 1, false);
  for (int s = 1; s <= n; ++s) {
    if (!slave_alive(s)) continue;
    int st = 0;
    send_to(kind, s, st);
    if (st == DSA_SEND_FAILED) {
      slave_lost(s, why);
    } else {
      waiting[static_cast<std::size_t>(s)] = true;
    }
  }
  const double start = MPI_TIME();
  for (;;) {
    bool any = false;
    for (int s = 1; s <= n; ++s) {
      if (!waiting[static_cast<std::size_t>(s)]) continue;
      if (!slave_alive(s) || MPI_PEER_GONE(s) || MPI_TIME() - start > exchange_limit()) {
        waiting[static_cast<std::size_t>(s)] = false;
        slave_lost(s, why);
      }
      any = any || waiting[static_cast<std::size_t>(s)];
    }
    if (!any) return;
    bool came = false;
    for (int s = 1; s <= n; ++s) {
      if (!waiting[static_cast<std::size_t>(s)]) continue;
      int tag = 0, source = 0, st = 0;
      MPI_RECV_TEXT(tag, source, g_text, DSA_MSG_LENGTH, st, 0.0, s);
      if (st == MPI_RECV_TIMED_OUT) continue;
      came = true;
      waiting[static_cast<std::size_t>(s)] = false;
      if (st != 0) {
        slave_lost(s, why);
        continue;
      }
      PROCLIST[s].HEARD = MPI_TIME();
      int k = tag;
      DSA_MSG_UNPACK(k, g_text, st);
      answer(s, tag);
    }
    if (!came) WAIT_MILLISECONDS(1);
  }
}

}  // namespace

// A master exchange with one slave: its answer is awaited from that slave.
void DSA_MASTER_EXCHANGE(int kind, int rank, int& status) {
  status = 0;
  send_to(kind, rank, status);
  if (status == DSA_SEND_FAILED) return;
  status = 0;
  int tag = 0, source = 0;
  MPI_RECV_TEXT(tag, source, g_text, DSA_MSG_LENGTH, status, exchange_limit(), rank);
  if (status != 0) return;
  DSA_MSG_UNPACK(tag, g_text, status);
  if (PROCLIST_RANK_VALID(rank)) PROCLIST[rank].HEARD = MPI_TIME();
}

void DSA_MESSAGE_STEP(int a, int& status) {
  status = 0;
  // The slaves are looked at every watch interval, busy or not.
  static double last_watch = 0.0;
  if (MPI_TIME() - last_watch > kWatchSeconds) {
    last_watch = MPI_TIME();
    watch_slaves();
    check_done();
    if (DSA_TASKS_DONE_FLAG.load() && a == MSG_TASK) return;
  }
  int tag = 0, s = 0;
  MPI_RECV_TEXT(tag, s, g_text, DSA_MSG_LENGTH, status, kWatchSeconds);
  if (status == MPI_RECV_TIMED_OUT) {
    last_watch = MPI_TIME();
    watch_slaves();
    check_done();
    return;
  }
  if (status != 0) return;
  // A message from a rank that is no slave of this table, or from a slave
  // already counted lost, is dropped unanswered.
  if (!slave_alive(s)) return;
  PROCLIST[s].HEARD = MPI_TIME();
  int k = tag;
  DSA_MSG_UNPACK(k, g_text, status);
  if (status != 0) {
    log_line(rt::FMT("('Error(DSA): Unreadable message of kind ',I3,' from process ',I3)", {tag, s}));
    // Whatever the slave held is lost; it is answered as if it asked for work.
    k = MSG_READY;
    status = 0;
  }
  if (k == MSG_READY && a == MSG_TASK) k = MSG_TASK;
  int call_s = s, call_k = k, call_c = 0;
  DSA_METHOD_ON_MESSAGE_DISPATCH(DSA_CALL_MASTER_MESSAGE, call_s, call_k, call_c);
  send_to(a, s, status);
  if (status == DSA_SEND_FAILED) {
    status = 0;
    slave_lost(s, "it takes no message");
    check_done();
  } else if (a == MSG_TASK && TASK_MSG.TYPE == TASK_NO_MORE && s < static_cast<int>(g_released.size())) {
    g_released[static_cast<std::size_t>(s)] = true;
  }
}

void DSA_MASTER_START_HANDSHAKE(int& status) {
  status = 0;
  for (int s = 1; s < static_cast<int>(SM_MSGLOG.size()); ++s) SM_MSGLOG[s] = 0;
  const double start = MPI_TIME();
  for (;;) {
    bool all = true;
    for (int s = 1; s < static_cast<int>(SM_MSGLOG.size()); ++s) all = all && (!slave_alive(s) || SM_MSGLOG[s] != 0);
    if (all) return;
    DSA_MESSAGE_STEP(MSG_SAV_FILE, status);
    if (status == MPI_RECV_TIMED_OUT) status = 0;
    if (status != 0) return;
    // A slave that does not report within the time-out is lost.
    if (MPI_TIME() - start > exchange_limit()) {
      for (int s = 1; s < static_cast<int>(SM_MSGLOG.size()); ++s) {
        if (slave_alive(s) && SM_MSGLOG[s] == 0) slave_lost(s, "it did not report at the start of the run");
      }
    }
  }
}

void DSA_BUILD_PROCESS_LIST(int& status) {
  status = 0;
  const int n = MPI_SLAVE_COUNT();
  PROCLIST_ALLOC(n, status);
  if (status != 0) return;
  const std::string own = own_computer_name();
  COMPUTER_START(own);
  COMPUTER_NAME40 = own;
  g_starting = true;
  // The request carries the master's own name; each answer overwrites it.
  std::vector<std::string> names(static_cast<std::size_t>(n) + 1, "?");
  exchange_with_every_slave(MSG_NAME_REQUEST, "it did not tell its computer name", [&names, &own](int s, int tag) {
    if (tag != MSG_NAME) return;
    names[static_cast<std::size_t>(s)] = COMPUTER_NAME40.str();
    PROCLIST[s].PID = DSA_OWN_PID_RECEIVED;
    PROCLIST[s].LOCAL = COMPUTER_NAME40 == FText<40>(own);
  });
  for (int i = 1; i <= n; ++i) COMPUTER_ADD_SLAVE(names[static_cast<std::size_t>(i)]);
  g_starting = false;
  COMPUTER_RANGES();
  for (int k = 1; k <= NCOMPUTERS; ++k) {
    for (int s = COMPUTER[k].FIRST; s <= COMPUTER[k].LAST && s <= n; ++s) PROCLIST[s].COMPUTER = k;
  }
  DSA_PROCESS_LIST_REPORT();
}

void DSA_PROCESS_LIST_REPORT() {
  const std::string stars(77, '*');
  MSG_LINE(stars);
  MSG_LINE("*                       Dynamic Security Assessment - DSA                   *");
  MSG_LINE(stars);
  MSG_BLANK_LINE();
  // The date as day-month-year in 9 characters ("15-Dec-26") and the time
  // as hh:mm:ss, as the line's fields hold them.
  int v[8];
  rt::DATE_AND_TIME(v);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d-%s-%02d", v[2], kMonths[std::clamp(v[1], 1, 12) - 1], v[0] % 100);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", v[4], v[5], v[6]);
  MSG_FORMAT_LINE("('Launched on ',A9,' at',A8)", {std::string(date), std::string(time)});
  MSG_BLANK_LINE();
  MSG_FORMAT_LINE("('Number of computers: ',I2)", {NCOMPUTERS});
  MSG_BLANK_LINE();
  MSG_FORMAT_LINE("('Process Management: Master and ',I2,' Slave Processes')", {MPI_SLAVE_COUNT()});
  MSG_BLANK_LINE();
  MSG_LINE("Computer Identification: ");
  for (int k = 1; k <= NCOMPUTERS; ++k) {
    MSG_FORMAT_LINE("('Computer ',A20,' running ',I2,' Slave Process(es)')",
                    {COMPUTER[k].NAME.trimmed(), COMPUTER[k].COUNT});
  }
}

std::vector<int> DSA_END_RANKS(int slaves) {
  // Every slave rank, also those a process list that could not be built
  // does not hold; a slave the list counts lost gets nothing more.
  std::vector<int> ranks;
  for (int s = 1; s <= slaves; ++s) {
    if (PROCLIST_RANK_VALID(s) && !PROCLIST[s].ALIVE) continue;
    ranks.push_back(s);
  }
  return ranks;
}

void DSA_SEND_END_TO_SLAVES(int& status) {
  status = 0;
  for (const int s : DSA_END_RANKS(MPI_SLAVE_COUNT())) {
    int st = 0;
    send_to(MSG_END, s, st);
    if (st != 0) {
      status = st;
      slave_lost(s, "it did not take the end message");
    }
  }
}

int DSA_CLOCK_SECONDS() {
  const auto t = CLOCK_TIME_VALUES();
  return t[0] * 3600 + t[1] * 60 + t[2];
}

void DSA_ASSESSMENT_BANNER() {
  std::string stamp = DATE_TIME_STAMP().str();
  stamp.resize(24, ' ');
  log_line("  ");
  log_line(std::string(77, '-'));
  log_line("  ");
  log_line("Assessment Date and Time: " + stamp);
  MSG_BLANK_LINE();
}

void DSA_CASE_STATISTICS(bool as_read) {
  int gens = 0, swings = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (BUS_GET_TYPE(i) == 3) ++swings;
    if (GEN[i].LIST > 0) ++gens;
  }
  // The PV and swing buses outside their limits.
  std::array<int, 6> limits{};
  GEN_LIMIT_VIOLATION_COUNTS(limits);
  if (as_read) {
    MSG_BLANK_LINE();
    log_line(rt::FMT("('EMS Case Title: ',A120)", {CASE_TITLE_GET().str()}));
    log_line(" ");
    log_line(rt::FMT("('#Buses = ',I5,' #Generators = ',I5,' #Swings = ',I5)", {BUS_COUNT(), gens, swings}));
    log_line(rt::FMT("('#Loads = ',I5,' #Branches = ',I5,'   #Areas = ',I5 )",
                     {LOADUNIT_COUNT, BRANCH_COUNT, static_cast<int>(AREAS_WITH_BUSES)}));
  }
  log_line(" ");
  log_line(as_read ? "Case statistics for data generated by EMS:" : "Case statistics after power flow run:");
  log_line(" ");
  std::int32_t bands[6] = {0, 0, 0, 0, 0, 0};
  BUS_VOLTAGE_BAND_COUNTS(bands);
  log_line(" V<=0.5  0.5<V<=0.6  0.6<V<=0.8  1.2<=V<1.4  1.4<=V<1.5  1.5<=V ");
  log_line(rt::FMT("(1X,I6,4(4X,I6,2X),2X,I6)", {bands[0], bands[1], bands[2], bands[3], bands[4], bands[5]}));
  log_line(" Pg < Pmin   Pg > Pmax   Qg < Qmin   Qg > Qmax");
  log_line(rt::FMT("(1X,I9,3(3X,I9))", {limits[0], limits[1], limits[2], limits[3]}));
  log_line(" ");
}

void DSA_STAGE_FILES(int& status) {
  status = 0;
  // The newest matching file of the public folder, found without a shell.
  std::filesystem::path newest;
  FTP_NEWEST_SHARED_FILE(newest, status);
  if (status != 0) {
    log_line("Error(DSA): Unable to copy list of file names");
    return;
  }
  const std::string destination = FTP_LOCAL_NAME_GET();
  // Copied whole beside the destination, then renamed into its place.
  std::string why;
  if (!WORK_FILE_COPY(newest, destination, why)) {
    log_line("Error(DSA): Unable to copy " + newest.string());
    status = status::OPEN_ERROR;
    return;
  }
  FILE_KIND_REMEMBER(FILE_EXTENSION_CODE(destination).view(), destination);
}

namespace {

// The run is over for a slave once it has been told that no task is left: a
// slave still in its first wait when the last task ended asks for work later,
// and an unanswered request would leave it, and the next message the master
// sends it, waiting on each other. step answers one message; a slave that
// does not ask within the exchange limit is lost.
template <class Step>
void release_slaves_by(Step&& step) {
  const double start = MPI_TIME();
  auto waiting = [] {
    for (int s = 1; s < static_cast<int>(g_released.size()); ++s) {
      if (slave_alive(s) && !g_released[static_cast<std::size_t>(s)]) return true;
    }
    return false;
  };
  while (waiting()) {
    if (MPI_TIME() - start > exchange_limit()) {
      for (int s = 1; s < static_cast<int>(g_released.size()); ++s) {
        if (slave_alive(s) && !g_released[static_cast<std::size_t>(s)]) slave_lost(s, "it did not end its run");
      }
      return;
    }
    step();
  }
}

void release_slaves() {
  release_slaves_by([] {
    int st = 0;
    DSA_MESSAGE_STEP(MSG_TASK, st);
  });
}

// A run whose method did not start has told the slaves its method and
// dynamic data file, and each asks for work next: each is answered that
// there is none, or its request and the master's next message (the end of
// the session) would wait on each other for ever.
void release_slaves_without_tasks() {
  g_released.assign(PROCLIST.size(), false);
  release_slaves_by([] {
    int tag = 0, s = 0, status = 0;
    MPI_RECV_TEXT(tag, s, g_text, DSA_MSG_LENGTH, status, kWatchSeconds);
    if (status != 0 || !slave_alive(s) || s >= static_cast<int>(g_released.size())) return;
    PROCLIST[s].HEARD = MPI_TIME();
    TASK_MSG = TASK_STOP_TEMPLATE;
    int sent = 0;
    send_to(MSG_TASK, s, sent);
    if (sent != 0) slave_lost(s, "it takes no message");
    g_released[static_cast<std::size_t>(s)] = true;
  });
}

void tell_every_slave(int kind) {
  exchange_with_every_slave(kind, "it did not answer the start of the run", [](int, int) {});
}

// One assessment run (the master loop's steps for a request). False when the
// master loop must end (severe status in status).
bool master_run(int& status) {
  status = 0;
  const double started = MPI_TIME();
  std::intptr_t idle = 0;
  // A script that asked for the run holds the run slot already.
  const bool own_handle = RUN_THREAD_HANDLE.compare_exchange_strong(idle, 1);
  // The run items stay grey while it works, a cyclic run's too; the end of
  // the run gives them back.
  if (own_handle) ui::GUI_POST([] { MENU_GREY_FOR_RUN(); });
  DSA_TRACE("run_begin");
  DSA_LAST_RUN = DsaRunSummary{};
  DSA_METHOD_CODE_SET(DSA_COMMAND.load());
  DSA_ASSESSMENT_BANNER();
  // The run slot and the frame are given back however the run ends: after a
  // severe status the master loop ends, and a slot left taken would refuse
  // every later run of the session.
  auto release_run = [&] {
    DSA_TRACE("run_end");
    if (own_handle) {
      std::intptr_t mine = 1;
      RUN_THREAD_HANDLE.compare_exchange_strong(mine, 0);
    }
    if (DSA_REPORT_HOOKS.refresh) DSA_REPORT_HOOKS.refresh();
    // The frame ends the run as it ends any other: the case was read again,
    // so its drawing, bus list and tool bar follow it.
    ui::GUI_POST([] { FRAME_RUN_FINISHED(0, 0); });
  };
  // A severe status ends the loop without these steps.
  auto end_of_run = [&] {
    MSG_FORMAT_LINE("('Rank ',I3,': End of distributed processing')", {MPI_GET_RANK()});
    log_line(rt::FMT("('Total DPS Processing Time = ',F12.5,'s')", {MPI_TIME() - started}));
    int expected = DSA_COMMAND.load();
    if (expected > 0) DSA_COMMAND.compare_exchange_strong(expected, 0);
    DSA_COMMAND_NOTIFY();
    release_run();
  };
  int fetch = 0;
  if (DSA_FTP_FLAG.load()) {
    FTP_FETCH_CASE_FILES(fetch);
    if (fetch != 0) log_line("Error(FTP): FTP failed");
  } else if (DSA_COPY_FLAG.load()) {
    DSA_STAGE_FILES(fetch);
  }
  SE_CONVERT_ASK_SET(false);
  SE_CONVERT_FLAG_SET(DSA_CONVERT_FLAG.load());
  if (fetch != 0) {
    log_line("Error(DSA): Unable to load file");
    end_of_run();
    return true;
  }
  MSG_LINE("Reading basecase");
  bool network = false;
  int read = CASE_FILE_REOPEN_KIND("PFD", network, true);
  if (MSG_IS_SEVERE(read)) {
    status = read;
    release_run();
    return false;
  }
  // Any other status, a warning of a read that left records out included,
  // keeps the file for a look and skips the run.
  if (read != 0) {
    NETWORK_FILE_DATED_COPY();
    log_line("Error(DSA): Unable to read file");
    end_of_run();
    return true;
  }
  DSA_CASE_STATISTICS(true);
  DSA_TRACE("case_read");
  int pf = 0;
  PF_RUN_QUIET(pf);
  if (MSG_IS_SEVERE(pf)) {
    status = pf;
    release_run();
    return false;
  }
  if (pf != 0) {
    NETWORK_FILE_DATED_COPY();
    log_line("Error(DSA): Base case did not converge");
    end_of_run();
    return true;
  }
  DSA_CASE_STATISTICS(false);
  DSA_TRACE("base_solved");
  for (int kind : {MSG_METHOD, MSG_DYN_FILE}) tell_every_slave(kind);
  DSA_TRACE("slaves_told");
  int r = 0;
  DSA_METHOD_START(r);
  DSA_TRACE("method_started");
  if (r != 0) release_slaves_without_tasks();
  if (MSG_IS_SEVERE(r)) {
    status = r;
    release_run();
    return false;
  }
  if (r == 0) {
    DSA_LAST_RUN.ran = true;
    PROCLIST_RESET();
    g_released.assign(PROCLIST.size(), false);
    int st = 0;
    DSA_MASTER_START_HANDSHAKE(st);
    DSA_TRACE("handshake_done");
    RUN_HOLD_FLAG.store(L_FALSE);
    DSA_TASKS_DONE_FLAG = false;
    DSA_LAST_MESSAGE_TIME = MPI_TIME();
    check_done();
    while (!DSA_TASKS_DONE_FLAG.load()) {
      DSA_MESSAGE_STEP(MSG_TASK, st);
      if (st == MPI_RECV_TIMED_OUT) st = 0;
      TASK_PACE_UPDATE(MPI_TIME());
      if (st != 0) {
        log_line("Error(DPS): Master message exchange error");
        watch_slaves();
        check_done();
        st = 0;
      }
      DSA_LAST_MESSAGE_TIME = MPI_TIME();
      if (IS_TRUE(RUN_HOLD_FLAG.load())) {
        while (IS_TRUE(RUN_HOLD_FLAG.load()) && DSA_COMMAND.load() != -1) WAIT_MILLISECONDS(2000);
        // The hold was the master's silence, not the slaves'.
        for (int s = 1; s < static_cast<int>(PROCLIST.size()); ++s) PROCLIST[s].HEARD = MPI_TIME();
      }
    }
    DSA_TRACE("tasks_done");
    release_slaves();
    DSA_TRACE("slaves_released");
  } else {
    DSA_LAST_RUN.start_result = r;
    switch (r) {
      case 1: log_line("Error(DSA): Contingency list is corrupted"); break;
      case 2: log_line("Error(DSA): DSA data is invalid"); break;
      case 3: log_line("Error(DSA): Task list empty"); break;
      case 4: log_line("Error(DSA): Memory allocation failed"); break;
      case 5: log_line("Error(DSA) Contingency definition file not found."); break;
      case 6: log_line("Error(File): Base case not saved"); break;
      default: break;
    }
  }
  if (IS_TRUE(RUN_STOP_FLAG.load())) {
    MSG_BLANK_LINE();
    MSG_LINE("User requested termination");
    MSG_BLANK_LINE();
    DSA_CYCLIC_FLAG = false;
    RUN_STOP_FLAG.store(L_FALSE);
  }
  // A run is reported complete only when every task brought its result: a
  // task that failed, or that no process ever finished, is named here.
  if (DSA_LAST_RUN.ran && DSA_LAST_RUN.finished < DSA_LAST_RUN.tasks)
    log_line(rt::FMT("('Error(DSA): The assessment is incomplete:',I6,' of',I6,' tasks brought no result')",
                     {DSA_LAST_RUN.tasks - DSA_LAST_RUN.finished, DSA_LAST_RUN.tasks}));
  int e = r;
  DSA_METHOD_END(e);
  if (MSG_IS_SEVERE(e)) {
    status = e;
    release_run();
    return false;
  }
  end_of_run();
  return true;
}

}  // namespace

void DSA_MASTER_LOOP(int& status) {
  status = 0;
  int cyclic_method = 0;
  int cyclic_start = 0;
  for (;;) {
    for (;;) {
      const int request = DSA_COMMAND.load();
      if (request == -1) return;
      if (request >= 1 && request <= 5) break;
      // A request, the end, the cycle and Stop are looked at after every
      // 500 ms of the process's processor time.
      WAIT_MILLISECONDS(500);
      // Stop while idle ends a cycle; without a cycle the flag belongs to
      // whatever else runs.
      if (DSA_CYCLIC_FLAG.load() && IS_TRUE(RUN_STOP_FLAG.load())) {
        RUN_STOP_FLAG.store(L_FALSE);
        DSA_CYCLIC_FLAG = false;
      }
      if (DSA_CYCLIC_FLAG.load() && DSA_COMMAND.load() == 0 && cyclic_method != 0) {
        int now = DSA_CLOCK_SECONDS();
        if (now < cyclic_start) now += 86400;
        if (now - cyclic_start >= DSA_REFRESH_INTERVAL.load()) {
          int expected = 0;
          DSA_COMMAND.compare_exchange_strong(expected, cyclic_method);
        }
      }
    }
    if (DSA_CYCLIC_FLAG.load()) {
      cyclic_method = DSA_COMMAND.load();
      cyclic_start = DSA_CLOCK_SECONDS();
    } else {
      cyclic_method = 0;
    }
    if (!master_run(status)) return;
  }
}

// ------------------------------------------------------------ slave side

namespace {

// A receive from the master that keeps an eye on it: a master on this
// computer whose process has ended will send nothing more, and during a run
// a master that leaves a message unanswered for longer than the task
// time-out (stopped, or gone elsewhere) will not answer it.
bool master_gone() {
  // Until the master has told where it runs, only the start-up limit gives
  // it up: the launcher may end every guardian before the master's first word.
  if (g_master_pid <= 0) return false;
  const bool here = g_master_name == COMPUTER_NAME40;
  // A master elsewhere cannot be seen once the launcher is gone.
  return here ? process_gone(g_master_pid) : LAUNCHER_GONE();
}

void receive_from_master(int& tag, int& status) {
  const double start = MPI_TIME();
  double stopped_since = -1.0;
  auto give_up = [&status](const std::string& why) {
    log_line(why);
    g_master_gone = true;
    status = DSA_RECV_FAILED;
  };
  for (;;) {
    int source = 0;
    MPI_RECV_TEXT(tag, source, g_text, DSA_MSG_LENGTH, status, 1.0, 0);
    if (status != MPI_RECV_TIMED_OUT) return;
    if (master_gone()) {
      give_up("Error(DSA): The master process has ended");
      return;
    }
    // The master asks every slave for its name as soon as the library has
    // started.
    if (g_master_pid == 0 && MPI_TIME() - start > 10.0) {
      give_up("Error(DSA): No word from the master process at start-up");
      return;
    }
    // Between runs the master may be silent for as long as its script
    // runs, but not stopped for good: a master seen stopped for as long as
    // it may leave an exchange unanswered is given up on, as the master
    // gives up on a slave silent for the task time-out.
    const bool here = g_master_pid > 0 && g_master_name == COMPUTER_NAME40;
    if (here && PROCESS_STOPPED(g_master_pid)) {
      if (stopped_since < 0.0) stopped_since = MPI_TIME();
      if (MPI_TIME() - stopped_since > exchange_limit()) {
        give_up("Error(DSA): The master process has been stopped");
        ::kill(static_cast<pid_t>(g_master_pid), SIGKILL);
        return;
      }
    } else {
      stopped_since = -1.0;
    }
    // The master answers every message at once, but for the start of a run,
    // when it may wait for a silent slave up to its exchange limit.
    const double limit = 2.0 * exchange_limit();
    if (DSA_COMMAND.load() > 0 && MPI_TIME() - start > limit) {
      give_up(rt::FMT("('Error(DSA): The master process has not answered for ',I6,' s')",
                      {static_cast<int>(MPI_TIME() - start)}));
      // A master stopped cannot go on, nor let the run end: it is ended.
      if (here && PROCESS_STOPPED(g_master_pid)) ::kill(static_cast<pid_t>(g_master_pid), SIGKILL);
      return;
    }
  }
}

// A slave's send to the master: given up when the master is gone or does
// not take it within the task time-out.
void send_to_master(int kind, int& status) {
  MPI_SEND_TEXT(kind, 0, g_text, used_length(), status, exchange_limit());
  if (status != 0 && !g_master_gone) {
    log_line("Error(DSA): The master process takes no message");
    g_master_gone = true;
  }
}

}  // namespace

void DSA_SLAVE_RECEIVE_STEP(int& status) {
  status = 0;
  int tag = 0;
  receive_from_master(tag, status);
  if (status != 0) return;
  g_last_kind = tag;
  int kind = tag;
  DSA_MSG_UNPACK(kind, g_text, status);
  if (tag == MSG_NAME_REQUEST && status == 0) {
    // The request carries the master's computer and process id.
    g_master_name = std::string_view(g_text).substr(0, 40);
    g_master_pid = DSA_OWN_PID_RECEIVED;
    MPI_MASTER_PROCESS_SET(g_master_name == COMPUTER_NAME40 ? g_master_pid : 0);
  }
  if (kind == MSG_END) return;
  if (status != 0) {
    // The master waits for an answer: it gets the slave's readiness.
    log_line(rt::FMT("('Error(DPS): Unreadable message of kind ',I3,' from the master')", {tag}));
    status = 0;
    kind = MSG_READY;
  }
  int length = 0;
  DSA_MSG_PACK(kind, g_text, length, status);
  int sent = 0;
  send_to_master(kind, sent);
  if (sent != 0) status = sent;
}

void DSA_SLAVE_EXCHANGE(int& kind, int& status) {
  status = 0;
  int length = 0;
  int packed = 0;
  DSA_MSG_PACK(kind, g_text, length, packed);
  send_to_master(kind, status);
  if (status != 0) return;
  int tag = 0;
  receive_from_master(tag, status);
  if (status != 0) return;
  g_last_kind = tag;
  kind = tag;
  int unpacked = 0;
  DSA_MSG_UNPACK(kind, g_text, unpacked);
}

void DSA_RUN_ONE_TASK(int& k, int& status) {
  status = 0;
  DSA_TASKS_DONE_FLAG = false;
  const int ctg = TASK_MSG.CTG;
  const int type = TASK_MSG.TYPE;
  const int r = MPI_GET_RANK();
  auto run_analysis = [&](const std::function<void()>& analysis) {
    DSA_SLAVE_READY = 0;
    // Nothing of an earlier task may travel with this one.
    DSA_MSGBUF_CLEAR();
    DSA_RESULT_READY = false;
    try {
      analysis();
    } catch (const std::exception& e) {
      log_line(std::string("Error(DPS): Task ended by an exception: ") + e.what());
      DSA_RESULT_READY = false;
    } catch (...) {
      log_line("Error(DPS): Task ended by an exception");
      DSA_RESULT_READY = false;
    }
    DSA_SLAVE_READY = 1;
    if (DSA_RESULT_READY) {
      k = MSG_FINISHED;
    } else {
      // No result: the slave asks for work while it holds the task, which
      // tells the master that the task failed.
      log_line(rt::FMT("('Error(DPS): Rank ',I3,': Task for contingency ',I5,' failed, status ',I6)",
                       {r, ctg, status}));
      k = MSG_READY;
    }
    status = 0;
  };
  switch (type) {
    case TASK_WAIT:
      TDS_WORKER_CASE_READY = false;
      DSA_TDS_CASE_FLAG = false;
      MSG_FORMAT_LINE("('Rank ',I3,': Waiting for Task from Master.')", {r});
      k = MSG_READY;
      WAIT_MILLISECONDS(50);
      break;
    case TASK_PF_LOADED:
      MSG_FORMAT_LINE("('Rank ',I3,': Running Power Flow')", {r});
      run_analysis([&] {
        PF_RUN_LOADED_CASE(status);
        if (MSG_IS_ERROR(status)) return;
        int a = status, b = 1, c = 0;
        DSA_METHOD_ON_MESSAGE_DISPATCH(DSA_CALL_SLAVE_RESULT, a, b, c);
      });
      MSG_LINE("Finished Power Flow");
      break;
    case TASK_PF_CTG:
      MSG_FORMAT_LINE("('Rank ',I3,': Running Power FlowContingency')", {r});
      run_analysis([&] {
        PF_RUN_SAVED_CASE(ctg, status);
        // A contingency that does not solve is a result; a case that cannot
        // be read is none (nor a contingency not in it: nothing is packed).
        if (MSG_IS_ERROR(status)) return;
        int a = status, b = 0, c = ctg;
        DSA_METHOD_ON_MESSAGE_DISPATCH(DSA_CALL_SLAVE_RESULT, a, b, c);
      });
      MSG_FORMAT_LINE("('Rank ',I3,': Finished Power Flow Contingency #',I3)", {r, ctg});
      break;
    case TASK_TDS_CTG:
      MSG_FORMAT_LINE("('Rank ',I3,': Running Time Simulation Ctg No.',I3)", {r, ctg});
      run_analysis([&] {
        // The time-domain task hands its result to the method itself.
        TDS_RUN_DSA(ctg, status);
        if (status == status::DATA_ERROR) MSG_LINE("Error(TDS): Load data is not ok. It must be corrected and reloaded");
      });
      MSG_FORMAT_LINE("('Rank ',I3,': Finished Time Simulation Ctg No.',I3)", {r, ctg});
      break;
    default:
      if (DSA_TASK_RUNNER_REGISTERED(type)) {
        run_analysis([&] { DSA_TASK_RUNNER_RUN(type, ctg, status); });
        if (type == TASK_CPF_CTG)
          MSG_FORMAT_LINE("('Rank ',I3,': Finished Continuation Ctg No.',I3)", {r, ctg});
        else if (type == TASK_CPF_SAVED)
          MSG_FORMAT_LINE("('Rank ',I3,': Finished Continuation with Ctg No.',I3)", {r, ctg});
        else if (type == TASK_CPF_TDS)
          MSG_FORMAT_LINE("('Rank ',I3,': Finished Continuation Method w/ TDS Ctg No.',I3)", {r, ctg});
      } else {
        MSG_FORMAT_LINE("('Error(DPS): Rank ',I3,': Unknown Task Type!')", {r});
      }
      break;
  }
  DSA_SLAVE_READY = 1;
}

void DSA_SLAVE_LOOP(int& status) {
  DSA_COMMAND = 0;
  status = 0;
  for (;;) {
    // Waiting for a run.
    DSA_SLAVE_RECEIVE_STEP(status);
    if (status == DSA_SEND_FAILED) {
      log_line("Error(DPS): Slave pack/unpack error");
      return;
    }
    if (status == DSA_RECV_FAILED) {
      log_line("Error(DPS): Slave MSM Message exchange error");
      return;
    }
    const int command = DSA_COMMAND.load();
    if (command < 0) return;
    if (command == 0) continue;
    DSA_METHOD_CODE = command;
    DSA_TRACE("method_received");
    // The run's case file message says whether the case held still serves.
    DSA_CASE_NEW_RUN();
    // The master tells every slave the method, then every slave the dynamic
    // data file, each answered before the next: the slave speaks first only
    // once both have come (a slave that sent meanwhile would meet the
    // master's send, and neither long text would be taken).
    while (g_last_kind != MSG_DYN_FILE && DSA_COMMAND.load() > 0) {
      DSA_SLAVE_RECEIVE_STEP(status);
      if (status != 0) {
        log_line("Error(DPS): Slave MSM Message exchange error");
        return;
      }
    }
    if (DSA_COMMAND.load() < 0) return;
    int k = MSG_READY;
    int untasked = 0;
    while (DSA_COMMAND.load() > 0) {
      DSA_SLAVE_EXCHANGE(k, status);
      if (status == DSA_SEND_FAILED || status == DSA_RECV_FAILED) {
        log_line(status == DSA_SEND_FAILED ? "Error(DPS): Slave pack/unpack error"
                                           : "Error(DPS): Slave MSM Message exchange error");
        return;
      }
      if (DSA_COMMAND.load() < 0) return;
      if (TASK_MSG.TYPE == TASK_NO_MORE) {
        DSA_TRACE("no_more_tasks");
        DSA_COMMAND = 0;
        break;
      }
      // Only a task message carries a task: after any other answer (the
      // case file's name at the start of the run) the slave asks for work
      // at once, and only pauses while the answers keep carrying none.
      if (g_last_kind != MSG_TASK) {
        k = MSG_READY;
        if (++untasked > 1) WAIT_MILLISECONDS(1);
        continue;
      }
      untasked = 0;
      DSA_TRACE("task_begin");
      DSA_RUN_ONE_TASK(k, status);
      DSA_TRACE("task_end");
      status = 0;
    }
  }
}

void DSA_REPORT_HOOKS_INSTALL() {
  // A run shows its group's table at its start: it waits while the window
  // builds it, so the case tables hold still meanwhile.
  DSA_REPORT_HOOKS.select_root = [](int group) {
    ui::GUI_CALL([group] {
      const threads::RunWaitsForGui waits;
      REPTAB_SELECT_ROOT(group);
    });
  };
  // The report window rebuilds what it shows: tables it could not read while
  // the run owned the case come back once the run has ended.
  DSA_REPORT_HOOKS.refresh = [] {
    ui::GUI_POST([] {
      MENU_STATES_BY_DATA();
      ui::MDI_REFRESH_ALL("LVClass");
    });
  };
}

void DSA_PROCESS_MAIN(int& status) {
  status = 0;
  TASK_TEMPLATES_INIT();
  DSA_MSGBUF_CLEAR();
  DSA_REFRESH_INTERVAL = 10000;
  DSA_METHOD_CHOICE = 0;
  DSA_CYCLIC_FLAG = false;
  DSA_FTP_FLAG = false;
  DSA_TDS_CASE_FLAG = false;
  DSA_OWN_PID = static_cast<long>(::getpid());
  DSA_OWN_RANK = MPI_GET_RANK();
  g_lost = 0;
  g_text.assign(DSA_MSG_LENGTH, ' ');
  DSA_METHODS_INSTALL();
  // A running search sends its points and takes the master's answer; the
  // task it runs stays its own whatever record the answer carries.
  DSA_PROCESS_MODE_CHECK = [](bool& stop, int& status) {
    const TASK_RECORD mine = TASK_MSG;
    int kind = MSG_PARTIAL;
    DSA_SLAVE_EXCHANGE(kind, status);
    stop = status != 0 || DSA_COMMAND.load() < 0 || (kind == MSG_TASK && TASK_MSG.STATE == TASK_STOP_MARK);
    TASK_MSG = mine;
    if (status == DSA_SEND_FAILED || status == DSA_RECV_FAILED) status = 0;
  };
  // The folder the case files travel through, the same on every computer.
  if (const char* folder = std::getenv("KELVORA_DSA_FOLDER")) DSA_SHARED_FOLDER = folder;
  {
    std::string refusal;
    DSA_TASK_TIMEOUT = static_cast<int>(settings::ENVIRONMENT_NUMBER(
        "KELVORA_DSA_TIMEOUT", {1, 2147483647, true, "seconds"}, DSA_TASK_TIMEOUT.load(), refusal));
    if (!refusal.empty()) PROCESS_LOG_MESSAGE("Warning(DSA): " + refusal);
  }
  // A wait on a peer ends at once when that peer is certainly gone.
  MPI_PEER_GONE = [](int rank) {
    if (!MPI_IS_MASTER()) return rank == 0 && master_gone();
    if (!PROCLIST_RANK_VALID(rank)) return false;
    // A slave that has not told where it runs may be here and outlive the
    // launcher: only the exchange's limit gives it up.
    if (PROCLIST[rank].PID <= 0) return false;
    // A slave elsewhere ends with its launcher; one here outlives it.
    if (!PROCLIST[rank].LOCAL) return LAUNCHER_GONE();
    return process_gone(PROCLIST[rank].PID);
  };
  DSA_REPORT_HOOKS_INSTALL();
  if (MPI_IS_MASTER()) {
    DSA_BUILD_PROCESS_LIST(status);
    if (MSG_IS_SEVERE(status)) {
      log_line("Severe(DSA): Memory management error");
    } else if (status != 0) {
      log_line("Error(DSA): Master process aborted");
    } else {
      DSA_MASTER_LOOP(status);
      if (MSG_IS_SEVERE(status)) {
        log_line("Severe(DSA): Memory management error");
      } else if (status != 0) {
        log_line("Error(DSA): Master process aborted");
      }
    }
    int end = 0;
    const bool launcher_gone = LAUNCHER_GONE();
    if (launcher_gone) {
      log_line("Error(DSA): The launcher ended the run before the master's job ended");
      watch_slaves();
    }
    DSA_SEND_END_TO_SLAVES(end);
    DSA_TRACE("end_sent");
    // The slaves are given two seconds to take the end before the shutdown.
    WAIT_MILLISECONDS(2000);
    DSA_STAGED_FILES_REMOVE();
    DSA_COMMAND = -1;
    // The library's shutdown waits for every slave: one that is stopped is
    // as good as lost.
    for (int s = 1; s < static_cast<int>(PROCLIST.size()); ++s) {
      if (PROCLIST[s].ALIVE && PROCLIST[s].LOCAL && PROCESS_STOPPED(PROCLIST[s].PID)) slave_lost(s, "it is stopped");
    }
    if (launcher_gone && g_lost == 0) MPI_ABORT_ALL(1);
    if (g_lost > 0) {
      // A lost slave cannot take part in the library's shutdown: end every
      // process of the run through the launcher rather than wait for it.
      log_line(rt::FMT("('Error(DSA): ',I3,' slave process(es) lost; ending every process of the run')", {g_lost}));
      MPI_ABORT_ALL(1);
    }
    DSA_TRACE("finalize_begin");
    MPI_STOP();
    DSA_TRACE("finalize_done");
    END_STOPPED_PEERS_AFTER_SHUTDOWN();
    return;
  }
  MSG_DETAIL_FLAG.store(L_FALSE);
  int prm = 0;
  PRM_FILE_READ(prm);
  if (prm > 8999) {
    log_line("Severe(DSA): Memory management error");
  } else {
    if (prm != 0) log_line("Error(DSA): Corrupted file Kelvora.prm");
    std::string refusal;
    TDS_UNATTENDED_BUDGET_SET(refusal);
    if (!refusal.empty()) log_line("Warning(TDS): " + refusal);
    DSA_SLAVE_READY = 1;
    TASK_MSG_RESET(MPI_GET_RANK());
    MSG_FORMAT_LINE("('Slave rank #: ',I3)", {MPI_GET_RANK()});
    COMPUTER_NAME40 = own_computer_name();
    status = 0;
    DSA_SLAVE_RECEIVE_STEP(status);
    if (status == DSA_RECV_FAILED) log_line("Error(DPS): Slave MSM Message exchange error");
    if (status != 0) {
      log_line("Error(DSA): Slave process aborted");
    } else {
      DSA_SLAVE_LOOP(status);
      if (MSG_IS_SEVERE(status)) {
        log_line("Severe(DSA): Memory management error");
      } else if (status != 0) {
        log_line("Error(DSA): Slave process aborted");
      }
    }
  }
  // Without its master the library cannot shut down in order.
  if (g_master_gone) MPI_ABORT_ALL(1);
  DSA_TRACE("finalize_begin");
  MPI_STOP();
  DSA_TRACE("finalize_done");
  END_STOPPED_PEERS_AFTER_SHUTDOWN();
  DSA_COMMAND = -1;
}

}  // namespace kelvora
