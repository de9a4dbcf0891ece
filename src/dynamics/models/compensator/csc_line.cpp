/*
 * Gives a family of series compensator models one shared body: a model supplies callbacks and
 * texts, and a mode switch runs them on a numbered record. Data passes from the file or the editor
 * through exchange lines into the work record CSC_TEMP, and reaches the stored records only after
 * its parse succeeds. At run time the device acts as two current variables at `first` and `first +
 * 1`, driven by the voltage difference across the controlled branch times an added susceptance.
 * Initialisation has to come before the Jacobian, residual and limit calls, which are skipped
 * while `first` is below 1.
 */
#include "dynamics/models/compensator/csc_line.h"

#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

#include <cmath>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// The identification line's titles (editor heading cells).
constexpr const char* kIdTitles[] = {"Bus From", "Bus To", "Circuit", "Bm From", "Bm To", "Circ m", "BFName", "BTName"};
constexpr const char* kIdTitles3[] = {"Bus From", "Bus To", "Circ",  "Bf2 From", "Bt2 To", "Circ2",
                                      "Bf3 From", "Bt3 To", "Circ3", "BFName",   "BTName"};

// Leading blanks are stripped before the conversion, so an all-blank field reaches
// EXTNUM_FROM_TEXT as an empty view.
EXTNUM bus_of(const FText<9>& text) {
  std::string_view t = text.view();
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return EXTNUM_FROM_TEXT(t);
}

// Circuit "0 " is stored as "1 ", so both spellings name the same circuit when records are
// compared or branches looked up.
void circuit(FText<2>& id) {
  ID2_ADJUSTL(id);
  if (id.view() == "0 ") id = "1 ";
}

// False means only that `at` is not the FROMBUS; callers then take the to end. k must already be
// in range, since it indexes BRANCH directly.
bool from_end(int k, const EXTNUM& at) { return EXTNUM_EQUAL(BRANCH[k].FROMBUS, at); }

}  // namespace

void CSC_READ_FILE_LINES(int lines) {
  for (int l = 0; l < lines; ++l) {
    // A new string on each pass, so a read that delivers nothing cannot leave the previous line's
    // text behind.
    std::string text;
    DYN_READ_DATA_LINE(text);  // empty past the end: the parse decides
    DYN_SET_LINE(DYN_EXCHANGE_LINE(l), text);
  }
}

bool CSC_PARSE_ID_LINE(std::string_view text, CSC_REC& r, bool two) {
  // The targets start from the record's present values, so an item the list read leaves untouched
  // keeps its old value. Reading into locals also means that a failed read changes nothing in r.
  FText<9> bf = EXTNUM_TO_TEXT(r.from), bt = EXTNUM_TO_TEXT(r.to);
  FText<9> mf = EXTNUM_TO_TEXT(r.m1_from), mt = EXTNUM_TO_TEXT(r.m1_to);
  FText<9> nf2 = EXTNUM_TO_TEXT(r.m2_from), nt2 = EXTNUM_TO_TEXT(r.m2_to);
  FText<2> ckt = r.ckt, cm = r.ckt2, cm2 = r.ckt3;
  FText<12> nf, nt;
  std::vector<rt::Target> t = {rt::Target::of(bf), rt::Target::of(bt), rt::Target::of(ckt),
                               rt::Target::of(mf), rt::Target::of(mt), rt::Target::of(cm)};
  // Targets are filled in line order, so the second monitored branch has to go in before the two
  // names.
  if (two) {
    t.push_back(rt::Target::of(nf2));
    t.push_back(rt::Target::of(nt2));
    t.push_back(rt::Target::of(cm2));
  }
  t.push_back(rt::Target::of(nf));
  t.push_back(rt::Target::of(nt));
  if (rt::LIST_READ(text, t) != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    return false;
  }
  r.from = bus_of(bf);
  r.to = bus_of(bt);
  r.m1_from = bus_of(mf);
  r.m1_to = bus_of(mt);
  // One from-side name serves every from bus on the line and one to-side name every to bus; the
  // line has no separate names for the monitored branches.
  BUS_RESOLVE_REF(r.from, nf.view());
  BUS_RESOLVE_REF(r.m1_from, nf.view());
  BUS_RESOLVE_REF(r.to, nt.view());
  BUS_RESOLVE_REF(r.m1_to, nt.view());
  circuit(ckt);
  circuit(cm);
  r.ckt = ckt;
  r.ckt2 = cm;
  if (two) {
    r.m2_from = bus_of(nf2);
    r.m2_to = bus_of(nt2);
    BUS_RESOLVE_REF(r.m2_from, nf.view());
    BUS_RESOLVE_REF(r.m2_to, nt.view());
    circuit(cm2);
    r.ckt3 = cm2;
  }
  return true;
}

