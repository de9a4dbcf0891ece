#include "core/table_fill.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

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

namespace tabledetail {

void TABLE_INDEX_FAULT(int i, int capacity) {
  std::fprintf(stderr, "Fatal: table index %d outside its records 1..%d\n", i, capacity);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tabledetail

}  // namespace kelvora
