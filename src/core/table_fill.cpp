#include "core/table_fill.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/lazy_records.h"

namespace kelvora {

namespace {

constexpr std::size_t kPartBytes = std::size_t{2} << 20;
constexpr std::size_t kParallelFrom = std::size_t{8} << 20;
constexpr int kMostParts = 8;

int cores() {
  static const int n = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return n;
}

}  // namespace

int TABLE_FILL_PARTS(std::size_t bytes) {
  if (bytes < kParallelFrom) return 1;
  const std::size_t by_size = bytes / kPartBytes;
  return static_cast<int>(std::min<std::size_t>(by_size, static_cast<std::size_t>(std::min(cores(), kMostParts))));
}

void TABLE_FILL_RUN(std::size_t n, int parts, void (*part)(void*, std::size_t, std::size_t), void* context) {
  if (parts <= 1 || n < static_cast<std::size_t>(parts)) {
    part(context, 0, n);
    return;
  }
  const auto k = static_cast<std::size_t>(parts);
  auto begin_of = [n, k](std::size_t j) { return n / k * j + std::min(j, n % k); };
  std::vector<std::thread> workers;
  workers.reserve(k - 1);
  std::size_t inline_from = k;  // parts from here on run on this thread
  for (std::size_t j = 1; j < k; ++j) {
    try {
      workers.emplace_back(part, context, begin_of(j), begin_of(j + 1));
    } catch (const std::system_error&) {
      inline_from = j;
      break;
    }
  }
  part(context, begin_of(0), begin_of(1));
  for (std::size_t j = inline_from; j < k; ++j) part(context, begin_of(j), begin_of(j + 1));
  for (std::thread& w : workers) w.join();
}

// Large tables sit on huge pages where the system gives them: the first touch
// of fresh memory, one fault per 4 KB page otherwise, was most of the time
// of a binary case read.
namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
std::size_t huge_rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Huge-page storage of its own, 2 MB aligned, for `size` bytes (a multiple
// of 2 MB); nullptr when the system has none.
void* huge_mapping(std::size_t size) {
  // Mapped with room to start on a huge-page boundary; the ends are given back.
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = first + size + kHugePage;
  if (start > first) ::munmap(raw, start - first);
  if (end > start + size) ::munmap(reinterpret_cast<void*>(start + size), end - (start + size));
  // Advice only: without huge pages the storage is plain pages.
  ::madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

// Zeroed storage below 2 MB (a table of a megabyte or more; the arrays of a
// solver on a case of some thousand buses) shares huge pages. On plain pages
// each 4 KB of such a table costs a fault at its first touch, which on a
// virtual machine can take longer than the arithmetic done on it; a huge page
// costs one fault, but the system zeroes all of its 2 MB at once. So blocks
// are cut one after the other from a large region reserved on huge pages,
// and only the huge pages that blocks reach are ever faulted and zeroed:
// the storage a solution touches for the first time is about the storage it
// asks for. Each block's size is rounded up to one of eight sizes per doubling
// (at most an eighth more than asked); a released block is kept for the next
// request of its size, so the pool never holds more than the most blocks of
// each size alive at once needed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPooled = false;  // the sanitizers watch heap blocks, not a pool
#else
constexpr bool kPooled = true;
#endif
constexpr std::size_t kPoolMin = std::size_t{64} << 10;  // smaller storage comes from the heap
constexpr int kStepsPerDoubling = 8;
constexpr int kClasses = 5 * kStepsPerDoubling + 1;  // 64 KB .. 2 MB
// Regions are address space until touched; they double from 8 MB to 64 MB,
// so that a process with small cases reserves little where the system
// counts reserved memory against its limit.
constexpr std::size_t kFirstRegionBytes = std::size_t{8} << 20;
constexpr std::size_t kLargestRegionBytes = std::size_t{64} << 20;

struct FreeBlock {
  FreeBlock* next;
};

struct Pool {
  std::mutex mutex;
  FreeBlock* free[kClasses] = {};
  char* next = nullptr;  // the next block's start in the current region
  std::size_t left = 0;  // bytes of the current region not yet cut
  std::size_t region = 0;  // bytes of the current region
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: tables may be released at exit
  return *p;
}

// Bytes of the blocks of class c: 64 KB times 2^(c/8), in whole 4 KB pages.
std::size_t class_bytes(int c) {
  const std::size_t base = kPoolMin << (c / kStepsPerDoubling);
  const std::size_t step = base / kStepsPerDoubling;
  return base + step * static_cast<std::size_t>(c % kStepsPerDoubling);
}

int size_class(std::size_t bytes) {
  int c = 0;
  while (class_bytes(c) < bytes) ++c;
  return c;
}

void* pool_take(std::size_t bytes) {
  const int c = size_class(bytes);
  const std::size_t block = class_bytes(c);
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (FreeBlock* b = p.free[c]) {
    p.free[c] = b->next;
    std::memset(static_cast<void*>(b), 0, bytes);  // warm memory: the zeroing touches nothing new
    return b;
  }
  if (p.left < block) {
    // The rest of the region stays untouched address space.
    const std::size_t size = std::clamp(2 * p.region, kFirstRegionBytes, kLargestRegionBytes);
    void* region = huge_mapping(size);
    if (region == nullptr) return nullptr;
    p.next = static_cast<char*>(region);
    p.left = size;
    p.region = size;
  }
  char* b = p.next;
  p.next += block;
  p.left -= block;
  return b;  // fresh pages: zero
}

void pool_give(void* ptr, std::size_t bytes) {
  const int c = size_class(bytes);
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto* b = static_cast<FreeBlock*>(ptr);
  b->next = p.free[c];
  p.free[c] = b;
}

}  // namespace

void* TABLE_STORAGE_ZEROED(std::size_t bytes) {
  if (bytes < kHugePage) {
    if (kPooled && bytes >= kPoolMin) return pool_take(bytes);
    return std::calloc(bytes, 1);
  }
  if (bytes > std::size_t(-1) / 2 - kHugePage) return nullptr;
  return huge_mapping(huge_rounded(bytes));
}

void TABLE_STORAGE_RELEASE(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kHugePage) {
    if (kPooled && bytes >= kPoolMin) {
      pool_give(p, bytes);
    } else {
      std::free(p);
    }
  } else {
    ::munmap(p, huge_rounded(bytes));
  }
}

namespace tabledetail {

void TABLE_INDEX_FAULT(int i, int capacity) {
  std::fprintf(stderr, "Fatal: table index %d outside its records 1..%d\n", i, capacity);
  std::fflush(stderr);
  std::abort();
}

std::mutex& LAZY_RECORDS_MUTEX() {
  static std::mutex m;
  return m;
}

}  // namespace tabledetail

}  // namespace kelvora
