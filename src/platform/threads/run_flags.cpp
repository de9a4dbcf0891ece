#include "platform/threads/run_flags.h"

namespace kelvora {

std::atomic<std::int32_t> MSG_SUPPRESS_FLAG{0};
std::atomic<std::int32_t> MSG_DETAIL_FLAG{-1};
std::atomic<std::int32_t> RUN_PERMIT_FLAG{0};
std::atomic<std::int32_t> RUN_STOP_FLAG{0};
std::atomic<std::int32_t> RUN_HOLD_FLAG{0};
std::atomic<std::int32_t> DIALOG_OPEN_FLAG{0};
std::atomic<std::int32_t> DSA_COMMAND{0};
std::atomic<std::intptr_t> RUN_THREAD_HANDLE{0};
std::atomic<std::intptr_t> MPI_THREAD_HANDLE{0};

}  // namespace kelvora
