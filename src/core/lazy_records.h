#pragma once
// A fixed number of records made on first use.
//
// The program holds many fixed-size tables (substations, message texts,
// controller slots, dynamic contingencies) that most runs never touch. Made
// eagerly they were most of the start-up of a short run: every record
// constructed and every page faulted in before main. Here the storage stays
// unallocated until a record is first reached; the object itself needs no
// dynamic initialisation at all.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>

namespace kelvora {

namespace tabledetail {
// One lock for every first use: making a table happens once per table.
std::mutex& LAZY_RECORDS_MUTEX();
}  // namespace tabledetail

template <class T, std::size_t N>
class LazyRecords {
 public:
  constexpr LazyRecords() noexcept = default;
  LazyRecords(const LazyRecords& other) {
    if (other.made()) std::copy_n(other.data(), N, data());
  }
  LazyRecords& operator=(const LazyRecords& other) {
    if (this != &other && (made() || other.made())) std::copy_n(other.data(), N, data());
    return *this;
  }
  ~LazyRecords() {
    delete[] records_.exchange(nullptr);  // a later use (static destruction order) makes them again
  }

  static constexpr std::size_t size() { return N; }
  bool made() const { return records_.load(std::memory_order_acquire) != nullptr; }

  T* data() const {
    T* p = records_.load(std::memory_order_acquire);
    return p != nullptr ? p : make();
  }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + N; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + N; }

 private:
  T* make() const {
    std::lock_guard<std::mutex> lock(tabledetail::LAZY_RECORDS_MUTEX());
    T* p = records_.load(std::memory_order_relaxed);
    if (p == nullptr) {
      p = new T[N]();
      records_.store(p, std::memory_order_release);
    }
    return p;
  }

  mutable std::atomic<T*> records_{nullptr};
};

}  // namespace kelvora
