// Start-up and process roles.

#include "shell/process.h"

#include <dlfcn.h>
#include <mpi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/messages.h"
#include "core/process_rank.h"
#include "core/msg_table.h"
#include "assessment/dsa_tasks.h"
#include "core/run_flags.h"
#include "platform/ui/ui.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"
#include "platform/settings/number_value.h"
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
std::atomic<bool> g_ending{false};  // the library is being shut down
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
  decltype(&MPI_Irecv) irecv;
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
                   find_routine(library, "MPI_Irecv", r.irecv) && find_routine(library, "MPI_Isend", r.isend) &&
                   find_routine(library, "MPI_Test", r.test) &&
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

namespace {
void withdraw_receives(const MpiRoutines* m);
}  // namespace

void MPI_STOP() {
  // A process that never loaded the library has no MPI to end.
  if (g_mpi_loaded.load()) {
    const MpiRoutines* m = mpi();
    int initialised = 0;
    int finalised = 0;
    m->initialized(&initialised);
    m->finalized(&finalised);
    // Without the launcher the library's shutdown would wait for ever.
    if (initialised != 0 && finalised == 0 && !LAUNCHER_GONE()) {
      g_ending = true;
      withdraw_receives(m);
      m->finalize();
      // Shut down: a process that goes on after it (one that runs alone
      // under the launcher) is no shutdown that hangs.
      g_ending = false;
    }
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
  // A link or another user's file under the log's name (the folder may be
  // shared) is refused: the log is then not written.
  if (rt::UNIT_OPEN(PROCESS_LOG_UNIT, file, rt::OpenMode::APPEND) != rt::IOSTAT_OK) {
    const std::string refusal = rt::UNIT_OPEN_REFUSAL();
    MSG_LINE("Error(DSA): Process log not written: " + (refusal.empty() ? file : refusal));
  }
}

// The start-up lines of the process log take the form of all its other lines.
void PROCESS_LOG_MESSAGE(std::string_view text) { DSA_PROCESS_LOG_WRITE(text); }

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

std::function<bool(int)> MPI_PEER_GONE;

namespace {

// Buffers of sends and receives given up on: the library may still hold
// their requests (a peer stopped, or gone in the middle of a message), so
// they are never freed or reused.
std::vector<std::unique_ptr<char[]>> g_abandoned;

// One receive posted per peer, never a blocking one: a peer that dies in
// the middle of a message leaves only its own receive unfinished, and the
// messages of the others still come in.
struct PostedReceive {
  std::unique_ptr<char[]> buffer;
  int capacity = 0;
};
std::vector<PostedReceive> g_posted;   // by source rank
std::vector<MPI_Request> g_requests;   // the posted receives, by source rank
std::vector<MPI_Status> g_completed;   // status of a finished receive, by source rank
std::vector<double> g_arrived;         // when a source's last message was seen complete
std::deque<int> g_arrivals;            // sources with a finished receive, in the order seen

void size_receive_tables() {
  const std::size_t n = static_cast<std::size_t>(std::max(1, g_count.load()));
  if (g_requests.size() == n) return;
  g_posted.resize(n);
  g_requests.resize(n, MPI_REQUEST_NULL);
  g_completed.resize(n);
  g_arrived.resize(n, 0.0);
}

bool finished(int source) { return std::find(g_arrivals.begin(), g_arrivals.end(), source) != g_arrivals.end(); }

// Posts the receive of a source that has none (and no finished one waiting).
bool post_receive(const MpiRoutines* m, int source, int count) {
  const std::size_t i = static_cast<std::size_t>(source);
  if (g_requests[i] != MPI_REQUEST_NULL || finished(source)) return true;
  PostedReceive& p = g_posted[i];
  if (!p.buffer || p.capacity != count) {
    p.buffer = std::make_unique<char[]>(static_cast<std::size_t>(count));
    p.capacity = count;
  }
  return m->irecv(p.buffer.get(), count, MPI_CHAR, source, MPI_ANY_TAG, MPI_COMM_WORLD, &g_requests[i]) ==
         MPI_SUCCESS;
}

// Looks once at the posted receives of the sources wanted (all but this
// rank when from is negative); false when the library fails.
bool poll_receives(const MpiRoutines* m, int from) {
  const int own = g_rank.load();
  const int n = static_cast<int>(g_requests.size());
  for (int s = from >= 0 ? from : 0; s < (from >= 0 ? from + 1 : n); ++s) {
    if (s == own || g_requests[static_cast<std::size_t>(s)] == MPI_REQUEST_NULL) continue;
    int done = 0;
    MPI_Status st;
    const int rc = m->test(&g_requests[static_cast<std::size_t>(s)], &done, &st);
    if (rc != MPI_SUCCESS && done == 0) {
      // A receive the library cannot finish (truncated, or its peer failed):
      // the source's message is refused once; its buffer is kept.
      g_abandoned.push_back(std::move(g_posted[static_cast<std::size_t>(s)].buffer));
      g_posted[static_cast<std::size_t>(s)].capacity = 0;
      g_requests[static_cast<std::size_t>(s)] = MPI_REQUEST_NULL;
      st.MPI_SOURCE = s;
      st.MPI_TAG = -1;
      done = 1;
    }
    if (done == 0) continue;
    st.MPI_SOURCE = s;
    g_completed[static_cast<std::size_t>(s)] = st;
    g_arrived[static_cast<std::size_t>(s)] = MPI_TIME();
    g_arrivals.push_back(s);
  }
  return true;
}

}  // namespace

double MPI_LAST_ARRIVAL(int source) {
  if (source < 0 || source >= static_cast<int>(g_arrived.size())) return 0.0;
  return g_arrived[static_cast<std::size_t>(source)];
}

void MPI_SEND_TEXT(int tag, int dest, const std::string& text, int count, int& status, double limit_seconds) {
  status = 0;
  const MpiRoutines* m = g_mpi_up.load() ? mpi() : nullptr;
  if (m == nullptr || count < 0 || count > static_cast<int>(text.size())) {
    status = 1;
    return;
  }
  // A copy of its own: a send given up on may still be read by the library.
  auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(std::max(count, 1)));
  std::memcpy(buffer.get(), text.data(), static_cast<std::size_t>(count));
  MPI_Request request = MPI_REQUEST_NULL;
  if (m->isend(buffer.get(), count, MPI_CHAR, dest, tag, MPI_COMM_WORLD, &request) != MPI_SUCCESS) {
    status = 1;
    return;
  }
  const double start = MPI_TIME();
  double looked = start;
  int rounds = 0;
  for (;;) {
    int done = 0;
    if (m->test(&request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) {
      g_abandoned.push_back(std::move(buffer));
      status = 1;
      return;
    }
    if (done != 0) return;
    const double now = MPI_TIME();
    bool give_up = limit_seconds > 0.0 && now - start > limit_seconds;
    if (!give_up && now - looked > 1.0) {
      looked = now;
      give_up = MPI_PEER_GONE && MPI_PEER_GONE(dest);
    }
    if (give_up) {
      // The receiver does not take it (stopped, or gone): the send is left
      // to the library with its buffer, never cancelled.
      m->request_free(&request);
      g_abandoned.push_back(std::move(buffer));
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
  if (m == nullptr || count < 1 || from >= g_count.load()) {
    status = 2;
    return;
  }
  size_receive_tables();
  const int own = g_rank.load();
  const int n = static_cast<int>(g_requests.size());
  for (int s = from >= 0 ? from : 0; s < (from >= 0 ? from + 1 : n); ++s) {
    if (s != own && !post_receive(m, s, count)) {
      status = 2;
      return;
    }
  }
  const double start = MPI_TIME();
  double looked = start;
  int rounds = 0;
  int s = -1;
  for (;;) {
    for (auto it = g_arrivals.begin(); it != g_arrivals.end(); ++it) {
      if (from >= 0 && *it != from) continue;
      s = *it;
      g_arrivals.erase(it);
      break;
    }
    if (s >= 0) break;
    poll_receives(m, from);
    if (std::any_of(g_arrivals.begin(), g_arrivals.end(), [from](int a) { return from < 0 || a == from; })) continue;
    const double now = MPI_TIME();
    if (limit_seconds >= 0.0 && now - start > limit_seconds) {
      status = MPI_RECV_TIMED_OUT;
      return;
    }
    if (from >= 0 && now - looked > 1.0) {
      looked = now;
      if (MPI_PEER_GONE && MPI_PEER_GONE(from)) {
        status = MPI_RECV_TIMED_OUT;
        return;
      }
    }
    poll_pause(rounds);
  }
  const MPI_Status& got = g_completed[static_cast<std::size_t>(s)];
  source = s;
  if (got.MPI_TAG < 0) {
    // The library could not finish it (a longer message, or a failed peer).
    status = 2;
    return;
  }
  tag = got.MPI_TAG;
  int size = 0;
  m->get_count(&got, MPI_CHAR, &size);
  PostedReceive& p = g_posted[static_cast<std::size_t>(s)];
  text.assign(p.buffer.get(), static_cast<std::size_t>(std::clamp(size, 0, count)));
  text.resize(static_cast<std::size_t>(count), ' ');
}

namespace {

// The receives still posted at the end are withdrawn; one the library has
// begun to fill (its peer gone in the middle of a message) keeps its buffer.
void withdraw_receives(const MpiRoutines* m) {
  for (std::size_t s = 0; s < g_requests.size(); ++s) {
    if (g_requests[s] == MPI_REQUEST_NULL) continue;
    m->cancel(&g_requests[s]);
    int done = 0;
    for (int i = 0; i < 100 && done == 0; ++i) {
      if (m->test(&g_requests[s], &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) break;
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (done == 0) g_abandoned.push_back(std::move(g_posted[s].buffer));
    g_requests[s] = MPI_REQUEST_NULL;
  }
  g_arrivals.clear();
}

}  // namespace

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

namespace {
int end_stopped_workers_of_the_launcher();
}  // namespace

void MPI_ABORT_ALL(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Without its launcher there is no one to end the others, nor to tell.
  if (LAUNCHER_GONE()) std::_Exit(code);
  // The launcher cannot end a worker that is stopped: it runs out of its
  // reach, and would keep the launcher waiting for ever.
  end_stopped_workers_of_the_launcher();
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
  MSG_SET_PROCESS_RANK(MPI_GET_RANK());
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
      MSG_SET_PROCESS_RANK(0);
    }
    RUN_HOLD_FLAG.store(L_FALSE);
    signal_event(true);
  }
  rt::UNIT_CLOSE(PROCESS_LOG_UNIT);
  signal_event(false);
}

namespace {

// A number of the environment: refused with a message on standard error
// (the process's log is not open yet) when not usable.
double environment_number(const char* name, const settings::NumberRule& rule, double fallback,
                          std::string_view fallback_text = {}) {
  std::string refusal;
  const double v = settings::ENVIRONMENT_NUMBER(name, rule, fallback, refusal, fallback_text);
  if (!refusal.empty()) {
    std::fprintf(stderr, "Warning(DSA): %s\n", refusal.c_str());
    std::fflush(stderr);
  }
  return v;
}

// Seconds the start-up waits for MPI_Init under a launcher before it gives
// up; a launcher that cannot be reached must not keep the user waiting.
int mpi_start_limit_seconds() {
  return static_cast<int>(environment_number("KELVORA_MPI_START_LIMIT", {1, 86400, true, "seconds"}, 60));
}

// One process started without a launcher: no MPI at all, and nothing to
// wait for. The log is opened as under MPI.
void single_process_start() {
  g_rank = 0;
  g_count = 1;
  g_slaves = 0;
  MSG_SET_PROCESS_MASTER(true);
  MSG_SET_PROCESS_RANK(0);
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
// killed slave costs its task, not the master. Signals sent to the guardian
// reach the worker; the worker watches its guardian (watch_guardian).
pid_t g_worker = 0;
pid_t g_guardian = 0;  // in the worker: its guardian

void forward_signal(int sig) {
  if (g_worker > 0) ::kill(g_worker, sig);
}

// The master's process when on this computer, 0 when it is elsewhere, -1
// until the master has told where it runs.
std::atomic<long> g_master_pid_here{-1};

// The fields of a process's status line after its name (state, parent, ...);
// empty when there is no such process.
std::string process_status_fields(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2) : std::string();
}

// True when the process of this id runs this program (a process id of the
// run may have been taken by another process once its own has ended).
bool runs_this_program(long pid) {
  std::error_code ec;
  const auto own = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  const auto other = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return !ec && other == own;
}

long parent_of(long pid) {
  std::istringstream fields(process_status_fields(pid));
  std::string state;
  long ppid = 0;
  fields >> state >> ppid;
  return ppid;
}

pid_t g_launcher = 0;  // the launcher's process on this computer, which started this one

// Every process of this computer with its parent.
std::vector<std::pair<long, long>> processes_and_parents() {
  std::vector<std::pair<long, long>> processes;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::atol(name.c_str());
    processes.emplace_back(pid, parent_of(pid));
  }
  return processes;
}

// True while the launcher that started this process runs and has started
// others of the run here.
bool launcher_runs_others_here() {
  if (g_launcher <= 1 || ::getppid() != (g_guardian > 0 ? g_guardian : g_launcher)) return false;
  const long own = g_guardian > 0 ? static_cast<long>(g_guardian) : static_cast<long>(::getpid());
  for (const auto& [pid, parent] : processes_and_parents()) {
    if (parent == static_cast<long>(g_launcher) && pid != own && runs_this_program(pid)) return true;
  }
  return false;
}

// The processes of the run on this computer but this one that are stopped,
// found without a message (before the library has started no process knows
// another's id): among the processes the launcher started here (this
// worker's guardian and its siblings), each one's worker, or the process
// itself while it has none (stopped before it split, or not split at all).
std::vector<long> stopped_run_processes_here() {
  std::vector<long> stopped;
  const long launcher = static_cast<long>(g_launcher);
  // A guardian or launcher gone: their ids may be another's by now.
  if (launcher <= 1 || ::getppid() != (g_guardian > 0 ? g_guardian : g_launcher)) return stopped;
  if (g_guardian > 0 && parent_of(g_guardian) != launcher) return stopped;
  const std::vector<std::pair<long, long>> processes = processes_and_parents();
  const long self = static_cast<long>(::getpid());
  for (const auto& [launched, parent] : processes) {
    if (parent != launcher || launched == self || !runs_this_program(launched)) continue;
    bool has_worker = false;
    for (const auto& [pid, its_parent] : processes) {
      if (its_parent != launched || !runs_this_program(pid)) continue;
      has_worker = true;
      if (pid != self && PROCESS_STOPPED(pid)) stopped.push_back(pid);
    }
    if (!has_worker && PROCESS_STOPPED(launched)) stopped.push_back(launched);
  }
  return stopped;
}

// Ends the stopped processes of the run on this computer; how many.
int end_stopped_workers_of_the_launcher() {
  int ended = 0;
  for (long pid : stopped_run_processes_here()) {
    // Its id may have been taken since the look: it must still run this program.
    if (runs_this_program(pid) && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0) ++ended;
  }
  return ended;
}

// A worker's look at its guardian. The launcher ends every process it
// started as soon as one of them is killed by a signal, whatever it was
// told; the workers outlive that in groups of their own, so that the master
// finishes its script (and its saves) with the slaves still at hand. Once
// the guardian is gone, a shutdown of the library that has begun would wait
// for the launcher and ends the process instead, and a slave without a
// master it can see on this computer ends at once.
// How long the library's shutdown may last (KELVORA_MPI_SHUTDOWN_WAIT, in
// seconds, for machines where it is slow).
std::chrono::milliseconds shutdown_wait() {
  // Read once: a refused value is said once, not at every look.
  static const double seconds = environment_number("KELVORA_MPI_SHUTDOWN_WAIT", {0, 86400, false, "seconds"}, 10);
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

void watch_guardian() {
  const auto wait = shutdown_wait();
  std::thread([wait] {
    auto ending_since = std::chrono::steady_clock::time_point::max();
    auto orphaned_since = std::chrono::steady_clock::time_point::max();
    // As long as a slave waits for the master's first word.
    constexpr auto kUntoldWait = std::chrono::seconds(12);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // The library's shutdown waits for every process of the run: one
      // stopped in the meantime would hold it for ever, so a shutdown that
      // lasts ends the run through the launcher.
      const auto now = std::chrono::steady_clock::now();
      if (!g_ending.load()) {
        ending_since = std::chrono::steady_clock::time_point::max();
      } else if (ending_since == std::chrono::steady_clock::time_point::max()) {
        ending_since = now;
      } else if (now - ending_since > wait && ::getppid() == g_guardian) {
        std::fprintf(stderr, "Error(DSA): MPI did not shut down within %g s; ending every process of the run\n",
                     std::chrono::duration<double>(wait).count());
        MPI_ABORT_ALL(1);
      }
      if (::getppid() == g_guardian) continue;
      if (orphaned_since == std::chrono::steady_clock::time_point::max()) orphaned_since = now;
      // The launcher ends every guardian when one is killed, which may come
      // before the master has told the slaves where it runs: a slave that
      // does not know yet waits for that word as long as its start allows.
      const long master = g_master_pid_here.load();
      const bool untold = master < 0 && now - orphaned_since < kUntoldWait;
      const bool orphan = g_rank.load() != 0 && !untold &&
                          (master <= 0 || ::kill(static_cast<pid_t>(master), 0) != 0);
      if (g_ending.load() || orphan) {
        std::fflush(stdout);
        std::fflush(stderr);
        rt::SIGNAL_CLEANUP_NOW();
        std::_Exit(1);
      }
    }
  }).detach();
}

void guard_this_process() {
  if (environment_number("KELVORA_NO_GUARDIAN", {0, 1, true, ""}, 0) != 0) return;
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
    // Out of the launcher's reach: see watch_guardian.
    ::setpgid(0, 0);
    if (::getppid() != parent) std::_Exit(1);  // the guardian is already gone
    g_guardian = parent;
    watch_guardian();
    return;
  }
  g_worker = child;
  struct sigaction forward {};
  forward.sa_handler = forward_signal;
  sigemptyset(&forward.sa_mask);
  for (int sig : rt::kCleanupSignals) ::sigaction(sig, &forward, nullptr);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) std::_Exit(1);
  }
  if (WIFEXITED(status)) std::_Exit(WEXITSTATUS(status));
  std::_Exit(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

// The transport is chosen so that a peer that dies or stops is only silence:
// the shared-memory copy that reads another process's memory (CMA, and its
// kin KNEM and XPMEM) ends the reader with a fatal transport error when
// that process is gone; without them every message is pushed by its sender.
// On one computer the shared-memory queues alone carry the messages (the
// loopback TCP the library would add for large ones keeps the processes
// from ending together). What the user set in the environment is kept.
void configure_transport() {
  // Counts the launcher sets; one it garbled leaves the transport of several computers.
  constexpr settings::NumberRule count{1, 2147483647, true, "processes"};
  constexpr std::string_view several = "the transport of several computers";
  const double local = environment_number("MPI_LOCALNRANKS", count, 0, several);
  const double size = environment_number("PMI_SIZE", count, 0, several);
  const bool one_computer = local > 0 && local == size;
  ::setenv("UCX_TLS", one_computer ? "self,posix" : "^cma,knem,xpmem", 0);
  // Every message goes whole as the sender pushes it (none waits to be pulled).
  ::setenv("UCX_RNDV_THRESH", "inf", 0);
  ::setenv("UCX_WARN_UNUSED_ENV_VARS", "n", 0);
  // A write to the output of a launcher that has gone must not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  // The library takes SIGUSR1 as word that a process of the run is lost and
  // passes it on to the handler it finds: the work files' clean-up would end
  // the process at the first lost slave. It finds none.
  ::signal(SIGUSR1, SIG_DFL);
}

}  // namespace

namespace {

// The start has not ended within its limit: the message-passing thread is
// stuck inside MPI_Init, and nothing can be joined or undone. A process of
// the run stopped meanwhile holds every other's start and would keep the
// launcher waiting for ever once the others have ended: it is ended, after a
// moment in which the other processes here reach their own limit and see it
// too (each says what it found).
[[noreturn]] void give_up_start(int limit) {
  const char* found = nullptr;
  if (!stopped_run_processes_here().empty()) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    end_stopped_workers_of_the_launcher();
    found = "a process of the run was stopped; ended";
  } else if (LAUNCHER_GONE()) {
    found = "the launcher has ended the run";
  } else if (launcher_runs_others_here()) {
    // The launcher is there and so are others of the run: one of them (here
    // or on another computer) has not joined.
    found = "a process of the run did not join it";
  }
  if (found != nullptr) {
    std::fprintf(stderr, "Error(DSA): MPI did not start within %d s: %s\n", limit, found);
  } else {
    std::fprintf(stderr,
                 "Error(DSA): MPI did not start within %d s; the launcher cannot be reached. Start the program "
                 "with %s -n N, or without a launcher as one process.\n",
                 limit, kOwnLauncher);
  }
  std::fflush(stderr);
  // A guardian someone stopped could not tell the launcher of this end.
  if (!LAUNCHER_GONE() && g_guardian > 0) ::kill(g_guardian, SIGCONT);
  std::_Exit(1);
}

// The box the start has for the user, shown once boxes can be shown.
std::mutex g_start_box_mutex;
std::string g_start_box;

}  // namespace

