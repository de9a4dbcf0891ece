#pragma once
// The word that says a data dialog is open: the dialogs test it before they
// open another (DLG_DATA_DIALOG_BUSY), the frames set and clear it.
// Logical: -1/0, tested on bit 0. It sits with the dialogs, below the threads,
// so that the dialogs need nothing of the thread layer.

#include <atomic>
#include <cstdint>

namespace kelvora {

extern std::atomic<std::int32_t> DIALOG_OPEN_FLAG;  // logical: a data dialog is open

}  // namespace kelvora
