#pragma once
// Sparse LU of a matrix of real 2x2 blocks without pivoting, in pivot order:
// the fill pattern of the factor from the matrix pattern (once per pattern),
// the values loaded into that pattern, the numeric factorisation on it and the
// solves. The same layout carries a scalar variant that uses the (1,1) entry
// of each block only.
//
// The arrays belong to the caller (the power-flow Newton system and the
// simulation network matrix each own theirs); the routines keep no state of
// their own, so several factors can live side by side.
//
// Factor layout: row r holds the lower blocks (the multipliers L(r, c), c < r)
// at POINTYL(r) .. POINTYU(r) - 1, the pivot block at POINTYU(r) and the
// upper blocks U(r, c), c > r, up to POINTYL(r + 1) - 1, each row in ascending
// column order, rows packed from position 1. After a factorisation the pivot
// blocks hold their inverses. Every row has its pivot block, a zero one when
// neither the matrix nor the fill gives it one.
//
// Values: the four entries of the block at position p lie side by side in
// YLU, row by row: YLU(4p-3) = (1,1), YLU(4p-2) = (1,2), YLU(4p-1) = (2,1),
// YLU(4p) = (2,2); a row's blocks thus follow one another in memory, and a
// pass over a row reads one stream of values beside its columns. The scalar
// variant keeps the one value of position p at YLU(p).

#include <cstdint>

#include "core/table.h"
#include "numerics/lu_array1.h"