std::string CSC_ID_LINE_TEXT(const CSC_REC& r, bool two) {
  // Each branch group takes 9+1+9+1+2 = 22 columns and each name 13, so this form is 44 + 26 = 70
  // columns wide and the three-branch form 66 + 26 = 92. The name placeholders keep the last two
  // items present when the line is parsed again.
  if (!two)
    return rt::FMT("(2(A9,1X,A9,1X,A2),2(1X,A12))", {EXTNUM_TO_TEXT(r.from), EXTNUM_TO_TEXT(r.to), r.ckt,
                                                    EXTNUM_TO_TEXT(r.m1_from), EXTNUM_TO_TEXT(r.m1_to), r.ckt2,
                                                    " xx ", " xx "});
  return rt::FMT("(3(A9,1X,A9,1X,A2),2(1X,A12))",
                 {EXTNUM_TO_TEXT(r.from), EXTNUM_TO_TEXT(r.to), r.ckt, EXTNUM_TO_TEXT(r.m1_from),
                  EXTNUM_TO_TEXT(r.m1_to), r.ckt2, EXTNUM_TO_TEXT(r.m2_from), EXTNUM_TO_TEXT(r.m2_to), r.ckt3,
                  " xx ", " xx "});
}

void CSC_ID_TITLES(bool two) {
  const char* const* titles = two ? kIdTitles3 : kIdTitles;
  // These counts must match the lengths of the two title arrays. TITL0 is filled from index 1, and
  // the "void" entry after the last title (index 9 or 12) is not counted in DYN_EDIT_NF0.
  const int count = two ? 11 : 8;
  for (int n = 1; n <= count; ++n) TITL0[static_cast<std::size_t>(n)] = titles[n - 1];
  TITL0[static_cast<std::size_t>(count + 1)] = "void";
  DYN_EDIT_NF0 = count;
}

bool CSC_PARSE_PARAMS(const DynLayout& layout, std::span<const int> slots, CSC_REC& r) {
  DynValues v;
  v.bus = r.from;
  // Layout value k belongs to P[slots[k]]; the same mapping is used on the way back, so the order
  // of `slots` must follow the layout. Loading the present values first gives the parse something
  // to keep for items it does not set.
  for (std::size_t k = 0; k < slots.size(); ++k) v.v[k] = r.P[static_cast<std::size_t>(slots[k])];
  const int ios = DYN_LAYOUT_PARSE_LINE(layout, 1, DYN_EXCHANGE_LINE(1), v);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, r.from, layout.tag);
    return false;
  }
  // Set again so that the checks work with the record's bus, whatever the parse left in v.
  v.bus = r.from;
  // An unusable set of values refuses the record without setting DYN_STATUS here, unlike a line
  // that does not read.
  if (!DYN_LAYOUT_USABLE(layout, v)) return false;
  DYN_LAYOUT_CHECK(layout, 0, v);
  DYN_LAYOUT_CHECK(layout, 1, v);
  // P is written only at this point, so every refusal above leaves the record's parameters as they
  // were.
  for (std::size_t k = 0; k < slots.size(); ++k) r.P[static_cast<std::size_t>(slots[k])] = v.v[k];
  return true;
}

