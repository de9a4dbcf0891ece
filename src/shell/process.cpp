// Start-up and process roles.

#include "shell/process.h"

#include <dlfcn.h>
#include <mpi.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/messages.h"
#include "core/msg_table.h"
#include "assessment/dsa_tasks.h"
#include "core/run_flags.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "platform/threads/threads.h"
#include "services/dispatch/dsa_hooks.h"
#include "services/dispatch/tds_run.h"
#include "steady/pfest.h"

namespace kelvora {

FText<256> APP_DIRECTORY;
FText<256> HELP_FILE_PATH;
FText<256> COMMAND_LINE_FILE;
bool COMMAND_LINE_FILE_GIVEN = false;

namespace {

std::atomic<int> g_rank{0};
std::atomic<int> g_count{1};
std::atomic<int> g_slaves{0};
std::atomic<bool> g_mpi_up{false};
std::thread g_mpi_thread;

// The start-up waits for the message-passing thread's MPI status, and the
// master's loop for the end of the work, on these rather than by polling.
std::mutex g_event_mutex;
std::condition_variable g_event;
bool g_mpi_known = false;

void signal_event(bool mpi_known) {
  {
    std::lock_guard<std::mutex> lock(g_event_mutex);
    if (mpi_known) g_mpi_known = true;
  }
  g_event.notify_all();
}

// The MPI library is loaded only by a process that a launcher started: a
// lone process (every batch start, every test) never needs it, and loading
// it with its transports was most of what remained of a start of the program.
struct MpiRoutines {
  decltype(&MPI_Initialized) initialized;
  decltype(&MPI_Finalized) finalized;
  decltype(&MPI_Init_thread) init_thread;
  decltype(&MPI_Finalize) finalize;
  decltype(&MPI_Comm_size) comm_size;
  decltype(&MPI_Comm_rank) comm_rank;
  decltype(&MPI_Send) send;
  decltype(&MPI_Iprobe) iprobe;
  decltype(&MPI_Recv) recv;
  decltype(&MPI_Isend) isend;
  decltype(&MPI_Test) test;
  decltype(&MPI_Cancel) cancel;
  decltype(&MPI_Request_free) request_free;
  decltype(&MPI_Wtime) wtime;
  decltype(&MPI_Abort) abort;
  decltype(&MPI_Bcast) bcast;
  decltype(&MPI_Comm_set_errhandler) set_errhandler;
  decltype(&MPI_Get_count) get_count;
};

// The library the build found first, then the usual names of MPICH and Open MPI.
constexpr const char* kMpiLibraries[] = {
#if defined(KELVORA_MPI_LIBRARY)
    KELVORA_MPI_LIBRARY,
#endif
    "libmpich.so.12", "libmpi.so.40"};

std::atomic<bool> g_mpi_loaded{false};

template <class F>
bool find_routine(void* library, const char* name, F& routine) {
  routine = reinterpret_cast<F>(::dlsym(library, name));
  return routine != nullptr;
}

const MpiRoutines* load_mpi() {
  void* library = nullptr;
  for (const char* name : kMpiLibraries) {
    if (*name == '\0') continue;
    // Global: the library's own transports resolve its symbols when it loads them.
    library = ::dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (library != nullptr) break;
  }
  if (library == nullptr) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "Error(DSA): the MPI library could not be loaded: %s\n", why != nullptr ? why : "");
    return nullptr;
  }
  static MpiRoutines r{};
  const bool all = find_routine(library, "MPI_Initialized", r.initialized) &&
                   find_routine(library, "MPI_Finalized", r.finalized) &&
                   find_routine(library, "MPI_Init_thread", r.init_thread) &&
                   find_routine(library, "MPI_Finalize", r.finalize) &&
                   find_routine(library, "MPI_Comm_size", r.comm_size) &&
                   find_routine(library, "MPI_Comm_rank", r.comm_rank) && find_routine(library, "MPI_Send", r.send) &&
                   find_routine(library, "MPI_Iprobe", r.iprobe) && find_routine(library, "MPI_Recv", r.recv) &&
                   find_routine(library, "MPI_Isend", r.isend) && find_routine(library, "MPI_Test", r.test) &&
                   find_routine(library, "MPI_Cancel", r.cancel) &&
                   find_routine(library, "MPI_Request_free", r.request_free) &&
                   find_routine(library, "MPI_Wtime", r.wtime) && find_routine(library, "MPI_Abort", r.abort) &&
                   find_routine(library, "MPI_Bcast", r.bcast) &&
                   find_routine(library, "MPI_Comm_set_errhandler", r.set_errhandler) &&
                   find_routine(library, "MPI_Get_count", r.get_count);
  if (!all) {
    std::fprintf(stderr, "Error(DSA): the MPI library lacks a routine this program calls\n");
    return nullptr;
  }
  g_mpi_loaded = true;
  return &r;
}

