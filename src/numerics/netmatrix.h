#pragma once
// The network matrix of the time-domain simulation (also borrowed by the DC
// power flow, the DC angle estimate and the initial voltage estimate), its
// ordered 2x2-block form and the block LU factor.
//
// Y·V = I with one block row and one block column per bus. A complex
// admittance G + jB acts as the real block [[G, -B], [B, G]]; the diagonal
// block of bus p is
//   [[GMD + GG1, BB1 - BMD], [BMD + BB2, GMD + GG2]]
// where GG1, GG2, BB1, BB2 are the device terms the models put on their bus.
// Off-diagonal entries live in one shared store of sorted row lists
// (POINT, LINK, COL, GOD, BOD); positions are handed out by the callers'
// next-free counter and never given back.
//
// Capacities: the entry store starts at 3m + 20 entries, the ordered matrix at
// n + 3m + 20 positions and the factor at 6m + 20, as the callers size them
// from the branch count m. A larger network never overflows them: the store,
// the ordered matrix and the factor grow when they fill up. Should a growth
// fail for lack of memory, the entry is dropped and the store remembers
// status 9000, which the next routine with a status word returns
// (TDS_NET_SYMBOLIC, the one-call solves, TDS_NET_ADD_BRANCH) and
// TDS_NET_STORE_STATUS reports. The island search uses a queue of n + 1 buses,
// which cannot overflow.
//
// Vectors of the simulation core (the voltages VN, the injections HR/HI and
// the correction DV) are passed to the routines that use them.

#include "core/table.h"

namespace kelvora {

// Local results.
inline constexpr int TDS_NET_ROW_ENTRY_MISSING = 16;  // TDS_NET_ADD_BRANCH: no (i, j) entry
inline constexpr int TDS_NET_COL_ENTRY_MISSING = 17;  // TDS_NET_ADD_BRANCH: no (j, i) entry
inline constexpr int TDS_NET_BAD_ENTRY = 18;          // an entry on the diagonal or outside 1..n was dropped
inline constexpr int TDS_NET_MISMATCH = -5;           // TDS_NET_MISMATCH_CHECK: a bus above the tolerance

inline constexpr double TDS_NET_GROUND_G = 1e-5;      // artificial grounding conductance
inline constexpr double TDS_NET_PIVOT_MIN = 1e-11;    // smallest |det| of an accepted pivot block

struct TdsNetStore {
  int n = 0;  // buses of the matrix
  int m = 0;  // size argument (branch count) the capacities are computed from

  // Matrix.
  Table<double> GMD, BMD;            // diagonal conductance and susceptance per bus
  Table<double> GG1, GG2, BB1, BB2;  // device terms of the diagonal block: (1,1), (2,2), (1,2), (2,1)
  Table<int> GROUND;                 // LOGICAL: GMD holds only the grounding conductance
  Table<int> POINT;                  // first entry of each row, 0 = none
  Table<int> LINK;                   // next entry of the same row, 0 ends the row
  Table<int> COL;                    // column bus of each entry
  Table<double> GOD, BOD;            // off-diagonal conductance and susceptance
  Table<int> COLOR;                  // island number of each bus from the last search
  Table<int> QUEUE;                  // island search queue

  // Ordering and ordered matrix (pivot order).
  Table<int> PERM, INVP;             // PERM(i) = bus of pivot i; INVP(PERM(i)) = i
  Table<int> POINTY, COLY;           // row starts and pivot-order columns
  Table<double> Y11, Y12, Y21, Y22;  // blocks; the scalar variant uses Y11
  // Factor: row r holds lower blocks at POINTYL(r)..POINTYU(r)-1, the inverted
  // pivot block at POINTYU(r), upper blocks up to POINTYL(r+1)-1. The block
  // of position k is YLU(4k-3) .. YLU(4k), row by row (the susceptance
  // variant: its one value at YLU(k)).
  Table<int> POINTYL, POINTYU, COLYLU;
  Table<double> YLU;
  // Dense row accumulator by pivot column, with its sorted column list IW.
  Table<int> IW;
  Table<double> WORK11, WORK12, WORK21, WORK22;
  Table<double> HOR, HOI;            // right-hand side, then solution, in pivot order

