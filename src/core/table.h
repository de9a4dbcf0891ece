#pragma once
// One-based tables with a count and a capacity kept beside the records.
//
// Every case table of the program is one of these: records 1..count are in
// use, records count+1..capacity are free slots holding the default record.
// Allocation failures are reported as false so that callers can turn them
// into status 9000 instead of letting an exception cross a routine boundary.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/lazy_records.h"
#include "core/table_fill.h"

namespace kelvora {

// The cache line of a record field at `offset` from the record's start, for
// records that start on a line (alignas(64)). Records walked by the solvers
// keep the fields a pass reads together on one line; static_asserts on this
// keep a later edit from scattering them.
inline constexpr std::size_t kCacheLineBytes = 64;
constexpr std::size_t CACHE_LINE_OF(std::size_t offset) { return offset / kCacheLineBytes; }

namespace tabledetail {

// Records that need no destruction are filled on several threads when the
// table is large; their storage leaves a record made without a value for the
// fill to make.
template <class T>
inline constexpr bool kFillInParts = std::is_trivially_destructible_v<T> && std::is_nothrow_copy_constructible_v<T>;

// Storage of at least this many bytes comes zeroed from TABLE_STORAGE_ZEROED
// (shared huge pages, or fresh pages of the system), so records whose value
// is all zero bytes need no fill, and pages of records never used are never
// touched. Below it the heap serves: a table of some ten thousand records
// taken from the heap is faulted in a 4 KB page at a time.
inline constexpr std::size_t kZeroedStorageBytes = std::size_t{64} << 10;

template <class T>
struct FillLaterAllocator : std::allocator<T> {
  static_assert(alignof(T) <= kTableStorageAlignMost);
  using value_type = T;
  FillLaterAllocator() = default;
  template <class U>
  FillLaterAllocator(const FillLaterAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = FillLaterAllocator<U>;
  };
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    if (n * sizeof(T) < kZeroedStorageBytes) return std::allocator<T>::allocate(n);
    void* p = TABLE_STORAGE_ZEROED(n * sizeof(T), alignof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kZeroedStorageBytes) {
      std::allocator<T>::deallocate(p, n);
    } else {
      TABLE_STORAGE_RELEASE(p, n * sizeof(T));
    }
  }
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// An index outside a table's records: a fault of the program or of a file
// that slipped past its reader. Stopping here beats writing past the records.
[[noreturn]] void TABLE_INDEX_FAULT(int i, int capacity);

template <class T>
using TableStorage = std::vector<T, std::conditional_t<kFillInParts<T>, FillLaterAllocator<T>, std::allocator<T>>>;

}  // namespace tabledetail

template <class T>
class Table {
 public:
  Table() = default;

  // Records 1..capacity(); index 0 and anything above the capacity are
  // faults, checked in every build: many indices come from case files.
  T& operator[](int i) {
    const std::size_t k = static_cast<unsigned>(i) - 1u;  // 0 and negatives wrap far above any size
    if (k >= records_.size()) [[unlikely]] tabledetail::TABLE_INDEX_FAULT(i, capacity());
    return records_[k];
  }
  const T& operator[](int i) const {
    const std::size_t k = static_cast<unsigned>(i) - 1u;  // 0 and negatives wrap far above any size
    if (k >= records_.size()) [[unlikely]] tabledetail::TABLE_INDEX_FAULT(i, capacity());
    return records_[k];
  }

  int count() const { return count_; }
  void set_count(int n) {
    assert(n >= 0 && n <= capacity());
    count_ = n;
  }
  int capacity() const { return static_cast<int>(records_.size()); }
  bool allocated() const { return allocated_; }
  bool full() const { return count_ >= capacity(); }

  // Replaces whatever is held by n records, each a copy of fill. Storage
  // already held is reused when it fits n records and is not more than twice
  // what they need: reopening a case of about the same size then writes into
  // memory the process already has instead of faulting in fresh pages.
  bool allocate(int n, const T& fill = T{}) {
    if (n < 0) {
      release();
      return false;
    }
    const auto want = static_cast<std::size_t>(n);
    if (want == 0 || records_.capacity() < want || records_.capacity() > 2 * want) release();
    count_ = 0;
    try {
      if (!fill_in_parts(want, fill)) records_.assign(want, fill);
    } catch (const std::bad_alloc&) {
      release();
      return false;
    }
    allocated_ = true;
    return true;
  }