// The routines, loaded on the first call; nullptr when there is no usable library.
const MpiRoutines* mpi() {
  static const MpiRoutines* const routines = load_mpi();
  return routines;
}

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

#if defined(MPICH_VERSION)
constexpr const char* kOwnMpi = "MPICH";
#elif defined(OPEN_MPI)
constexpr const char* kOwnMpi = "Open MPI";
#else
constexpr const char* kOwnMpi = "the MPI it was built with";
#endif

#if defined(KELVORA_MPIEXEC)
constexpr const char* kOwnLauncher = KELVORA_MPIEXEC;
#else
constexpr const char* kOwnLauncher = "mpiexec";
#endif

}  // namespace

// ---------------------------------------------------------------- launcher

LAUNCHER_KIND LAUNCHER_OF_THIS_PROCESS() {
  // Open MPI's launcher sets OMPI_* (and PMIX_*); the Hydra launcher of
  // MPICH sets PMI_* (PMIX_* under a PMIx-enabled resource manager).
  const bool ompi = env_set("OMPI_COMM_WORLD_SIZE") || env_set("OMPI_COMM_WORLD_RANK");
  const bool pmi = env_set("PMI_RANK") || env_set("PMI_SIZE") || env_set("PMI_FD") || env_set("PMI_PORT") ||
                   env_set("HYDRA_CONTROL_FD") || env_set("HYDI_CONTROL_FD");
  const bool pmix = env_set("PMIX_RANK") || env_set("PMIX_NAMESPACE");
#if defined(OPEN_MPI)
  if (ompi || pmix) return LAUNCHER_KIND::OWN;
  if (pmi) return LAUNCHER_KIND::FOREIGN;
#else
  if (ompi) return LAUNCHER_KIND::FOREIGN;
  if (pmi || pmix) return LAUNCHER_KIND::OWN;
#endif
  return LAUNCHER_KIND::NONE;
}

std::string LAUNCHER_FOREIGN_MESSAGE() {
  return std::string("Error(DSA): Started by the launcher of another MPI; this program uses ") + kOwnMpi +
         ". Start it with " + kOwnLauncher + " -n N, or without a launcher as one process.";
}

// ---------------------------------------------------------------- MPI layer

void MPI_START(int& status) {
  status = 0;
  const MpiRoutines* m = mpi();
  if (m == nullptr) {
    status = 1;
    g_rank = 0;
    g_count = 1;
    g_slaves = 0;
    return;
  }
  int initialised = 0;
  int finalised = 0;
  m->initialized(&initialised);
  m->finalized(&finalised);
  if (finalised != 0) {
    // MPI starts once per process; a second start-up runs as one process.
    status = 1;
    g_rank = 0;
    g_count = 1;
    g_slaves = 0;
    return;
  }
  if (initialised == 0) {
    int provided = 0;
    // The thread that initialises is the one that talks; the others never call MPI.
    if (m->init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
      status = 1;
      g_rank = 0;
      g_count = 1;
      g_slaves = 0;
      return;
    }
  }
  g_mpi_up = true;
  // A failed call comes back as a status: a lost peer must not end this process.
  m->set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  int size = 0;
  if (m->comm_size(MPI_COMM_WORLD, &size) != MPI_SUCCESS || size < 1) {
    status = 2;
    g_count = 1;
    g_slaves = 0;
    return;
  }
  g_count = size;
  g_slaves = size - 1;
  int rank = 0;
  if (m->comm_rank(MPI_COMM_WORLD, &rank) != MPI_SUCCESS || rank < 0) {
    status = 3;
    g_rank = 0;
    return;
  }
  g_rank = rank;
}

