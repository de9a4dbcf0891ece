#pragma once
// Copies between a network table and its whole-case backup copy; shared by
// the sources of the network tables, not part of the public interface.

#include <algorithm>

#include "core/status.h"
#include "core/table.h"

namespace kelvora::netimpl {

// The records both tables hold, from `from` into `to`.
template <class T>
void copy_list(Table<T>& to, const Table<T>& from) {
  const int n = std::min(to.capacity(), from.capacity());
  for (int i = 1; i <= n; ++i) to[i] = from[i];
}

// `dst` allocated with n default records, then the first of `src` copied in.
template <class T>
bool copy_first(Table<T>& dst, const Table<T>& src, int n) {
  if (!dst.allocate(std::max(n, 0))) return false;
  copy_list(dst, src);
  return true;
}

// A whole copy of `from`; an unallocated `from` leaves `to` released.
template <class T>
bool copy_or_release(Table<T>& to, const Table<T>& from) {
  if (!from.allocated()) {
    to.release();
    return true;
  }
  return to.copy_from(from);
}

// Copies the saved records back. A live table smaller than its copy (a case
// read in between allocated less) is enlarged first so no saved record is
// lost; live records beyond the copy have no saved counterpart and get the
// default record.
template <class T>
bool copy_back(Table<T>& live, const Table<T>& copy) {
  if (copy.capacity() > live.capacity() && !live.grow_to(copy.capacity(), T{})) return false;
  const int n = copy.capacity();
  for (int k = 1; k <= n; ++k) live[k] = copy[k];
  for (int k = n + 1; k <= live.capacity(); ++k) live[k] = T{};
  return true;
}

// The saved table put back by copy_back; with no copy the live table is released.
template <class T>
bool restore_from_copy(Table<T>& live, const Table<T>& copy) {
  if (!copy.allocated()) {
    live.release();
    return true;
  }
  return copy_back(live, copy);
}

// Puts a unit table back from its copy with the words kept beside it: the
// saved count and the capacity of the table; with no copy the table is
// released and both words are 0. On a failure the copy stays, so that
// nothing of the backup is lost.
template <class T>
bool restore_units(Table<T>& live, Table<T>& copy, int saved_count, int& count, int& capacity) {
  if (copy.allocated()) {
    if (!copy_back(live, copy)) return false;
    count = saved_count;
    capacity = live.capacity();
  } else {
    live.release();
    capacity = 0;
    count = 0;
  }
  copy.release();
  return true;
}

// Puts a chain list back from its backup copy and releases the copy. A list
// that grew since the backup keeps its size, with `fill` above the copy's
// entries; with no copy the list is released. True when the list was put
// back, so that the caller forgets the chain tails it had cached.
template <class T>
bool restore_list(Table<T>& list, Table<T>& copy, const T& fill, int& status) {
  status = 0;
  if (!copy.allocated()) {
    list.release();
    return false;
  }
  if (!list.allocated() && !list.allocate(copy.capacity(), fill)) {
    status = status::ALLOC_FAILED;
    return false;
  }
  // A list that a smaller case read in between allocated is enlarged first,
  // as copy_back does: the chains rebuilt over it must reach every bus.
  if (copy.capacity() > list.capacity() && !list.grow_to(copy.capacity(), fill)) {
    status = status::ALLOC_FAILED;
    return false;
  }
  for (int i = 1; i <= list.capacity(); ++i) list[i] = i <= copy.capacity() ? copy[i] : fill;
  copy.release();
  return true;
}

// The storage of a chain list with its status word (0, or 9000 when the
// memory is not there): allocation of n entries of `fill`, growth to n
// entries that keeps the present ones, a backup copy of the first n, and
// release.
template <class T>
void list_alloc(Table<T>& list, int n, const T& fill, int& status) {
  status = 0;
  if (!list.allocate(std::max(n, 0), fill)) status = status::ALLOC_FAILED;
}

template <class T>
void list_grow(Table<T>& list, int n, const T& fill, int& status) {
  status = 0;
  if (n > list.capacity() && !list.grow_to(n, fill)) status = status::ALLOC_FAILED;
}

template <class T>
void list_backup(Table<T>& copy, const Table<T>& list, int n, const T& fill, int& status) {
  list_alloc(copy, n, fill, status);
  if (status == 0) copy_list(copy, list);
}

template <class T>
void list_free(Table<T>& list, int& status) {
  status = 0;
  list.release();
}

}  // namespace kelvora::netimpl
