#pragma once
// Ranked lists of fixed length (the n largest or smallest values with the
// element behind each) and index sorts that order a column of reals or
// 20-character texts without moving the data.
//
// Positions are 1-based as the callers see them: entry k of a list is
// vector[k-1]; the permutation INDX holds record numbers 1..n.

#include <cstdint>
#include <span>

#include "core/ftext.h"

namespace kelvora {

// Inserts (value, index) into a list of n entries kept in descending order
// when value is larger than the last entry; the last entry drops out. A value
// equal to an entry goes after it.
void SORTED_INSERT_DESC(int n, std::span<double> vector, double value, std::span<std::int32_t> indice, std::int32_t index);
// The mirror image: ascending order, insertion when value is smaller than the last.
void SORTED_INSERT_ASC(int n, std::span<double> vector, double value, std::span<std::int32_t> indice, std::int32_t index);
// Reverses entries 1..n in place.
void INT_VECTOR_REVERSE(int n, std::span<std::int32_t> vector);

// INDX such that texts[INDX(1)], texts[INDX(2)], ... ascend (character codes).
// Status 0, or 1 when the work stack (1000 entries) overflowed; INDX is then
// only partly sorted.
void INDEX_SORT(int n, std::span<const FText<20>> texts, std::span<std::int32_t> indx, int& status);
// The same for reals (work stack of 500 entries).
void PERMUTE_REALS(int n, std::span<const double> values, std::span<std::int32_t> indx, int& status);

// The order a list window shows after a click on a column: the column's
// index sort, reversed when `descending`. A sort whose stack ran out writes
// "Warning(Sort): Unable to sort list" and leaves its partial order.
void LIST_COLUMN_ORDER(std::span<const double> values, bool descending, std::span<std::int32_t> indx);
void LIST_COLUMN_ORDER(std::span<const FText<20>> texts, bool descending, std::span<std::int32_t> indx);

}  // namespace kelvora