void MPI_STOP() {
  // A process that never loaded the library has no MPI to end.
  if (g_mpi_loaded.load()) {
    const MpiRoutines* m = mpi();
    int initialised = 0;
    int finalised = 0;
    m->initialized(&initialised);
    m->finalized(&finalised);
    if (initialised != 0 && finalised == 0) m->finalize();
  }
  g_mpi_up = false;
}

int MPI_GET_RANK() { return g_rank.load(); }
bool MPI_IS_MASTER() { return g_rank.load() == 0; }
int MPI_PROCESS_COUNT() { return g_count.load(); }
int MPI_SLAVE_COUNT() { return g_slaves.load(); }

// ---------------------------------------------------------------- process log

std::string PROCESS_LOG_NAME(int rank) {
  if (rank <= 0) return "master.log";
  if (rank == 1) return "slave.log";
  return "slave" + std::to_string(rank) + ".log";
}

void LOG_FILE_OPEN(std::string_view name) {
  const FText<256> field = name;
  std::string file = field.trimmed();
  const std::size_t first = file.find_first_not_of(' ');
  if (first == std::string::npos) return;
  file = file.substr(first);
  if (rt::FILE_IS_OPEN(file)) return;
  rt::UNIT_OPEN(PROCESS_LOG_UNIT, file, rt::OpenMode::APPEND);
}

void PROCESS_LOG_MESSAGE(std::string_view text) {
  // 24-character stamp as "dd-Mon-yy hh:mm:ss" padded to 24.
  std::string stamp = rt::DATE_TEXT() + " " + rt::TIME_TEXT();
  stamp.resize(24, ' ');
  std::string line = stamp + std::string(text);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (rt::UNIT_IS_OPEN(PROCESS_LOG_UNIT)) {
    rt::UNIT_WRITE_LINE(PROCESS_LOG_UNIT, line);
    rt::UNIT_FLUSH(PROCESS_LOG_UNIT);
  }
  MSG_LINE(text);
}

// ---------------------------------------------------------------- roles

bool DSA_STATE_NOT_ENDED() { return DSA_COMMAND.load() != -1; }

void DSA_COMMAND_SET(int value) {
  DSA_COMMAND.store(value);
  DSA_COMMAND_NOTIFY();
  signal_event(false);
}

int DSA_PROCESS_MODE_GET() { return DSA_COMMAND.load(); }

bool DSA_WAIT_END_SIGNAL(int milliseconds) {
  std::unique_lock<std::mutex> lock(g_event_mutex);
  return g_event.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return DSA_COMMAND.load() == -1; });
}

// ---------------------------------------------------------------- text messages

namespace {

// Waits sleep: a short one first, so that an answer that comes at once is
// taken at once, then longer ones up to 1 ms. A slave between runs looks a
// thousand times a second, a small share of a core, and takes the first
// message of a run within a millisecond.
void poll_pause(int& rounds) {
  ++rounds;
  if (rounds < 20) {
    std::this_thread::yield();
  } else if (rounds < 200) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(1000));
  }
}

}  // namespace

