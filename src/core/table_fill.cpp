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
#include "platform/rt/sanitizers.h"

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
// costs one fault, but the system zeroes all of its 2 MB at once, and where
// the host must back it anew that takes milliseconds. So blocks are cut one
// after the other from areas of huge pages, and only the huge pages that
// blocks reach are ever faulted and zeroed: the storage a solution touches
// for the first time is about the storage it asks for. Each block's size is
// rounded up to one of eight sizes per doubling (at most an eighth more than
// asked); a released block is kept for the next request of its size, so the
// pool never holds more than the most blocks of each size alive at once
// needed.
//
// The areas are regions reserved for the pool and the ends of the huge pages
// of the large tables: a table of 2.2 MB fills its first huge page and a
// fifth of its second, whose rest the system has zeroed and backed all the
// same and the table never uses. A block is cut where the pages it covers
// are already in memory when there is such a place, so that storage the
// process has touched serves before fresh pages do.
#if defined(KELVORA_UNDER_ASAN) || defined(KELVORA_UNDER_TSAN)
constexpr bool kPooled = false;  // the sanitizers watch heap blocks, not a pool
#else
constexpr bool kPooled = true;
#endif
// Smaller storage comes from the heap. From 32 KB up a solver's work arrays
// (an ordering's of a case of 10,000 buses are 40 KB each) share huge pages
// too; below, a step of an eighth would no longer be a whole page.
constexpr std::size_t kPoolMin = std::size_t{32} << 10;
constexpr std::size_t kPage = std::size_t{4} << 10;
constexpr int kStepsPerDoubling = 8;
constexpr int kClasses = 6 * kStepsPerDoubling + 1;  // 32 KB .. 2 MB
// Regions are address space until touched; they double from 8 MB to 64 MB,
// so that a process with small cases reserves little where the system
// counts reserved memory against its limit.
constexpr std::size_t kFirstRegionBytes = std::size_t{8} << 20;
constexpr std::size_t kLargestRegionBytes = std::size_t{64} << 20;