void CSC_TO_EXCHANGE(const DynLayout& layout, std::span<const int> slots, const CSC_REC& r) {
  DynValues v;
  v.bus = r.from;
  for (std::size_t k = 0; k < slots.size(); ++k) v.v[k] = r.P[static_cast<std::size_t>(slots[k])];
  DYN_LAYOUT_TO_EXCHANGE(layout, v);
  // Comes after the layout call, so the identification line and its titles stand over anything the
  // layout put in the same places.
  DYN_SET_LINE(DYN_EDIT_LINE, CSC_ID_LINE_TEXT(r));
  CSC_ID_TITLES(false);
}

bool CSC_READ_PARAM_LINE(std::span<const CscParam> params, CSC_REC& r, std::string_view read_tag) {
  std::vector<rt::Target> t;
  // The targets point straight into r.P, so a failed read may leave some slots already changed.
  // Callers must drop the record on false, as CSC_READ_RECORD and CSC_EDIT_RECORD do with
  // CSC_TEMP.
  for (const CscParam& p : params) t.push_back(rt::Target::of(r.P[static_cast<std::size_t>(p.slot)]));
  const int ios = rt::LIST_READ_FINITE(DYN_EXCHANGE_LINE(1), t);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, r.from, read_tag);
    return false;
  }
  return CHECK_LINE_VALUES(MODEL_PLACE(read_tag, r.from), t, "Record refused.");
}

void CSC_PARAM_EXCHANGE(std::span<const CscParam> params, const CSC_REC& r, bool void_title) {
  DYN_SET_LINE(DYN_EDIT_LINE, CSC_ID_LINE_TEXT(r, true));
  std::string line;
  // Fields follow the order of `params`, the same order in which CSC_READ_PARAM_LINE fills the
  // slots.
  for (const CscParam& p : params) line += DYN_F10_3_FIELD(r.P[static_cast<std::size_t>(p.slot)]);
  DYN_SET_LINE(DBF1[1], line);
  CSC_ID_TITLES(true);
  const int n = static_cast<int>(params.size());
  for (int k = 1; k <= n; ++k) TITL1[static_cast<std::size_t>(k)] = params[static_cast<std::size_t>(k - 1)].title;
  // The closing "void" title sits one past the last parameter and is left out of DYN_EDIT_NF1.
  if (void_title) TITL1[static_cast<std::size_t>(n + 1)] = "void";
  DYN_EDIT_NF1 = n;
  DYN_EDIT_NL1 = 1;
}

int CSC_WRITE_EXCHANGE(std::string_view keyword) {
  // The value only views its text.
  const rt::Value kw[] = {keyword};
  int ios = DYN_WRITE_DATA_LINE(rt::LIST_WRITE(kw));
  // The loop ends at the first failed write, and that iostat is what the caller gets.
  for (int l = 0; l < 2 && ios == rt::IOSTAT_OK; ++l) {
    std::string text = DYN_EXCHANGE_LINE(l);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    ios = DYN_WRITE_DATA_LINE(text);
  }
  return ios;
}

void CSC_STORE_EDITED(int i) {
  if (i < 1 || i > TCSC_COUNT()) return;
  // `old` is a reference into the stored record, so everything needed from it has to be taken
  // before the assignment at the end overwrites it.
  const CSC_REC& old = CSC(i);
  // A compensator moved to another branch leaves the one it controlled:
  // that branch's flows must not go on adding its susceptance. The next
  // initialisation puts it on the new branch.
  const bool moved = !EXTNUM_EQUAL(old.from, CSC_TEMP.from) || !EXTNUM_EQUAL(old.to, CSC_TEMP.to) ||
                     old.ckt != CSC_TEMP.ckt;
  const int k = old.branch;
  // Cleared only while the branch still refers to this record's entry; a reference set since then
  // by another device stays.
  if (moved && k >= 1 && k <= BRANCH_COUNT && BRANCH[k].CSCREF == old.din) BRANCH[k].CSCREF = 0;
  CSC_TEMP.din = old.din;
  CSC(i) = CSC_TEMP;
}