  bool order_ready = false;          // PERM/INVP hold an ordering of the present n buses
  int assembled = 0;                 // the ordered matrix holds 1 blocks, 2 susceptances, 0 nothing
  int factor_kind = 0;               // the factor holds 1 blocks, 2 susceptances, 0 nothing
  int store_status = 0;              // 9000 after a failed growth, TDS_NET_BAD_ENTRY after a dropped entry
};

extern TdsNetStore TDS_NET;

// ---- Storage ----
void TDS_NET_ALLOC(int n, int m, int& status);  // 0, or 9000
void TDS_NET_FREE(int& status);                 // 0
void TDS_NET_CLEAR();
int TDS_NET_STORE_STATUS();                     // 0, 9000 or TDS_NET_BAD_ENTRY since the last TDS_NET_ALLOC

// ---- Building and changing the matrix ----
void TDS_NET_ADD_OFFDIAG(int i, int j, double g, double b, int& next);
void TDS_NET_ADD_SHUNT(int bus, double g, double b);
void TDS_NET_SET_SHUNT(int bus, double g, double b);
void TDS_NET_ADD_BRANCH(int i, int j, double gii, double bii, double gjj, double bjj, double gij, double bij,
                        double gji, double bji, int& status);
void TDS_GROUND_CHECK(int bus);
void TDS_NET_SET_DEVICE_DIAG(int bus, double gg1, double gg2, double bb1, double bb2);
void TDS_NET_ADD_DEVICE_DIAG(int bus, double gg1, double gg2, double bb1, double bb2);

// ---- Injections, residual and mismatch (vectors of the simulation core) ----
void TDS_SET_BUS_INJECTION(Table<double>& HR, Table<double>& HI, int bus, double ir, double ii);
void TDS_ADD_BUS_INJECTION(Table<double>& HR, Table<double>& HI, int bus, double ir, double ii);
// HR/HI of buses 1..n become Y·V - I (device terms left out).
void TDS_NET_RESIDUAL(int n, const Table<double>& VN, Table<double>& HR, Table<double>& HI);
// ERRVECT(k) = |Y·V - I| of bus k when above tolerance, else 0; status 0 or -5.
void TDS_NET_MISMATCH_CHECK(int n, double tolerance, const Table<double>& VN, const Table<double>& HR,
                            const Table<double>& HI, Table<double>& ERRVECT, int& status);

// ---- Islands ----
void TDS_FIND_ISLANDS(int n, int& count);
// The number of islands the last search found.
int TDS_ISLAND_COUNT();
int TDS_BUS_ISLAND_COLOR(int bus);
void TDS_ISLAND_BFS(Table<int>& QUEUE, int start, int previous);

// ---- Block LU ----
// Status 0, the store's status, or that of the ordering.
void TDS_NET_SYMBOLIC(int& status);
void TDS_NET_BUILD_BLOCKS();
void TDS_NET_ADD_BLOCK(int row_bus, int col_bus, double y11, double y12, double y21, double y22);
void TDS_NET_ADD_BLOCK_SCALAR(int row_bus, int col_bus, double y11);
// bus: 0, or the first bus whose pivot block was singular (replaced by the
// identity); -1 when the factor could not be stored for lack of memory.
void TDS_NET_LU_FULL(int& bus);
void TDS_NET_LU_REFACTOR();
// x(2k-1), x(2k) = real and imaginary part of bus k; re, im one entry per bus.
void TDS_NET_BLOCK_SOLVE(const Table<double>& re, const Table<double>& im, Table<double>& x);
void TDS_NET_SOLVE(const Table<double>& HR, const Table<double>& HI, Table<double>& DV);
void TDS_NET_SOLVE_ONE_SHOT(const Table<double>& re, const Table<double>& im, Table<double>& x, int& bus,
                            int& status);

// ---- Scalar susceptance variant: B·x = b ----
void TDS_NET_BUILD_SUSCEPTANCE();
void TDS_NET_LU_SUSCEPTANCE();
void TDS_NET_SOLVE_SUSCEPTANCE(const Table<double>& b, Table<double>& x);
void TDS_NET_SUSCEPTANCE_SOLVE_ONCE(const Table<double>& b, Table<double>& x, int& status);
// The names under which the power flow calls the scalar solves.
void TDS_NET_BLOCK_SOLVE_ONCE(const Table<double>& b, Table<double>& x, int& status);
void TDS_NET_RESOLVE(const Table<double>& b, Table<double>& x);

}  // namespace kelvora