std::size_t page_rounded(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// Storage blocks are cut from. A table's end is given back to the system
// with the table once no block cut from it is in use; until then only the
// table's own pages are.
struct Area {
  char* begin = nullptr;
  char* end = nullptr;
  char* next = nullptr;        // the next block's start; [next, end) never written
  char* table = nullptr;       // the large table whose end this is; nullptr: a pool region
  std::size_t table_bytes = 0; // that table's own pages
  std::size_t live = 0;        // blocks cut from here and not released
  bool table_gone = false;     // the table's pages are unmapped: no more cutting here
};

struct FreeBlock {
  FreeBlock* next;
  FreeBlock* prev;
  Area* area;
};

struct Pool {
  std::mutex mutex;
  FreeBlock* free[kClasses] = {};
  std::vector<Area*> areas;  // in the order made: the earlier, the likelier in memory
  std::size_t region = 0;    // bytes of the last region reserved
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: tables may be released at exit
  return *p;
}

// Bytes of the blocks of class c: 32 KB times 2^(c/8), in whole 4 KB pages.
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

void list_push(Pool& p, int c, FreeBlock* b) {
  b->prev = nullptr;
  b->next = p.free[c];
  if (b->next != nullptr) b->next->prev = b;
  p.free[c] = b;
}

void list_unlink(Pool& p, int c, FreeBlock* b) {
  if (b->prev != nullptr) {
    b->prev->next = b->next;
  } else {
    p.free[c] = b->next;
  }
  if (b->next != nullptr) b->next->prev = b->prev;
}

Area* area_of(Pool& p, const void* ptr) {
  const char* c = static_cast<const char*>(ptr);
  for (Area* a : p.areas) {
    if (c >= a->begin && c < a->end) return a;
  }
  return nullptr;
}

// Takes an area out of the pool with its free blocks; its storage goes back
// to the caller's care.
void area_drop(Pool& p, Area* a) {
  for (int c = 0; c < kClasses; ++c) {
    for (FreeBlock* b = p.free[c]; b != nullptr;) {
      FreeBlock* next = b->next;
      if (b->area == a) list_unlink(p, c, b);
      b = next;
    }
  }
  p.areas.erase(std::find(p.areas.begin(), p.areas.end(), a));
  delete a;
}

// Whether every page of [b, b + bytes) is in memory (bytes below 2 MB).
bool resident(const char* b, std::size_t bytes) {
  const auto first = reinterpret_cast<std::uintptr_t>(b) & ~(kPage - 1);
  const std::size_t len = reinterpret_cast<std::uintptr_t>(b) + bytes - first;
  unsigned char in[kHugePage / kPage + 1];
  if (len > sizeof in * kPage || ::mincore(reinterpret_cast<void*>(first), len, in) != 0) return false;
  for (std::size_t i = 0; i < (len + kPage - 1) / kPage; ++i) {
    if ((in[i] & 1) == 0) return false;
  }
  return true;
}

// The area a fresh block of `block` bytes is cut from: the first whose pages
// there are in memory (warm), else the first with room; nullptr when none
// has room.
Area* area_for(Pool& p, std::size_t block, bool& warm) {
  Area* first = nullptr;
  warm = false;
  for (Area* a : p.areas) {
    if (a->table_gone || static_cast<std::size_t>(a->end - a->next) < block) continue;
    if (resident(a->next, block)) {
      warm = true;
      return a;
    }
    if (first == nullptr) first = a;
  }
  return first;
}

// Heap storage starting on a multiple of align (std::free gives it back).
void* heap_alloc(std::size_t bytes, std::size_t align) {
  if (align <= alignof(std::max_align_t)) return std::malloc(bytes);
  return std::aligned_alloc(align, (bytes + align - 1) / align * align);
}

// The heap's free storage that the process has touched before (what a case
// reader's text and records leave behind), zeroed; nullptr when the heap
// would hand out pages it has yet to touch (growing, or mapping afresh),
// which cost a fault each. Misses in a row stop the asking until storage
// goes back to the heap.
int heap_misses = 0;
constexpr int kHeapMissesMost = 4;

void* heap_take(std::size_t bytes, std::size_t align) {
  if (heap_misses >= kHeapMissesMost) return nullptr;
  void* b = heap_alloc(bytes, align);
  if (b != nullptr && resident(static_cast<const char*>(b), bytes)) {
    heap_misses = 0;
    std::memset(b, 0, bytes);
    return b;
  }
  std::free(b);
  ++heap_misses;
  return nullptr;
}

Area* region_add(Pool& p) {
  const std::size_t size = std::clamp(2 * p.region, kFirstRegionBytes, kLargestRegionBytes);
  void* region = huge_mapping(size);
  if (region == nullptr) return nullptr;
  auto* a = new (std::nothrow) Area;
  try {
    if (a == nullptr) throw std::bad_alloc();
    p.areas.push_back(a);
  } catch (const std::bad_alloc&) {
    delete a;
    ::munmap(region, size);
    return nullptr;
  }
  p.region = size;
  a->begin = a->next = static_cast<char*>(region);
  a->end = a->begin + size;
  return a;
}

// Blocks start on whole pages: the areas do, and every block size is a
// multiple of a page.
void* pool_take(std::size_t bytes, std::size_t align) {
  const int c = size_class(bytes);
  const std::size_t block = class_bytes(c);
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (FreeBlock* b = p.free[c]) {
    list_unlink(p, c, b);
    ++b->area->live;
    std::memset(static_cast<void*>(b), 0, bytes);  // warm memory: the zeroing touches nothing new
    return b;
  }
  // Storage the process has touched first: an area's, else the heap's.
  bool warm = false;
  Area* a = area_for(p, block, warm);
  if (!warm) {
    if (void* h = heap_take(bytes, align)) return h;
  }
  if (a == nullptr) a = region_add(p);  // the rest of the last region stays untouched address space
  if (a == nullptr) return nullptr;
  char* b = a->next;
  a->next += block;
  ++a->live;
  return b;  // never written: zero
}

void pool_give(void* ptr, std::size_t bytes) {
  const int c = size_class(bytes);
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  Area* a = area_of(p, ptr);
  if (a == nullptr) {
    std::free(ptr);  // the heap's
    heap_misses = 0;
    return;
  }
  auto* b = static_cast<FreeBlock*>(ptr);
  b->area = a;
  list_push(p, c, b);
  if (--a->live == 0 && a->table_gone) {
    char* begin = a->begin;
    const std::size_t size = static_cast<std::size_t>(a->end - a->begin);
    area_drop(p, a);
    ::munmap(begin, size);
  }
}

// A large table's storage: its own huge pages, whose end past the table's
// last page the pool may cut blocks from.
void* large_take(std::size_t bytes) {
  const std::size_t size = huge_rounded(bytes);
  void* t = huge_mapping(size);
  if (t == nullptr || !kPooled) return t;
  const std::size_t own = page_rounded(bytes);
  if (size - own < kPoolMin) return t;
  auto* a = new (std::nothrow) Area;
  if (a == nullptr) return t;
  a->table = static_cast<char*>(t);
  a->table_bytes = own;
  a->begin = a->next = a->table + own;
  a->end = a->table + size;
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  try {
    p.areas.push_back(a);
  } catch (const std::bad_alloc&) {
    delete a;
  }
  return t;
}

void large_give(void* t, std::size_t bytes) {
  const std::size_t size = huge_rounded(bytes);
  if (kPooled) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (Area* a : p.areas) {
      if (a->table != t) continue;
      if (a->live > 0) {
        // Blocks cut from its end are still in use: the end stays until the last goes.
        ::munmap(t, a->table_bytes);
        a->table = nullptr;
        a->table_gone = true;
        return;
      }
      area_drop(p, a);
      break;
    }
  }
  ::munmap(t, size);
}

}  // namespace

void* TABLE_STORAGE_ZEROED(std::size_t bytes, std::size_t align) {
  if (align == 0 || (align & (align - 1)) != 0 || align > kTableStorageAlignMost) return nullptr;
  if (bytes < kHugePage) {
    if (kPooled && bytes >= kPoolMin) return pool_take(bytes, align);
    if (align <= alignof(std::max_align_t)) return std::calloc(bytes, 1);
    void* p = heap_alloc(bytes, align);
    if (p != nullptr) std::memset(p, 0, bytes);
    return p;
  }
  if (bytes > std::size_t(-1) / 2 - kHugePage) return nullptr;
  return large_take(bytes);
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
    large_give(p, bytes);
  }
}

void TABLE_STORAGE_HEAP_RETURNED() noexcept {
  if (!kPooled) return;
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  heap_misses = 0;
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
