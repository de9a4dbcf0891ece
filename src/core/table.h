#pragma once
// One-based tables with a count and a capacity kept beside the records.
//
// Every case table of the program is one of these: records 1..count are in
// use, records count+1..capacity are free slots holding the default record.
// Allocation failures are reported as false so that callers can turn them
// into status 9000 instead of letting an exception cross a routine boundary.

#include <cassert>
#include <cstddef>
#include <new>
#include <vector>

namespace kelvora {

template <class T>
class Table {
 public:
  Table() = default;

  // Records 1..capacity(); index 0 and anything above the capacity are faults.
  T& operator[](int i) {
    assert(i >= 1 && i <= capacity());
    return records_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator[](int i) const {
    assert(i >= 1 && i <= capacity());
    return records_[static_cast<std::size_t>(i - 1)];
  }

  int count() const { return count_; }
  void set_count(int n) {
    assert(n >= 0 && n <= capacity());
    count_ = n;
  }
  int capacity() const { return static_cast<int>(records_.size()); }
  bool allocated() const { return allocated_; }
  bool full() const { return count_ >= capacity(); }

  // Releases whatever is held and allocates n records, each a copy of fill.
  bool allocate(int n, const T& fill = T{}) {
    release();
    if (n < 0) return false;
    try {
      records_.assign(static_cast<std::size_t>(n), fill);
    } catch (const std::bad_alloc&) {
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
    std::vector<T>().swap(records_);
    count_ = 0;
    allocated_ = false;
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
  std::vector<T> records_;
  int count_ = 0;
  bool allocated_ = false;
};

// A table whose capacity is fixed for the whole run (areas, substations,
// swing list, ...). Its capacity is observable: a store beyond it is status 9500.
template <class T, int N>
class FixedTable {
 public:
  static constexpr int kCapacity = N;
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
    records_.assign(static_cast<std::size_t>(N), fill);
    count_ = 0;
  }

 private:
  std::vector<T> records_ = std::vector<T>(static_cast<std::size_t>(N));
  int count_ = 0;
};

}  // namespace kelvora
