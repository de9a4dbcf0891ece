#pragma once
// Insertion into a chain of table entries linked by their NEXT fields and
// kept in ascending order of a key; shared by the adjacency lists and the
// remote-control chains, not part of the public interface.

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

}  // namespace kelvora::netimpl
