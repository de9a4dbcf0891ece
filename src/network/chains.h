#pragma once
// Chains of table entries linked through a next field: sorted insertion
// (adjacency lists, remote-control chains) and appends with a cached tail
// (area and substation chains). Not part of the public interface.

#include <cstdint>

#include "core/table.h"

namespace kelvora::netimpl {

// Links entry k, whose key is `key`, into the chain that starts at `head`
// (0 = empty): before the head when its key is smaller, otherwise in front
// of the first later entry whose key is not smaller, or at the end.
// key_of(t[e]) gives the key of entry e.
template <class T, class KeyOf>
void chain_insert_sorted(Table<T>& t, std::int32_t& head, int k, int key, KeyOf&& key_of) {
  if (head == 0) {
    head = k;
    t[k].NEXT = 0;
    return;
  }
  if (key < key_of(t[head])) {
    t[k].NEXT = head;
    head = k;
    return;
  }
  int p = head;
  for (;;) {
    const int q = t[p].NEXT;
    if (q == 0) {
      t[p].NEXT = k;
      t[k].NEXT = 0;  // last, so that the chain ends even if k was its tail already
      return;
    }
    if (key <= key_of(t[q])) {
      t[k].NEXT = q;
      t[p].NEXT = k;
      return;
    }
    p = q;
  }
}

// Appends entry k to the chain that starts at `head`; next(e) is the link
// field of entry e (an lvalue). `tail` caches the last entry: it is trusted
// while it still ends the chain, otherwise the chain is walked once, so a
// rebuild stays linear however long a chain grows. True when the chain was
// empty before.
template <class Next>
bool chain_append(std::int32_t& head, std::int32_t& tail, int k, Next&& next) {
  next(k) = 0;
  const bool first = head == 0;
  if (first) {
    head = k;
  } else {
    int t = tail;
    if (t == 0 || next(t) != 0) {
      t = head;
      while (next(t) != 0) t = next(t);
    }
    next(t) = k;
  }
  tail = k;
  return first;
}

}  // namespace kelvora::netimpl