double MPI_TIME() {
  const MpiRoutines* m = g_mpi_loaded.load() ? mpi() : nullptr;
  if (m != nullptr) return m->wtime();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void MPI_SEND_TEXT(int tag, int dest, const std::string& text, int count, int& status, double limit_seconds) {
  status = 0;
  const MpiRoutines* m = g_mpi_up.load() ? mpi() : nullptr;
  if (m == nullptr || count < 0 || count > static_cast<int>(text.size())) {
    status = 1;
    return;
  }
  MPI_Request request = MPI_REQUEST_NULL;
  if (m->isend(text.data(), count, MPI_CHAR, dest, tag, MPI_COMM_WORLD, &request) != MPI_SUCCESS) {
    status = 1;
    return;
  }
  const double start = MPI_TIME();
  int rounds = 0;
  for (;;) {
    int done = 0;
    if (m->test(&request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) {
      status = 1;
      return;
    }
    if (done != 0) return;
    if (limit_seconds > 0.0 && MPI_TIME() - start > limit_seconds) {
      // The receiver does not take it (stopped, or gone): give the send up.
      m->cancel(&request);
      m->request_free(&request);
      status = 1;
      return;
    }
    poll_pause(rounds);
  }
}

void MPI_RECV_TEXT(int& tag, int& source, std::string& text, int count, int& status, double limit_seconds,
                   int from) {
  status = 0;
  const MpiRoutines* m = g_mpi_up.load() ? mpi() : nullptr;
  if (m == nullptr || count < 1) {
    status = 2;
    return;
  }
  const int want = from >= 0 ? from : MPI_ANY_SOURCE;
  const double start = MPI_TIME();
  int rounds = 0;
  MPI_Status st;
  for (;;) {
    int arrived = 0;
    if (m->iprobe(want, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &st) != MPI_SUCCESS) {
      status = 2;
      return;
    }
    if (arrived != 0) break;
    if (limit_seconds >= 0.0 && MPI_TIME() - start > limit_seconds) {
      status = MPI_RECV_TIMED_OUT;
      return;
    }
    poll_pause(rounds);
  }
  int size = 0;
  m->get_count(&st, MPI_CHAR, &size);
  // A message longer than the text is taken whole into scratch and refused.
  std::string buffer(static_cast<std::size_t>(std::max(size, count)), ' ');
  MPI_Status got;
  if (m->recv(buffer.data(), static_cast<int>(buffer.size()), MPI_CHAR, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD,
              &got) != MPI_SUCCESS) {
    status = 2;
    return;
  }
  tag = got.MPI_TAG;
  source = got.MPI_SOURCE;
  if (size > count) {
    status = 2;
    return;
  }
  buffer.resize(static_cast<std::size_t>(count), ' ');
  text = std::move(buffer);
}

void MPI_BCAST_CHARACTER(std::string& text, int count, int& status) {
  status = 0;
  const MpiRoutines* m = g_mpi_up.load() ? mpi() : nullptr;
  if (m == nullptr || count < 0) {
    status = 1;
    return;
  }
  if (static_cast<int>(text.size()) < count) text.resize(static_cast<std::size_t>(count), ' ');
  if (m->bcast(text.data(), count, MPI_CHAR, 0, MPI_COMM_WORLD) != MPI_SUCCESS) status = 1;
}

void MPI_BCAST_INTEGER(std::int32_t* buffer, int count, int& status) {
  status = 0;
  const MpiRoutines* m = g_mpi_up.load() ? mpi() : nullptr;
  if (m == nullptr || count < 0 || m->bcast(buffer, count, MPI_INT, 0, MPI_COMM_WORLD) != MPI_SUCCESS) status = 1;
}

void MPI_BCAST_REAL(float* buffer, int count, int& status) {
  status = 0;
  const MpiRoutines* m = g_mpi_up.load() ? mpi() : nullptr;
  if (m == nullptr || count < 0 || m->bcast(buffer, count, MPI_FLOAT, 0, MPI_COMM_WORLD) != MPI_SUCCESS) status = 1;
}

void MPI_BCAST_LOGICAL(std::int32_t* buffer, int count, int& status) { MPI_BCAST_INTEGER(buffer, count, status); }

void MPI_ABORT_ALL(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  const MpiRoutines* m = g_mpi_up.load() ? mpi() : nullptr;
  if (m != nullptr) m->abort(MPI_COMM_WORLD, code);
  std::_Exit(code);
}

namespace {

void report_mpi_failure(int status) {
  if (status == 1) PROCESS_LOG_MESSAGE("Error(DSA):Unable to initialize MPI");
  if (status == 2) PROCESS_LOG_MESSAGE("Error(DSA):Unable to retrieve MPI size");
  if (status == 3) PROCESS_LOG_MESSAGE("Error(DSA):Unable to retrieve MPI rank");
}

std::atomic<int> g_start_status{0};

}  // namespace

void PARALLEL_START_THREAD() {
  int status = 0;
  MPI_START(status);
  DSA_OWN_RANK = MPI_GET_RANK();
  DSA_TRACE("mpi_init_done");
  g_start_status = status;
  MSG_SET_PROCESS_MASTER(MPI_IS_MASTER());
  LOG_FILE_OPEN(PROCESS_LOG_NAME(MPI_GET_RANK()));
  if (MPI_PROCESS_COUNT() >= 2 && status == 0) {
    RUN_HOLD_FLAG.store(L_FALSE);
    signal_event(true);
    int loop_status = 0;
    DSA_PROCESS_MAIN(loop_status);
  } else {
    DSA_COMMAND.store(-1);
    report_mpi_failure(status);
    MPI_STOP();
    // A failed start leaves a lone master.
    if (status != 0) {
      g_rank = 0;
      g_count = 1;
      g_slaves = 0;
      MSG_SET_PROCESS_MASTER(true);
    }
    RUN_HOLD_FLAG.store(L_FALSE);
    signal_event(true);
  }
  rt::UNIT_CLOSE(PROCESS_LOG_UNIT);
  signal_event(false);
}

namespace {

// Seconds the start-up waits for MPI_Init under a launcher before it gives
// up; a launcher that cannot be reached must not keep the user waiting.
int mpi_start_limit_seconds() {
  const char* v = std::getenv("KELVORA_MPI_START_LIMIT");
  if (v != nullptr) {
    const int n = std::atoi(v);
    if (n > 0) return n;
  }
  return 60;
}

// One process started without a launcher: no MPI at all, and nothing to
// wait for. The log is opened as under MPI.
void single_process_start() {
  g_rank = 0;
  g_count = 1;
  g_slaves = 0;
  MSG_SET_PROCESS_MASTER(true);
  DSA_COMMAND.store(-1);
  LOG_FILE_OPEN(PROCESS_LOG_NAME(0));
  rt::UNIT_CLOSE(PROCESS_LOG_UNIT);
  RUN_HOLD_FLAG.store(L_FALSE);
}

// Under the launcher this process splits in two: a small guardian, which is
// what the launcher watches, and the worker, which does everything. A worker
// ended by a signal (killed) makes its guardian end with 128 + the signal as
// an ordinary exit: the MPICH launcher ends every process of a run when one
// is ended by a signal, whatever it was told, but lets the others go on after
// an ordinary failed exit when started with -disable-auto-cleanup. So a
// killed slave costs its task, not the master. The worker ends with its
// guardian, and signals sent to the guardian reach the worker.
pid_t g_worker = 0;

void forward_signal(int sig) {
  if (g_worker > 0) ::kill(g_worker, sig);
}

void guard_this_process() {
  const char* off = std::getenv("KELVORA_NO_GUARDIAN");
  if (off != nullptr && *off != '\0' && *off != '0') return;
  // Only a process of one thread can be split: a worker would lose the others.
  std::error_code ec;
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task", ec);
  if (ec || std::distance(tasks, std::filesystem::directory_iterator()) != 1) return;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return;  // goes on unguarded
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) std::_Exit(1);  // the guardian is already gone
    return;
  }
  g_worker = child;
  struct sigaction forward {};
  forward.sa_handler = forward_signal;
  sigemptyset(&forward.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) ::sigaction(sig, &forward, nullptr);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) std::_Exit(1);
  }
  if (WIFEXITED(status)) std::_Exit(WEXITSTATUS(status));
  std::_Exit(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

}  // namespace