namespace kelvora::numerics {

// The arrays of one factor; the references name the caller's own tables.
struct BlockLuArrays {
  Table<int>& POINTYL;  // row starts, 1..n+1 (POINTYL(n+1) one past the last position)
  Table<int>& POINTYU;  // pivot position of each row, 1..n
  Table<int>& COLYLU;   // pivot-order column of each position
  Table<double>& YLU;   // the block of position p at 4p-3 .. 4p, row by row
  Table<int>& IW;       // work, 1..n+1
};

// The four entries of the block at position p, row by row.
inline double* BLOCK_LU_AT(Table<double>& YLU, int p) { return YLU.begin() + 4 * (static_cast<long>(p) - 1); }
inline const double* BLOCK_LU_AT(const Table<double>& YLU, int p) {
  return YLU.begin() + 4 * (static_cast<long>(p) - 1);
}

// What happens to a pivot block that is (nearly) singular.
enum class BlockPivotRule {
  // Power flow: a pivot whose determinant is below 1e-17 in magnitude (or not
  // a number) gets its diagonal scaled by 1.00001 and raised by 1e-6, at each
  // use, and the factorisation reports it.
  Perturb,
  // Simulation network: a pivot whose determinant is below the limit in
  // magnitude is replaced by the identity (multipliers -I in its column); a
  // determinant that is not a number passes. The first such pivot is reported.
  Substitute,
};

// The fill pattern alone: row starts POINTL (1..n+1), pivot positions
// POINTU and the pivot-order column COL of every factor position, for the
// n x n pattern of PTR/COLS as below. COL grows as needed, IW is work
// (n+1). The block LUs of every block size share it. Status 0 or 9000.
// symmetric (when given): set when the pattern came from a structurally
// symmetric one, whose factor pattern is symmetric by its making (what
// BLOCK_LU_PATTERN_SYMMETRIC would find), else cleared.
int BLOCK_LU_PATTERN(Table<int>& POINTL, Table<int>& POINTU, Table<int>& COL, Table<int>& IW, int n,
                     Array1<const int> PTR, Array1<const int> COLS, bool* symmetric = nullptr);

// Fill pattern of the factor of the n x n matrix whose row r (pivot order)
// has its columns at COLS(PTR(r)) .. COLS(PTR(r+1)-1), in any order, the
// diagonal optional. blocks false grows the values for the scalar variant
// only (one per position). Status 0, or 9000 when the factor arrays cannot
// grow. symmetric as for BLOCK_LU_PATTERN.
int BLOCK_LU_SYMBOLIC(BlockLuArrays a, int n, Array1<const int> PTR, Array1<const int> COLS, bool blocks,
                      bool* symmetric = nullptr);

// BLOCK_LU_SYMBOLIC's pattern for a structurally symmetric matrix whose
// factor's upper pattern is known already (as ORDER_POSTORDER gives it with
// its order): row r's columns above the diagonal, each once, in any order,
// are UCOLS(UPTR(r)) .. UCOLS(UPTR(r+1)-1). The fill is not made again: the
// result is the pattern BLOCK_LU_SYMBOLIC makes of the matrix, symmetric.
// Status 0, or 9000 when the factor arrays cannot grow.
int BLOCK_LU_SYMBOLIC_FROM_UPPER(BlockLuArrays a, int n, Array1<const int> UPTR, Array1<const int> UCOLS, bool blocks);

// Factor positions in use after BLOCK_LU_SYMBOLIC.
int BLOCK_LU_POSITIONS(BlockLuArrays a, int n);

// Position of pivot-order entry (r, c) in the factor pattern, 0 when absent.
int BLOCK_LU_FIND(BlockLuArrays a, int r, int c);

// Zeroes the values of every factor position (blocks false: the scalar ones).
void BLOCK_LU_ZERO(BlockLuArrays a, int n, bool blocks);

// Loads a matrix in pivot order whose rows are sorted subsets of the factor
// rows (row r at PTR(r) .. PTR(r+1)-1 with columns COLS and blocks V11..V22):
// its blocks go to their positions and every other position becomes zero.
// V12, V21, V22 may view nothing for the scalar variant.
void BLOCK_LU_LOAD_SORTED(BlockLuArrays a, int n, Array1<const int> PTR, Array1<const int> COLS,
                          Array1<const double> V11, Array1<const double> V12, Array1<const double> V21,
                          Array1<const double> V22);

// Numeric factorisation in place on the loaded values, pivots inverted.
// Perturb: each multiplier comes from its pivot block as it stands, the
// cofactor sums scaled by the reciprocal of the determinant, and the pivots
// are inverted only when every row is eliminated; returns 1 when a pivot was
// perturbed, else 0. Substitute (with
// pivot_min the smallest accepted |det|): returns the first pivot row that
// was replaced, in elimination order (those met while eliminating first,
// then in row order), else 0.
int BLOCK_LU_FACTOR(BlockLuArrays a, int n, BlockPivotRule rule, double pivot_min = 0.0);

// The factorisation above with the forward substitution of one right-hand
// side (H1/H2, pivot order, 1-based) done row by row as each row is
// eliminated, while the row is in cache; BLOCK_LU_SOLVE_BACKWARD then ends
// the solve. The same result as the factorisation and BLOCK_LU_SOLVE.
int BLOCK_LU_FACTOR_FORWARD(BlockLuArrays a, int n, BlockPivotRule rule, Array1<double> H1, Array1<double> H2,
                            double pivot_min = 0.0);

// The right-hand side of the factorisation above taken from B1/B2 in another
// order: row i of H1/H2 (pivot order) starts from B1/B2(PERM(i)), read as the
// row is eliminated, so that no separate pass puts it in pivot order first.
struct BlockRhsGather {
  Array1<const int> PERM;
  Array1<const double> B1, B2;
};
int BLOCK_LU_FACTOR_FORWARD(BlockLuArrays a, int n, BlockPivotRule rule, const BlockRhsGather& gather,
                            Array1<double> H1, Array1<double> H2, double pivot_min = 0.0);

// The same factorisation on the power flow's rule (Perturb), right-looking:
// each row, once final, updates the later rows that hold it, at positions
// taken from UMAP, which BLOCK_LU_UPDATE_MAP makes once per pattern (after
// BLOCK_LU_SYMBOLIC; IW is its work). The factor, the flag and the right-hand
// side are those of BLOCK_LU_FACTOR / BLOCK_LU_FACTOR_FORWARD bit for bit;
// the loops run over the upper part of each row alone. UMAP holds m (m + 1)
// entries for a row of m upper blocks, each where its position's block
// starts in YLU counted from position 1's (4 (p - 1) for position p), and
// 32 entries more at its end, which the elimination's look-ahead reads.
// Needs a structurally symmetric pattern (BLOCK_LU_PATTERN_SYMMETRIC). Status of the map: 0, 9000 when it
// cannot grow, kUpdateMapUnsymmetric (UMAP untouched) for any other pattern.
// symmetric_known: the analysis said the pattern is symmetric (the
// symmetric flag of BLOCK_LU_SYMBOLIC), so it is not checked again.
inline constexpr int kUpdateMapUnsymmetric = 1;
int BLOCK_LU_UPDATE_MAP(BlockLuArrays a, int n, Table<int>& UMAP, bool symmetric_known = false);
// The entries of that map for the analysed pattern.
std::int64_t BLOCK_LU_UPDATE_MAP_SIZE(BlockLuArrays a, int n);
// The widest vectors, in bits, that the elimination above may use where the
// processor has them (512, 256, or 128 for none wider than two doubles);
// every width gives the same bits.
extern int BLOCK_LU_VECTOR_BITS;
int BLOCK_LU_FACTOR_MAPPED(BlockLuArrays a, int n, const Table<int>& UMAP);
int BLOCK_LU_FACTOR_MAPPED(BlockLuArrays a, int n, const Table<int>& UMAP, const BlockRhsGather& gather,
                           Array1<double> H1, Array1<double> H2);

// Scalar variant on the one value per position: no pivot test (a zero pivot gives an
// infinite or undefined value), pivots inverted.
void BLOCK_LU_FACTOR_SCALAR(BlockLuArrays a, int n);

// Where a solve also writes its solution in the caller's order, each row as
// the backward substitution finds it: row k (pivot order) to X1/X2(PERM(k)),
// PERM a permutation of 1..n, so that no pass over the whole solution is
// needed after it. H1/H2 hold the solution in pivot order as well.
struct BlockSolutionScatter {
  Array1<const int> PERM;
  Array1<double> X1, X2;
};

// Forward and backward substitution in place on H1/H2 (pivot order, 1-based).
void BLOCK_LU_SOLVE(BlockLuArrays a, int n, Array1<double> H1, Array1<double> H2);
void BLOCK_LU_SOLVE(BlockLuArrays a, int n, Array1<double> H1, Array1<double> H2,
                    const BlockSolutionScatter& scatter);
// The backward half of BLOCK_LU_SOLVE, on a forward substitution done.
void BLOCK_LU_SOLVE_BACKWARD(BlockLuArrays a, int n, Array1<double> H1, Array1<double> H2);
void BLOCK_LU_SOLVE_BACKWARD(BlockLuArrays a, int n, Array1<double> H1, Array1<double> H2,
                             const BlockSolutionScatter& scatter);
void BLOCK_LU_SOLVE_SCALAR(BlockLuArrays a, int n, Array1<double> H);
// Whether every lower entry (k, c) of the factor's pattern has its upper
// entry (c, k): the pattern of a structurally symmetric matrix, whose
// elimination tree gives the rows a sparse right-hand side reaches.
bool BLOCK_LU_PATTERN_SYMMETRIC(BlockLuArrays a, int n);
// The forward substitution of a system that differs from the factorised
// one A by E M E^T, E the two unit block columns of block rows p and q
// (pivot order) and M 4 x 4 (p's two unknowns, then q's): on return H1/H2
// hold L^-1 (b - E w) with w from the Sherman-Morrison-Woodbury identity, so
// that BLOCK_LU_SOLVE_BACKWARD ends the solve of (A + E M E^T) x = b. The
// rows p and q reach only their ancestors in the elimination tree, which is
// all the extra work does. False (H1/H2 then of no use) when the pattern
// breaks that or I + M S is singular (S: A^-1 at those rows and columns).
// Needs a structurally symmetric pattern (BLOCK_LU_PATTERN_SYMMETRIC).
bool BLOCK_LU_SOLVE_CORRECTED(BlockLuArrays a, int n, int p, int q, const double m[4][4], Array1<double> H1,
                              Array1<double> H2);

void BLOCK_LU_SOLVE_MANY(BlockLuArrays a, int n, int m, double* h);


}  // namespace kelvora::numerics