void CSC_READ_RECORD(CscParse parse, std::string_view tag) {
  // Starting from a blank record keeps values of the previously read one from showing through
  // items the new lines leave out.
  CSC_TEMP = CSC_REC{};
  CSC_CUR = &CSC_TEMP;
  CSC_READ_FILE_LINES(2);
  if (parse(CSC_TEMP)) TCSC_APPEND(tag);
}

void CSC_EDIT_RECORD(int i, CscParse parse) {
  if (i < 1 || i > TCSC_COUNT()) return;
  // Starting from the stored record carries over the fields the edited lines do not hold. If the
  // parse refuses, only the work copy has changed.
  CSC_TEMP = CSC(i);
  CSC_CUR = &CSC_TEMP;
  if (parse(CSC_TEMP)) CSC_STORE_EDITED(i);
}

// With b = -1/x, the change is 1/x0 - 1/(x0 + dx) = dx / (x0 (x0 + dx)). For x0 = 0.1 and dx =
// -0.02 that is -0.02 / 0.008 = -2.5, the same as going from -10 to -12.5.
double CSC_SUSCEPTANCE_STEP(double x0, double dx) {
  const double d = x0 * (x0 + dx);
  return d != 0.0 ? dx / d : 0.0;
}

// The derivative of the step above by dx: for x0 = 0.1 and x = -0.02 it is 1 / 0.0064 = 156.25. x0
// = 0 gives 0 here too, in keeping with the step, which is then constantly 0.
double CSC_SUSCEPTANCE_SLOPE(double x0, double x) {
  const double d = x0 + x;
  return x0 != 0.0 && d != 0.0 ? 1.0 / (d * d) : 0.0;
}

double CSC_MONITORED_POWER(const CSC_REC& r, int k, const EXTNUM& at, double db) {
  // A branch index out of range counts as zero power, so a sum over two monitored branches still
  // works when one is not set.
  if (k < 1 || k > BRANCH_COUNT) return 0.0;
  if (k == r.branch) return from_end(k, at) ? TCSC_P_AT_FROM_END(k, 0.0, db) : TCSC_P_AT_TO_END(k, 0.0, db);
  return from_end(k, at) ? BRANCH_P_AT_FROM_END(k) : BRANCH_P_AT_TO_END(k);
}

double CSC_MONITORED_POWER_PLAIN(const CSC_REC& r, int k, const EXTNUM& at) {
  (void)r;
  if (k < 1 || k > BRANCH_COUNT) return 0.0;
  // Uses the series-device flow with zero increments for whichever branch is monitored, the
  // controlled one included.
  return from_end(k, at) ? TCSC_P_AT_FROM_END(k, 0.0, 0.0) : TCSC_P_AT_TO_END(k, 0.0, 0.0);
}

