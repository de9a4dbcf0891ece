#include "core/table_fill.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
}  // namespace

void* TABLE_STORAGE_ZEROED(std::size_t bytes) {
  if (bytes < kHugePage) return std::calloc(bytes, 1);
  if (bytes > std::size_t(-1) / 2 - kHugePage) return nullptr;
  const std::size_t size = huge_rounded(bytes);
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

void TABLE_STORAGE_RELEASE(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kHugePage) {
    std::free(p);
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
