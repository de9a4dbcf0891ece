// Start-up and process roles.

#include "shell/process.h"

#include <mpi.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/messages.h"
#include "core/msg_table.h"
#include "core/run_flags.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "platform/threads/threads.h"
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

// Tag of the word with which the master tells a slave that the work has ended.
constexpr int kTagStop = 9001;

}  // namespace

// ---------------------------------------------------------------- MPI layer

void MPI_START(int& status) {
  status = 0;
  int initialised = 0;
  int finalised = 0;
  MPI_Initialized(&initialised);
  MPI_Finalized(&finalised);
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
    if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
      status = 1;
      g_rank = 0;
      g_count = 1;
      g_slaves = 0;
      return;
    }
  }
  g_mpi_up = true;
  int size = 0;
  if (MPI_Comm_size(MPI_COMM_WORLD, &size) != MPI_SUCCESS || size < 1) {
    status = 2;
    g_count = 1;
    g_slaves = 0;
    return;
  }
  g_count = size;
  g_slaves = size - 1;
  int rank = 0;
  if (MPI_Comm_rank(MPI_COMM_WORLD, &rank) != MPI_SUCCESS || rank < 0) {
    status = 3;
    g_rank = 0;
    return;
  }
  g_rank = rank;
}

void MPI_STOP() {
  int initialised = 0;
  int finalised = 0;
  MPI_Initialized(&initialised);
  MPI_Finalized(&finalised);
  if (initialised != 0 && finalised == 0) MPI_Finalize();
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

void PROCESS_ROLE_LOOP(int& status) {
  status = 0;
  const int slaves = MPI_SLAVE_COUNT();
  if (MPI_IS_MASTER()) {
    PROCESS_LOG_MESSAGE("Master process started with " + std::to_string(slaves) + " slave process(es)");
    while (DSA_COMMAND.load() != -1) {
      const int request = DSA_COMMAND.load();
      if (request > 0) {
        PROCESS_LOG_MESSAGE("Error(DSA): Security assessment is not available in this build");
        int expected = request;
        DSA_COMMAND.compare_exchange_strong(expected, 0);
      }
      threads::SLEEP_MS(500);
    }
    int word = -1;
    for (int r = 1; r <= slaves; ++r) MPI_Send(&word, 1, MPI_INT, r, kTagStop, MPI_COMM_WORLD);
    PROCESS_LOG_MESSAGE("Master process ended");
    return;
  }
  PROCESS_LOG_MESSAGE("Slave process " + std::to_string(MPI_GET_RANK()) + " started");
  // The slave waits for the master's word without holding a processor.
  for (;;) {
    int arrived = 0;
    MPI_Status st;
    if (MPI_Iprobe(0, kTagStop, MPI_COMM_WORLD, &arrived, &st) != MPI_SUCCESS) {
      status = 1;
      break;
    }
    if (arrived != 0) {
      int word = 0;
      MPI_Recv(&word, 1, MPI_INT, 0, kTagStop, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      break;
    }
    threads::SLEEP_MS(100);
  }
  DSA_COMMAND.store(-1);
  PROCESS_LOG_MESSAGE("Slave process " + std::to_string(MPI_GET_RANK()) + " ended");
}

void PARALLEL_START_THREAD() {
  int status = 0;
  MPI_START(status);
  MSG_SET_PROCESS_MASTER(MPI_IS_MASTER());
  LOG_FILE_OPEN(PROCESS_LOG_NAME(MPI_GET_RANK()));
  if (MPI_PROCESS_COUNT() >= 2 && status == 0) {
    RUN_HOLD_FLAG.store(L_FALSE);
    int loop_status = 0;
    PROCESS_ROLE_LOOP(loop_status);
    MPI_STOP();
  } else {
    DSA_COMMAND.store(-1);
    if (status == 1) PROCESS_LOG_MESSAGE("Error(DSA):Unable to initialize MPI");
    if (status == 2) PROCESS_LOG_MESSAGE("Error(DSA):Unable to retrieve MPI size");
    if (status == 3) PROCESS_LOG_MESSAGE("Error(DSA):Unable to retrieve MPI rank");
    MPI_STOP();
    // A failed start leaves a lone master.
    if (status != 0) {
      g_rank = 0;
      g_count = 1;
      g_slaves = 0;
      MSG_SET_PROCESS_MASTER(true);
    }
    RUN_HOLD_FLAG.store(L_FALSE);
  }
  rt::UNIT_CLOSE(PROCESS_LOG_UNIT);
}

bool SHELL_PROCESS_BEGIN(int& exit_code, std::string_view command_line_file) {
  exit_code = 0;
  RUN_CONTROL_INIT();
  // The power flow's starting estimate and swing redistribution.
  PF_STEADY_SERVICES_INSTALL();
  DSA_COMMAND.store(0);
  DSA_MESSAGES_INIT();
  RUN_HOLD_FLAG.store(L_TRUE);
  MPI_THREAD_HANDLE.store(0);
  try {
    g_mpi_thread = std::thread(PARALLEL_START_THREAD);
    MPI_THREAD_HANDLE.store(1);
  } catch (const std::system_error& e) {
    // Without the thread nobody would release the hold: go on as one process.
    std::fprintf(stderr, "DSA: %s\n",
                 rt::FMT("('Error in creating DSA thread: ',I5)", {e.code().value()}).c_str());
    DSA_COMMAND.store(-1);
    RUN_HOLD_FLAG.store(L_FALSE);
  }
  // The program directory: the settings value, else the current directory.
  APP_DIRECTORY = settings::APP_DIRECTORY().string();
  std::string dir = APP_DIRECTORY.trimmed();
  std::string help = dir.empty() ? std::string(HELP_FILE_NAME) : (std::filesystem::path(dir) / HELP_FILE_NAME).string();
  HELP_FILE_PATH = help;
  while (IS_TRUE(RUN_HOLD_FLAG.load())) threads::SLEEP_MS(50);
  if (!MPI_IS_MASTER()) {
    while (DSA_STATE_NOT_ENDED()) threads::SLEEP_MS(200);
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
  if (g_mpi_thread.joinable()) g_mpi_thread.join();
  MPI_THREAD_HANDLE.store(0);
}

// ---------------------------------------------------------------- system wrappers

int DIRECTORY_CHANGE(std::string_view name) {
  const FText<256> field = name;
  std::string dir = field.trimmed();
  const std::size_t first = dir.find_first_not_of(' ');
  dir = first == std::string::npos ? std::string() : dir.substr(first);
  std::error_code ec;
  if (dir.empty() || !std::filesystem::exists(dir, ec)) return 1;
  if (!std::filesystem::is_directory(dir, ec)) return 2;
  std::filesystem::current_path(dir, ec);
  return ec ? 1 : 0;
}

void COMPUTER_NAME_GET(std::string& field, int length) {
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  field = host;
  if (length < 0) length = 0;
  field.resize(static_cast<std::size_t>(length), ' ');
}

}  // namespace kelvora