  // Enlarges to new_capacity records keeping 1..capacity(); new records are fill.
  // The table is unchanged when the allocation fails.
  bool grow_to(int new_capacity, const T& fill = T{}) {
    if (new_capacity < capacity()) return false;
    try {
      records_.resize(static_cast<std::size_t>(new_capacity), fill);
    } catch (const std::bad_alloc&) {
      return false;
    }
    allocated_ = true;
    return true;
  }

  void release() {
    tabledetail::TableStorage<T>().swap(records_);
    count_ = 0;
    allocated_ = false;
  }

  // Exchanges the records (and capacities) of two tables, no copy made.
  void swap(Table& other) noexcept {
    records_.swap(other.records_);
    std::swap(count_, other.count_);
    std::swap(allocated_, other.allocated_);
  }

  // Whole copy, used by the backup copies of the tables.
  bool copy_from(const Table& other) {
    try {
      records_ = other.records_;
    } catch (const std::bad_alloc&) {
      return false;
    }
    count_ = other.count_;
    allocated_ = other.allocated_;
    return true;
  }

  T* begin() { return records_.data(); }
  T* end() { return records_.data() + count_; }
  const T* begin() const { return records_.data(); }
  const T* end() const { return records_.data() + count_; }

 private:
  // Makes n records, each a copy of fill, in ranges run side by side; false,
  // with nothing done, when the table is too small for that or its records
  // need destruction.
  bool fill_in_parts(std::size_t n, const T& fill) {
    if constexpr (!tabledetail::kFillInParts<T>) {
      return false;
    } else {
      // Fresh zeroed storage already holds records of all zero bytes.
      if (records_.capacity() == 0 && n * sizeof(T) >= tabledetail::kZeroedStorageBytes && all_zero_bytes(fill)) {
        records_.resize(n);
        return true;
      }
      const int parts = TABLE_FILL_PARTS(n * sizeof(T));
      if (parts <= 1) return false;
      const T value = fill;  // fill may be one of the records
      records_.resize(n);
      struct Job {
        T* data;
        const T* value;
      } job{records_.data(), &value};
      TABLE_FILL_RUN(
          n, parts,
          [](void* context, std::size_t begin, std::size_t end) {
            const auto* j = static_cast<const Job*>(context);
            for (std::size_t i = begin; i < end; ++i) ::new (static_cast<void*>(j->data + i)) T(*j->value);
          },
          &job);
      return true;
    }
  }

  static bool all_zero_bytes(const T& value) {
    const auto* b = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      if (b[i] != 0) return false;
    }
    return true;
  }

  tabledetail::TableStorage<T> records_;
  int count_ = 0;
  bool allocated_ = false;
};

// A table whose capacity is fixed for the whole run (areas, substations,
// swing list, ...). Its capacity is observable: a store beyond it is status 9500.
// The records are made when the table is first used.
template <class T, int N>
class FixedTable {
 public:
  static constexpr int kCapacity = N;
  constexpr FixedTable() noexcept = default;
  T& operator[](int i) {
    assert(i >= 1 && i <= N);
    return records_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator[](int i) const {
    assert(i >= 1 && i <= N);
    return records_[static_cast<std::size_t>(i - 1)];
  }
  int count() const { return count_; }
  void set_count(int n) {
    assert(n >= 0 && n <= N);
    count_ = n;
  }
  constexpr int capacity() const { return N; }
  void reset(const T& fill = T{}) {
    const T value = fill;  // fill may be one of the records
    std::fill(records_.begin(), records_.end(), value);
    count_ = 0;
  }

 private:
  LazyRecords<T, static_cast<std::size_t>(N)> records_;
  int count_ = 0;
};

}  // namespace kelvora
