/*
 * Keeps short ranked lists by insertion and orders columns through a permutation of record
 * numbers, so the data themselves never move. The public routines first cut the count to what the
 * spans hold and then hand a comparison or an item lookup to one of two shared templates. The
 * list-window orders run the ascending index sort, report a stack overflow and reverse the result
 * when descending order is asked for.
 */
#include "core/sort.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/messages.h"

namespace kelvora {

namespace {

// n limited to what both vectors hold, so that a wrong count cannot write
// past the caller's storage.
int usable(int n, std::size_t a, std::size_t b) {
  // The minimum is taken in long long, so that a negative n stays negative instead of turning into
  // a huge unsigned count; it then gives 0.
  const long long m = std::min<long long>({n, static_cast<long long>(a), static_cast<long long>(b)});
  return m > 0 ? static_cast<int>(m) : 0;
}

// Works from the bottom up, moving entries down one place until one is met that the new value does
// not precede. Inserting 6 into the descending list 9, 7, 5, 3 drops the 3, moves the 5 to place 4
// and puts 6 in place 3.
template <class Before>
void sorted_insert(int n, std::span<double> vector, double value, std::span<std::int32_t> indice, std::int32_t index,
                   Before before) {
  n = usable(n, vector.size(), indice.size());
  if (n < 1) return;
  auto V = [&](int i) -> double& { return vector[static_cast<std::size_t>(i - 1)]; };
  auto I = [&](int i) -> std::int32_t& { return indice[static_cast<std::size_t>(i - 1)]; };
  // The comparison is strict, so a value equal to the last entry is not taken, and neither is a
  // NaN.
  if (!before(value, V(n))) return;
  if (n == 1) {
    V(1) = value;
    I(1) = index;
    return;
  }
  for (int i = n - 1; i >= 1; --i) {
    if (!before(value, V(i))) {
      V(i + 1) = value;
      I(i + 1) = index;
      return;
    }
    V(i + 1) = V(i);
    I(i + 1) = I(i);
    // No entry is left to compare with, so the new value precedes the whole list and becomes its
    // head.
    if (i == 1) {
      V(1) = value;
      I(1) = index;
    }
  }
}

// Quicksort of the permutation: median of three, explicit stack, straight
// insertion below 7 items. a(k) is the item of indx(k).
template <class Item>
void index_sort(int n, Item item, std::span<std::int32_t> indx, int stack_size, int& status) {
  constexpr int kShort = 7;
  status = 0;
  auto X = [&](int k) -> std::int32_t& { return indx[static_cast<std::size_t>(k - 1)]; };
  for (int j = 1; j <= n; ++j) X(j) = j;
  // One element more than stack_size, because top counts from 1 and element 0 stays unused.
  std::vector<int> stack(static_cast<std::size_t>(stack_size) + 1);
  int top = 0;
  int l = 1;
  int r = n;
  for (;;) {
    // A segment of at most seven items is finished here, as is an empty one: n of 0 gives r - l =
    // -1 and returns at once.
    if (r - l < kShort) {
      for (int j = l + 1; j <= r; ++j) {
        const std::int32_t t = X(j);
        int i = j - 1;
        for (; i >= l; --i) {
          // Strict, so equal items keep their order within this pass; the exchanges of the
          // partitioning give no such promise for longer lists.
          if (!(item(t) < item(X(i)))) break;
          X(i + 1) = X(i);
        }
        X(i + 1) = t;
      }
      if (top == 0) return;
      r = stack[static_cast<std::size_t>(top--)];
      l = stack[static_cast<std::size_t>(top--)];
    } else {
      // The middle item goes to l + 1, and the three exchanges then leave the items at l, l + 1
      // and r in ascending order. The median at l + 1 is the pivot, and the two outer items stop
      // the scans below.
      const int k = (l + r) / 2;
      std::swap(X(k), X(l + 1));
      if (item(X(r)) < item(X(l))) std::swap(X(l), X(r));
      if (item(X(r)) < item(X(l + 1))) std::swap(X(l + 1), X(r));
      if (item(X(l + 1)) < item(X(l))) std::swap(X(l), X(l + 1));
      int i = l + 1;
      int j = r;
      const std::int32_t t = X(l + 1);
      const auto p = item(t);
      for (;;) {
        // The bounds only matter for NaN items, which order with nothing.
        do ++i; while (i < r && item(X(i)) < p);
        do --j; while (j > l && p < item(X(j)));
        if (j < i) break;
        std::swap(X(i), X(j));
      }
      // The pivot takes its final place j, which leaves l..j-1 and i..r still to be sorted.
      X(l + 1) = X(j);
      X(j) = t;
      top += 2;
      if (top > stack_size) {
        // What was done so far consists of exchanges only, so indx still holds each record number
        // once.
        status = 1;
        return;
      }
      // The larger part is stacked and the smaller one sorted next. The smaller part has at most
      // half of the items, so the pending pairs grow only with the logarithm of n: a million
      // records need no more than about 20 pairs, or 40 entries.
      if (r - i + 1 >= j - l) {
        stack[static_cast<std::size_t>(top)] = r;
        stack[static_cast<std::size_t>(top - 1)] = i;
        r = j - 1;
      } else {
        stack[static_cast<std::size_t>(top)] = j - 1;
        stack[static_cast<std::size_t>(top - 1)] = l;
        l = i;
      }
    }
  }
}

}  // namespace

void SORTED_INSERT_DESC(int n, std::span<double> vector, double value, std::span<std::int32_t> indice,
                        std::int32_t index) {
  sorted_insert(n, vector, value, indice, index, [](double a, double b) { return a > b; });
}

void SORTED_INSERT_ASC(int n, std::span<double> vector, double value, std::span<std::int32_t> indice,
                       std::int32_t index) {
  sorted_insert(n, vector, value, indice, index, [](double a, double b) { return a < b; });
}

void INT_VECTOR_REVERSE(int n, std::span<std::int32_t> vector) {
  n = usable(n, vector.size(), vector.size());
  std::reverse(vector.begin(), vector.begin() + n);
}

void INDEX_SORT(int n, std::span<const FText<20>> texts, std::span<std::int32_t> indx, int& status) {
  n = usable(n, texts.size(), indx.size());
  index_sort(
      n, [&](std::int32_t k) { return texts[static_cast<std::size_t>(k - 1)].view(); }, indx, 1000, status);
}

void PERMUTE_REALS(int n, std::span<const double> values, std::span<std::int32_t> indx, int& status) {
  n = usable(n, values.size(), indx.size());
  index_sort(
      n, [&](std::int32_t k) { return values[static_cast<std::size_t>(k - 1)]; }, indx, 500, status);
}

namespace {

void list_order_done(int n, int status, bool descending, std::span<std::int32_t> indx) {
  if (status == 1) MSG_LINE("Warning(Sort): Unable to sort list");
  // The reversal also turns round equal items, so the descending list is the exact mirror of the
  // ascending one; a partial order is reversed too.
  if (descending) INT_VECTOR_REVERSE(n, indx);
}

}  // namespace

void LIST_COLUMN_ORDER(std::span<const double> values, bool descending, std::span<std::int32_t> indx) {
  int status = 0;
  // Entries of indx beyond the number of values are left as they were.
  const int n = usable(static_cast<int>(indx.size()), values.size(), indx.size());
  PERMUTE_REALS(n, values, indx, status);
  list_order_done(n, status, descending, indx);
}

void LIST_COLUMN_ORDER(std::span<const FText<20>> texts, bool descending, std::span<std::int32_t> indx) {
  int status = 0;
  const int n = usable(static_cast<int>(indx.size()), texts.size(), indx.size());
  INDEX_SORT(n, texts, indx, status);
  list_order_done(n, status, descending, indx);
}

}  // namespace kelvora