bool SHELL_PROCESS_BEGIN(int& exit_code, std::string_view command_line_file) {
  exit_code = 0;
  RUN_CONTROL_INIT();
  // The power flow's starting estimate and swing redistribution.
  PF_STEADY_SERVICES_INSTALL();
  DSA_COMMAND.store(0);
  DSA_MESSAGES_INIT();
  // A worker reads its case afresh for its first simulation task.
  DSA_HOOKS.rank = MPI_GET_RANK;
  TDS_WORKER_CASE_READY = false;
  RUN_HOLD_FLAG.store(L_TRUE);
  MPI_THREAD_HANDLE.store(0);
  const LAUNCHER_KIND launcher = LAUNCHER_OF_THIS_PROCESS();
  if (launcher == LAUNCHER_KIND::FOREIGN) {
    // Its processes would each run as a lone master; say so and end.
    const char* rank = std::getenv("OMPI_COMM_WORLD_RANK");
    if (rank == nullptr || std::atoi(rank) == 0) std::fprintf(stderr, "%s\n", LAUNCHER_FOREIGN_MESSAGE().c_str());
    RUN_HOLD_FLAG.store(L_FALSE);
    DSA_COMMAND.store(-1);
    exit_code = 1;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_event_mutex);
    g_mpi_known = false;
  }
  g_start_status = 0;
  if (launcher == LAUNCHER_KIND::NONE) {
    single_process_start();
  } else {
    guard_this_process();
    try {
      g_mpi_thread = std::thread(PARALLEL_START_THREAD);
      MPI_THREAD_HANDLE.store(1);
    } catch (const std::system_error& e) {
      // Without the thread nobody would release the hold: go on as one process.
      std::fprintf(stderr, "DSA: %s\n",
                   rt::FMT("('Error in creating DSA thread: ',I5)", {e.code().value()}).c_str());
      DSA_COMMAND.store(-1);
      RUN_HOLD_FLAG.store(L_FALSE);
      signal_event(true);
    }
  }
  // The program directory: the settings value, else the executable's folder.
  APP_DIRECTORY = settings::APP_DIRECTORY().string();
  std::string dir = APP_DIRECTORY.trimmed();
  std::string help = dir.empty() ? std::string(HELP_FILE_NAME) : (std::filesystem::path(dir) / HELP_FILE_NAME).string();
  HELP_FILE_PATH = help;
  if (launcher == LAUNCHER_KIND::OWN) {
    const int limit = mpi_start_limit_seconds();
    std::unique_lock<std::mutex> lock(g_event_mutex);
    if (!g_event.wait_for(lock, std::chrono::seconds(limit), [] { return g_mpi_known; })) {
      // The thread is stuck inside MPI_Init: nothing can be joined or undone.
      std::fprintf(stderr,
                   "Error(DSA): MPI did not start within %d s; the launcher cannot be reached. Start the program "
                   "with %s -n N, or without a launcher as one process.\n",
                   limit, kOwnLauncher);
      std::fflush(stderr);
      std::_Exit(1);
    }
    lock.unlock();
    if (g_start_status.load() != 0) {
      // Under a launcher every process would go on as a master of its own.
      std::fprintf(stderr, "Error(DSA): MPI could not be started under the launcher (status %d); ending.\n",
                   g_start_status.load());
      SHELL_PROCESS_END();
      exit_code = 1;
      return false;
    }
  }
  if (!MPI_IS_MASTER()) {
    // The slave's share ends with the message-passing thread.
    if (g_mpi_thread.joinable()) g_mpi_thread.join();
    SHELL_PROCESS_END();
    exit_code = 0;
    return false;
  }
  COMMAND_LINE_FILE = "";
  COMMAND_LINE_FILE_GIVEN = false;
  if (MPI_PROCESS_COUNT() < 2) {
    COMMAND_LINE_FILE = command_line_file;
    COMMAND_LINE_FILE_GIVEN = !COMMAND_LINE_FILE.trimmed().empty();
  }
  return true;
}

void SHELL_PROCESS_END() {
  DSA_COMMAND.store(-1);
  DSA_COMMAND_NOTIFY();
  signal_event(false);
  if (g_mpi_thread.joinable()) g_mpi_thread.join();
  MPI_THREAD_HANDLE.store(0);
}

// ---------------------------------------------------------------- system wrappers

}  // namespace kelvora