void SHELL_PROCESS_NOTE_THREAD_FAILURE(int code) {
  std::lock_guard<std::mutex> lock(g_start_box_mutex);
  g_start_box = rt::FMT("('Error in creating DSA thread: ',I5)", {code});
}

void SHELL_PROCESS_SHOW_START_BOX() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(g_start_box_mutex);
    text.swap(g_start_box);
  }
  if (!text.empty()) ui::MESSAGE_BOX(ui::BoxKind::INFORMATION, "DSA", text);
}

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
    if (environment_number("OMPI_COMM_WORLD_RANK", {0, 2147483647, true, ""}, 0) == 0)
      std::fprintf(stderr, "%s\n", LAUNCHER_FOREIGN_MESSAGE().c_str());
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
    g_launcher = ::getppid();
    guard_this_process();
    configure_transport();
    try {
      g_mpi_thread = std::thread(PARALLEL_START_THREAD);
      MPI_THREAD_HANDLE.store(1);
    } catch (const std::system_error& e) {
      // Without the thread nobody would release the hold: go on as one process.
      SHELL_PROCESS_NOTE_THREAD_FAILURE(e.code().value());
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
      lock.unlock();
      give_up_start(limit);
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
  // A guardian someone stopped could not report the worker's end to the
  // launcher, and the run would never end: it is let go on.
  if (!LAUNCHER_GONE() && g_guardian > 0) ::kill(g_guardian, SIGCONT);
}

bool LAUNCHER_GONE() { return g_guardian > 0 && ::getppid() != g_guardian; }

void MPI_MASTER_PROCESS_SET(long pid) { g_master_pid_here = pid; }

void END_STOPPED_PEERS_AFTER_SHUTDOWN() {
  const auto limit = std::chrono::steady_clock::now() + shutdown_wait();
  for (;;) {
    if (stopped_run_processes_here().empty()) return;
    if (std::chrono::steady_clock::now() > limit) {
      std::fprintf(stderr, "Error(DSA): A process of the run is stopped at its end; ending it\n");
      std::fflush(stderr);
      end_stopped_workers_of_the_launcher();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool PROCESS_STOPPED(long pid) {
  if (pid <= 0) return false;
  const std::string fields = process_status_fields(pid);
  return !fields.empty() && (fields[0] == 'T' || fields[0] == 't');
}

// ---------------------------------------------------------------- system wrappers

}  // namespace kelvora
