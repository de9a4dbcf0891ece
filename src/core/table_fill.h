#pragma once
// Filling the records of a large table on several threads.
//
// Opening a 50,000-bus case fills some 200 MB of tables with their default
// records. On one thread that costs more than reading the case itself; the
// first touch of fresh pages and the stores share out well across cores.

#include <cstddef>

namespace kelvora {

// The number of parts a fill of `bytes` is cut into: 1 below a few megabytes,
// otherwise one part per 2 MB up to the number of cores (at most 8).
int TABLE_FILL_PARTS(std::size_t bytes);

// Runs part(context, begin, end) over [0, n) cut into `parts` consecutive
// ranges, on threads of its own, and returns when all are done. A range that
// cannot get a thread runs on the caller's.
void TABLE_FILL_RUN(std::size_t n, int parts, void (*part)(void*, std::size_t, std::size_t), void* context);

// Storage of a large table: `bytes` of fresh zeroed memory starting on a
// multiple of `align` (a power of two, at most kTableStorageAlignMost;
// nullptr when there is none), given back by TABLE_STORAGE_RELEASE with the
// same size. Records laid out by cache line need their first record on a
// line: the heap alone gives 16 bytes.
inline constexpr std::size_t kTableStorageAlignMost = 4096;
void* TABLE_STORAGE_ZEROED(std::size_t bytes, std::size_t align = alignof(std::max_align_t));
void TABLE_STORAGE_RELEASE(void* p, std::size_t bytes) noexcept;

// Storage went back to the heap past these tables (a case reader's text and
// records, freed as the read ends): storage below 2 MB is asked of the
// heap's touched pages again before fresh pages are cut for it, as after a
// table of the heap's own is released.
void TABLE_STORAGE_HEAP_RETURNED() noexcept;

}  // namespace kelvora