bool CSC_INIT_BRANCHES(CSC_REC& r, int entry, bool second_monitored) {
  // Until `first` is set again, CSC_MODEL_CALL treats the record as not running, so a failed
  // initialisation leaves it out of the equations.
  r.first = 0;
  // TCSC_FIND_BRANCHES is not handed the record, so the current-record pointer has to be set
  // before the call.
  CSC_CUR = &r;
  int k = 0;
  if (!TCSC_FIND_BRANCHES(k)) {
    DIN_SET_FLAGS(entry, L_FALSE);
    r.active = L_FALSE;
    return false;
  }
  r.from_index = BUS_FIND_INDEX(r.from);
  r.to_index = BUS_FIND_INDEX(r.to);
  r.m1_from_index = BUS_FIND_INDEX(r.m1_from);
  r.m1_to_index = BUS_FIND_INDEX(r.m1_to);
  r.m2_from_index = BUS_FIND_INDEX(r.m2_from);
  r.m2_to_index = BUS_FIND_INDEX(r.m2_to);
  bool missing = r.from_index == 0 || r.to_index == 0;
  // The first monitored branch's buses are required only when there is a second one. With a single
  // monitored branch an index of 0 does not stop the instance; `reserve` just skips the pair.
  if (second_monitored)
    missing = missing || r.m1_from_index == 0 || r.m1_to_index == 0 || r.m2_from_index == 0 || r.m2_to_index == 0;
  if (missing) {
    r.active = L_FALSE;
    DIN_SET_FLAGS(entry, L_FALSE);
    // Drops the branch's reference, so that it does not point to an instance that has left the
    // simulation.
    BRANCH[r.branch].CSCREF = 0;
    return false;
  }
  r.active = L_TRUE;
  BRANCH[r.branch].CSCREF = entry;
  // The measured power's rows couple the monitored buses with the controlled
  // ones through C: the network keeps (zero) entries where that lands.
  auto reserve = [&](int a, int b) {
    // A monitored bus may coincide with a controlled one, and a pair of equal buses needs no
    // off-diagonal entry. For controlled buses 3, 5 and monitored 5, 8, the pairs kept are 3-5,
    // 3-8 and 5-8, each in both directions.
    if (a == 0 || b == 0 || a == b) return;
    TDS_NET_ADD_OFFDIAG(a, b, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    TDS_NET_ADD_OFFDIAG(b, a, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
  };
  auto monitored = [&](int mk, int fi, int ti) {
    // Monitoring the controlled branch itself couples only its own two buses, so no further pair
    // is reserved.
    if (mk == r.branch) return;
    for (int c : {r.from_index, r.to_index})
      for (int m : {fi, ti}) reserve(c, m);
  };
  monitored(r.mbranch1, r.m1_from_index, r.m1_to_index);
  if (second_monitored) monitored(r.mbranch2, r.m2_from_index, r.m2_to_index);
  return true;
}

void CSC_UPDATE_CLOSED(CSC_REC& r) {
  r.closed = BRANCH_IS_CLOSED(r.branch) ? L_TRUE : L_FALSE;
  if (!IS_TRUE(r.closed)) {
    TDS_YN()[r.first] = 0.0;
    TDS_YN()[r.first + 1] = 0.0;
  }
}

void CSC_CURRENT_ROWS(const CSC_REC& r, int order, double dbp) {
  const Table<double>& vn = TDS_VN();
  const int p = r.first, f = r.from_index, t = r.to_index;
  TDS_JAC_PUT(p, -1, -1.0);
  // The currents are -(Vf - Vt) dB from the even-numbered voltages and +(Vf - Vt) dB from the
  // odd-numbered ones, the two parts of j dB (Vf - Vt). Bus f has its voltage at 2f - 1 and 2f, so
  // bus 3 uses entries 5 and 6. Rows are told apart by their sequence, so the first current's row
  // must be closed before the second's begins.
  TDS_JAC_PUT(order, 0, -(vn[2 * f] - vn[2 * t]) * dbp);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(p + 1, -1, -1.0);
  TDS_JAC_PUT(order, 0, (vn[2 * f - 1] - vn[2 * t - 1]) * dbp);
  TDS_JAC_END_ROW();
}

void CscColumns::add(int c, double v) {
  for (int k = 0; k < n; ++k) {
    if (col[k] == c) {
      value[k] += v;
      return;
    }
  }
  // Two branches with two buses each and two voltage parts per bus need at most 8 columns.
  // Branches 3-5 and 5-8 use only 6, because columns 9 and 10 of bus 5 are merged.
  if (n < 8) {
    col[n] = c;
    value[n++] = v;
  }
}

void CSC_POWER_PARTIALS(const CSC_REC& r, int k, const EXTNUM& at, double db, double s, CscColumns& cols,
                        double& dpr_db) {
  // Zeroed first so that an early return still gives a defined slope; it stays 0 unless k is the
  // controlled branch. The slope is not multiplied by s, while the voltage derivatives below are.
  dpr_db = 0.0;
  if (k < 1 || k > BRANCH_COUNT) return;
  double dei = 0, dfi = 0, dek = 0, dfk = 0;
  const bool fe = from_end(k, at);
  if (k == r.branch) {
    if (fe) {
      SERIES_DEV_PARTIALS_2(k, 0.0, db, dei, dfi, dek, dfk, dpr_db);
    } else {
      SERIES_DEV_PARTIALS_1(k, 0.0, db, dei, dfi, dek, dfk, dpr_db);
    }
  } else if (fe) {
    SERIES_DEV_PARTIALS_4(k, dei, dfi, dek, dfk);
  } else {
    SERIES_DEV_PARTIALS_3(k, dei, dfi, dek, dfk);
  }
  // Each derivative goes to the columns of the bus it belongs to, whatever
  // the orientation the data line names the branch in.
  const int bi = BUS_FIND_INDEX(BRANCH[k].FROMBUS), bk = BUS_FIND_INDEX(BRANCH[k].TOBUS);
  if (bi < 1 || bk < 1) return;
  cols.add(2 * bi - 1, s * dei);
  cols.add(2 * bi, s * dfi);
  cols.add(2 * bk - 1, s * dek);
  cols.add(2 * bk, s * dfk);
}

void CSC_PUT_B(const CscColumns& cols, int row) {
  for (int k = 0; k < cols.n; ++k) TDS_JAC_ADD_B(cols.value[k], row, cols.col[k]);
}

void CSC_POWER_COUPLING(const CSC_REC& r, int k, const EXTNUM& at, double db, double s, int row, double& dpr_db) {
  CscColumns cols;
  CSC_POWER_PARTIALS(r, k, at, db, s, cols, dpr_db);
  CSC_PUT_B(cols, row);
}

void CSC_CURRENT_COUPLING(const CSC_REC& r, double db) {
  const int p = r.first, f = r.from_index, t = r.to_index;
  // These are the voltage derivatives of the two products in CSC_CURRENT_RESIDUALS, so a sign
  // changed there must change here as well.
  TDS_JAC_ADD_B(-db, p, 2 * f);
  TDS_JAC_ADD_B(db, p + 1, 2 * f - 1);
  TDS_JAC_ADD_B(db, p, 2 * t);
  TDS_JAC_ADD_B(-db, p + 1, 2 * t - 1);
  // An open branch writes zeros instead of skipping the entries, so the same eight positions are
  // put in either state.
  const double on = IS_TRUE(r.closed) ? 1.0 : 0.0;
  TDS_JAC_ADD_C(on, 2 * f - 1, p);
  TDS_JAC_ADD_C(0.0, 2 * f, p);
  TDS_JAC_ADD_C(0.0, 2 * f - 1, p + 1);
  TDS_JAC_ADD_C(on, 2 * f, p + 1);
  TDS_JAC_ADD_C(-on, 2 * t - 1, p);
  TDS_JAC_ADD_C(0.0, 2 * t, p);
  TDS_JAC_ADD_C(0.0, 2 * t - 1, p + 1);
  TDS_JAC_ADD_C(-on, 2 * t, p + 1);
}

void CSC_CURRENT_RESIDUALS(const CSC_REC& r, double db) {
  const Table<double>& vn = TDS_VN();
  const int p = r.first, f = r.from_index, t = r.to_index;
  // Only the voltage product is added, on top of what F already holds; the -1 self terms of
  // CSC_CURRENT_ROWS have no counterpart here. A difference of 0.1 in the even-numbered voltages
  // with db = -2.5 adds 0.25 to F[p].
  TDS.F[p] -= (vn[2 * f] - vn[2 * t]) * db;
  TDS.F[p + 1] += (vn[2 * f - 1] - vn[2 * t - 1]) * db;
}

double CSC_MONITORED_SUM(const CSC_REC& r, double db, double scale) {
  return scale *
         (CSC_MONITORED_POWER(r, r.mbranch1, r.m1_from, db) + CSC_MONITORED_POWER(r, r.mbranch2, r.m2_from, db));
}

double CSC_ADDED_SUSCEPTANCE(const CSC_REC& r, int offset) {
  return CSC_SUSCEPTANCE_STEP(r.P[CSC_P_X0], TDS_YN()[r.first + offset]);
}

void CSC_POWER_ROW(const CSC_REC& r, int row, int order, double db, double dbp, double scale) {
  CscColumns cols;
  double d1 = 0.0, d2 = 0.0;
  // Both branches gather into the same columns, so derivatives by a shared bus are summed before
  // they are written.
  CSC_POWER_PARTIALS(r, r.mbranch1, r.m1_from, db, scale, cols, d1);
  CSC_POWER_PARTIALS(r, r.mbranch2, r.m2_from, db, scale, cols, d2);
  TDS_JAC_PUT(row, -1, -1.0);
  // d1 and d2 come back unscaled, so `scale` is applied here; the gathered columns already contain
  // it. Either is nonzero only when its branch is the controlled one.
  TDS_JAC_PUT(order, 0, scale * dbp * (d1 + d2));
  TDS_JAC_END_ROW();
  CSC_PUT_B(cols, row);
}

void CSC_POD_ROWS(int p, double l1, double l2, double du5, double du6) {
  // x3 follows x2, which leaves x2 - x3 as the first washout's output. x4 follows that, and x5
  // then filters x2 - x3 - x4, so each row repeats the terms of the one before and adds its own.
  TDS_JAC_PUT(p + 2, -1, 1.0);
  TDS_JAC_PUT(p + 3, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(p + 2, -1, 1.0);
  TDS_JAC_PUT(p + 3, -1, -1.0);
  TDS_JAC_PUT(p + 4, -1, -1.0);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(p + 2, -1, 1.0);
  TDS_JAC_PUT(p + 3, -1, -1.0);
  TDS_JAC_PUT(p + 4, -1, -1.0);
  TDS_JAC_PUT(p + 5, -1, -1.0);
  TDS_JAC_END_ROW();
  // x6 follows x2 directly, past both washouts, and so keeps the steady level they remove.
  TDS_JAC_PUT(p + 2, -1, 1.0);
  TDS_JAC_PUT(p + 6, -1, -1.0);
  TDS_JAC_END_ROW();
  // The two lead-lags in cascade: states x7 and x8, the second's output x9
  // (a lag of its own).
  const LeadLag a{l1}, b{l2};
  TDS_JAC_PUT(p + 5, 0, a.to_state() * du5);
  TDS_JAC_PUT(p + 6, 0, a.to_state() * du6);
  TDS_JAC_PUT(p + 7, -1, a.rate(0.0, 0.0).dx);
  TDS_JAC_END_ROW();
  // The second lead-lag is fed x7 plus the first one's direct share of u, so u reaches x8 through
  // the product of the two gains while x7 enters with b's gain alone.
  TDS_JAC_PUT(p + 5, 0, b.to_state() * a.to_output() * du5);
  TDS_JAC_PUT(p + 6, 0, b.to_state() * a.to_output() * du6);
  TDS_JAC_PUT(p + 7, -1, b.to_state());
  TDS_JAC_PUT(p + 8, -1, b.rate(0.0, 0.0).dx);
  TDS_JAC_END_ROW();
  TDS_JAC_PUT(p + 5, 0, b.to_output() * a.to_output() * du5);
  TDS_JAC_PUT(p + 6, 0, b.to_output() * a.to_output() * du6);
  TDS_JAC_PUT(p + 7, -1, b.to_output());
  TDS_JAC_PUT(p + 8, -1, b.output(0.0, 0.0).dx);
  TDS_JAC_PUT(p + 9, -1, -1.0);
  TDS_JAC_END_ROW();
}

void CSC_POD_RESIDUALS(int p, double l1, double l2, double u) {
  const LeadLag a{l1}, b{l2};
  // The gains on u must stay the same products as in CSC_POD_ROWS, or the Jacobian no longer
  // matches the residual. Only the share of u is added; the terms in the states themselves are
  // not.
  TDS.F[p + 7] += a.to_state() * u;
  TDS.F[p + 8] += b.to_state() * a.to_output() * u;
  TDS.F[p + 9] += b.to_output() * a.to_output() * u;
}

void CSC_MODEL_CALL(const CscModel& m, int mode, int i, int& arg, int entry) {
  const bool valid = i >= 1 && i <= TCSC_COUNT();
  // The order of the test matters: CSC(i) is looked up only once i is known to be in range.
  const bool running = valid && CSC(i).first >= 1;
  switch (mode) {
    case DYN_MODE_READ:
      arg = 0;
      CSC_READ_RECORD(m.parse, m.tag);
      break;
    case DYN_MODE_EDIT_PARSE:
      arg = 0;
      CSC_EDIT_RECORD(i, m.parse);
      break;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE: {
      // Leaves before `arg` is set, so the caller's value stays as it was when there is no such
      // record.
      if (!valid) return;
      int ios = rt::IOSTAT_OK;
      if (m.layout != nullptr) {
        CSC_TO_EXCHANGE(*m.layout, m.slots, CSC(i));
        if (mode == DYN_MODE_WRITE) ios = DYN_LAYOUT_WRITE(*m.layout);
      } else {
        CSC_PARAM_EXCHANGE(m.params, CSC(i), m.void_title);
        if (mode == DYN_MODE_WRITE) ios = CSC_WRITE_EXCHANGE(m.keyword);
      }
      // A failed write reports the same status as a failed read.
      if (ios != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
      arg = 1;
      break;
    }
    case DYN_MODE_PLOT_LIST:
      arg = m.layout != nullptr ? DYN_LAYOUT_PLOT_LIST(*m.layout) : DYN_NAMES_PLOT_LIST(m.keyword, m.plots);
      break;
    case DYN_MODE_PLOT_TITLE:
      if (m.layout != nullptr)
        DYN_LAYOUT_PLOT_TITLE(*m.layout, arg, DYN_PLOT_TITLE_ERROR);
      else
        DYN_NAMES_PLOT_TITLE(m.plots, arg, DYN_PLOT_TITLE_ERROR);
      break;
    case DYN_MODE_PLOT_VALUE:
      // A value is put even for an index without a record, so the trend still receives its number.
      TREND_PUT_VALUE(valid ? m.plot(CSC(i), arg) : 0.0);
      break;
    case DYN_MODE_INIT:
      // Asks only for a valid index, because `first` is not yet set when a record is initialised.
      if (valid) m.init(CSC(i), arg, entry);
      break;
    case DYN_MODE_JACOBIAN:
      if (running) m.jacobian(CSC(i));
      break;
    case DYN_MODE_RESIDUAL:
      if (running) m.residual(CSC(i));
      break;
    case DYN_MODE_LIMITS:
      // Models without limit logic leave `discrete` null.
      if (running && m.discrete != nullptr) m.discrete(CSC(i));
      break;
    default:
      break;
  }
}

void CSC_HOLD_AT_ZERO(const CSC_REC& r) {
  for (int k = 0; k < r.states; ++k) {
    TDS.F[r.first + k] = 0.0;
    TDS_YN()[r.first + k] = 0.0;
  }
  // Must follow the zeroing, since the injection is taken from the first two variables.
  CSC_INJECT(r);
}

void CSC_INJECT(const CSC_REC& r) {
  const Table<double>& y = TDS_YN();
  // The current leaves the network at the from bus and returns at the to bus, so the two
  // injections cancel in sum.
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, r.from_index, -y[r.first], -y[r.first + 1]);
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, r.to_index, y[r.first], y[r.first + 1]);
}

}  // namespace kelvora
