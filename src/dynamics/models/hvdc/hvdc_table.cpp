// The table of dynamic DC links: allocation beside the pole table, the data
// line of HVDC01 (read, edit, format, write), registration, the link to the
// power-flow pole, and the small operations events, plots and the variable
// lookup use.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/hvdc/hvdc_internal.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"

namespace kelvora {

// Rows are numbered from 1. HVDC_CUR points either at a row of this table or at HVDC_STAGED, so it
// has to be aimed back at the staged record before the rows are released or replaced, or it would
// dangle.
Table<HVDC_REC> HVDC;
HVDC_REC HVDC_STAGED;
HVDC_REC* HVDC_CUR = &HVDC_STAGED;

namespace {

constexpr const char* kTitles[] = {"Ret Bus", "Inv Bus",  "Pole No",  "RetModel", "InvModel",
                                   "Line H",  "LineOhms", "Vdc Base", "RBusName", "IBusName"};

// A copy of the link table and both control tables. They are kept together because row i of each
// control table belongs to link i; held is set only when all three copies succeeded.
struct Saved {
  bool held = false;
  Table<HVDC_REC> links;
  Table<CONV_CTRL_REC> rect, inv;
};
Saved saved;

// The guard of nearly every entry point below: a missing table, row 0 or a row past the count
// makes a getter answer with a zero or blank value and an action do nothing.
bool valid(int i) { return HVDC.allocated() && i >= 1 && i <= HVDC.count(); }

EXTNUM bus_from(const FText<9>& text) {
  std::string_view t = text.view();
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return EXTNUM_FROM_TEXT(t);
}

// The ten fields of a data line into r. False with status 7000 when the line
// cannot be read, a line that stops before the bus names among them.
bool parse_line(std::string_view line, HVDC_REC& r) {
  FText<9> rb = " ", ib = " ";
  FText<2> ckt = " ";
  std::int32_t rect = 0, inv = 0;
  double h = 0.0, ohm = 0.0, vb = 0.0;
  FText<12> rname = " ", iname = " ";
  const rt::Target all[] = {rt::Target::of(rb), rt::Target::of(ib),    rt::Target::of(ckt),   rt::Target::of(rect),
                            rt::Target::of(inv), rt::Target::of(h),    rt::Target::of(ohm),   rt::Target::of(vb),
                            rt::Target::of(rname), rt::Target::of(iname)};
  const int ios = rt::LIST_READ_FINITE(line, all);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    return false;
  }
  r.type = HVDC01_TYPE;
  // The rectifier bus is decoded before the values are checked because the refusal message names
  // the link by it.
  r.rec_bus = bus_from(rb);
  if (!CHECK_LINE_VALUES(MODEL_PLACE("HVDC", r.rec_bus), all, "DC link refused.")) return false;
  r.inv_bus = bus_from(ib);
  // The lookup works on a copy, so a bus name that does not resolve leaves the number read from
  // the line in place.
  EXTNUM resolved = r.rec_bus;
  if (BUS_RESOLVE_REF(resolved, rname.view())) r.rec_bus = resolved;
  resolved = r.inv_bus;
  if (BUS_RESOLVE_REF(resolved, iname.view())) r.inv_bus = resolved;
  ID2_ADJUSTL(ckt);
  // The comparison needs the identifier left-justified first; a circuit given as 0 then means
  // circuit 1, and the pole search sees "1 ".
  if (ckt == "0 ") ckt = "1 ";
  r.circuit = ckt;
  r.rect_type = rect;
  r.inv_type = inv;
  r.H = h;
  r.ohm = ohm;
  r.vdc_base = vb;
  return true;
}

// The checks and the pole link of a parsed record (the current record).
void settle(HVDC_REC& r) {
  // HVDC_CUR must already point at r: the pole search below takes no argument and fills in the
  // current record.
  CHECK_MIN_ELSE_DEFAULT("Elo  CC", "Xl  ", r.rec_bus, r.H);
  // These are the link's own states only; the states of the two controls are counted separately
  // and added at registration.
  r.nstates = 5;
  // A link without a pole is reported but not refused here. It goes on with pole 0.
  if (!HVDC_LINK_TO_POLE()) {
    DYN_WARN_BUS_NOT_FOUND("HVDC    ", r.rec_bus);
    MSG_FORMAT_LINE("('Error(HVDC): DC Link ',A9,'-',A9,'#',A2,' not found in power flow data')",
                    {EXTNUM_TO_TEXT(r.rec_bus), EXTNUM_TO_TEXT(r.inv_bus), r.circuit});
  }
}

// The reals as F11.4, a value four decimals would change written with the
// digits it needs; both names " xx" right-justified in their A12 columns,
// which only stand in for the numbers.
std::string format_line(const HVDC_REC& r) {
  const std::string name = rt::FMT("(1X,A12)", {" xx"});
  // The field order has to stay that of parse_line and kTitles, since the formatted line goes back
  // through parse_line after an edit.
  return " " + EXTNUM_TO_TEXT(r.rec_bus).str() + " " + EXTNUM_TO_TEXT(r.inv_bus).str() + " " + r.circuit.str() +
         rt::FMT("(2(1X,I3))", {r.rect_type, r.inv_type}) +
         rt::FMT_EXACT("(3(1X,F11.4))", {r.H, r.ohm, r.vdc_base}) + name + name;
}

void read_mode(int& arg) {
  // The link is built in the staged record and reaches the table only after its own line, both
  // controls, the capacity and the registration have passed. Starting from an empty record keeps
  // values of the previously read link out of this one.
  HVDC_STAGED = HVDC_REC{};
  HVDC_CUR = &HVDC_STAGED;
  std::string line;
  if (DYN_READ_DATA_LINE(line) != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    return;
  }
  DYN_SET_LINE(DYN_EDIT_LINE, line);
  if (!parse_line(line, HVDC_STAGED)) return;
  settle(HVDC_STAGED);
  // Each control adds its number of states to arg, so it must start at zero. A type 2 inverter,
  // for example, adds 3.
  arg = 0;
  double rect_ok = 0.0, inv_ok = 0.0;
  HVDC_REC_CTRL_RUN(DYN_MODE_READ, HVDC_STAGED.rect_type, arg, rect_ok);
  // A control of a known type that refused a value refuses the link.
  if (DYN_STATUS == status::READ_ERROR || (DYN_STATUS == status::DATA_ERROR && rect_ok >= 0.0)) return;
  // An unknown rectifier type reads no lines: the inverter must not take
  // them for its own. The reader passes over the rest of the record.
  if (rect_ok >= 0.0) {
    HVDC_INV_CTRL_RUN(DYN_MODE_READ, HVDC_STAGED.inv_type, arg, inv_ok);
    if (DYN_STATUS == status::READ_ERROR || (DYN_STATUS == status::DATA_ERROR && inv_ok >= 0.0)) return;
  }
  // Capacity is tested only after the controls have read their lines, so a link refused for lack
  // of room has already taken them from the input. With 3 rows in use and a capacity of 3, the
  // next link is refused.
  const int count = HVDC_DYN_COUNT();
  if (count >= HVDC_MAX_LINKS || count >= HVDC.capacity()) {
    MSG_WRITE_CAPACITY("HVDC");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  if (rect_ok < 0.0 || inv_ok < 0.0) {
    MSG_LINE("Error(HVDC): Rectifier or inverter model not found");
    return;
  }
  FText<2> id = HVDC_STAGED.circuit;
  int st = 0;
  // Registration comes before the count is raised, so a refusal leaves the link table as it was.
  // The state total is the link's 5 plus what the controls added to arg.
  DIN_REGISTER_LINK_MODEL(DYN_CAT_HVDC, count + 1, "HVDC    ", HVDC_STAGED.rec_bus, HVDC_STAGED.inv_bus,
                          HVDC_STAGED.nstates + arg, id, HVDC01_TYPE, st);
  if (st != 0) {
    DYN_STATUS = st;
    return;
  }
  const int n = count + 1;
  HVDC.set_count(n);
  HVDC[n] = HVDC_STAGED;
  // The entry just registered is the last one, so the registry count is its index.
  HVDC[n].din = DIN_COUNT();
  // The staged controls go to the same row number as the link; later code finds the controls of
  // link n at row n.
  RETCTRL_COMMIT(HVDC_STAGED.rect_type, n);
  INVCTRL_COMMIT(HVDC_STAGED.inv_type, n);
  HVDC_CUR = &HVDC[n];
}

void edit_mode(int i, int& arg) {
  arg = 0;
  if (!valid(i)) return;
  HVDC_STAGED = HVDC[i];
  HVDC_CUR = &HVDC_STAGED;
  // The edited line is parsed into a separate copy, so a line that is refused leaves the stored
  // row untouched.
  HVDC_REC parsed = HVDC[i];
  if (!parse_line(DYN_EDIT_LINE, parsed)) return;
  // The link keeps its buses, pole, control types and registry entry: the
  // registry and the controls' state counts were settled when it was read.
  HVDC_STAGED.H = parsed.H;
  HVDC_STAGED.ohm = parsed.ohm;
  HVDC_STAGED.vdc_base = parsed.vdc_base;
  // Settling again repeats the check of H and refreshes the pole data; it works on the staged
  // record, which is why HVDC_CUR was aimed there first.
  settle(HVDC_STAGED);
  HVDC[i] = HVDC_STAGED;
  HVDC_CUR = &HVDC[i];
}

void format_mode(int i, int& arg) {
  arg = 0;
  if (!valid(i)) return;
  HVDC_CUR = &HVDC[i];
  DYN_SET_LINE(DYN_EDIT_LINE, format_line(HVDC[i]));
  // All slots are blanked first so that titles of a model shown earlier do not remain behind the
  // ten set here. TITL0 counts from 1 and kTitles from 0.
  for (std::size_t k = 1; k <= DYN_TITLE_SLOTS; ++k) TITL0[k] = "void";
  for (std::size_t k = 0; k < std::size(kTitles); ++k) TITL0[k + 1] = kTitles[k];
  DYN_EDIT_NF0 = static_cast<int>(std::size(kTitles));
}

void write_mode(int i, int& arg) {
  arg = 0;
  if (!valid(i)) return;
  HVDC_CUR = &HVDC[i];
  std::string line = format_line(HVDC[i]);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const rt::Value kw[] = {"HVDC01"};
  // The keyword, the link's line, the rectifier and the inverter are written in the order in which
  // reading expects them.
  int ios = DYN_WRITE_DATA_LINE(rt::LIST_WRITE(kw));
  if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(line);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    return;
  }
  DYN_EDIT_NF0 = static_cast<int>(std::size(kTitles));
  int kinds = 0;
  double unused = 0.0;
  // The second argument is the table row here, whereas reading passes the control type, because no
  // row exists at that point.
  HVDC_REC_CTRL_RUN(DYN_MODE_WRITE, i, kinds, unused);
  HVDC_INV_CTRL_RUN(DYN_MODE_WRITE, i, kinds, unused);
}

}  // namespace

namespace hvdc {

void data_mode(int mode, int i, int& arg) {
  switch (mode) {
    case DYN_MODE_READ: read_mode(arg); break;
    case DYN_MODE_EDIT_PARSE: edit_mode(i, arg); break;
    case DYN_MODE_EDIT_FORMAT: format_mode(i, arg); break;
    case DYN_MODE_WRITE: write_mode(i, arg); break;
    default: break;
  }
}

// Falls back to the current record when i is no row.
HVDC_REC& link_of(int i) { return valid(i) ? HVDC[i] : *HVDC_CUR; }

}  // namespace hvdc

void HVDC_TABLE_ALLOC(int& status) {
  // The controls are freed first; if that fails the link table is kept whole. The new table has
  // room for one link per power-flow pole, and its old rows are lost.
  CONV_CTRL_FREE(status);
  if (status != 0) return;
  HVDC_CUR = &HVDC_STAGED;
  if (HVDC.allocated()) HVDC.release();
  if (!HVDC.allocate(std::max(DCPOLE_COUNT(), 0))) {
    status = status::ALLOC_FAILED;
    return;
  }
  CONV_CTRL_ALLOC(status);
}

void HVDC_TABLE_FREE(int& status) {
  CONV_CTRL_FREE(status);
  if (status != 0) return;
  HVDC_CUR = &HVDC_STAGED;
  if (HVDC.allocated()) HVDC.release();
}

int HVDC_DYN_COUNT() { return HVDC.allocated() ? HVDC.count() : 0; }

void HVDC_SET_COUNT(int n) {
  // With a capacity of 4, a request for 7 gives 4 and a request for -1 gives 0.
  if (HVDC.allocated()) HVDC.set_count(std::clamp(n, 0, HVDC.capacity()));
}

int HVDC_FIND_BY_ID(int k) {
  if (k < 1 || k > DCPOLE_COUNT()) return 0;
  const DCPOLE_REC& p = P1[k];
  for (int i = 1; i <= HVDC_DYN_COUNT(); ++i) {
    const HVDC_REC& r = HVDC[i];
    if (r.circuit != p.POLE) continue;
    // A link named from the inverter end also matches here, unlike in HVDC_LINK_TO_POLE and
    // HVDC_POLE_HAS_MODEL, which want the pole's own orientation.
    if ((r.rec_bus == p.RECBUS && r.inv_bus == p.INVBUS) || (r.rec_bus == p.INVBUS && r.inv_bus == p.RECBUS))
      return i;
  }
  return 0;
}

// Works on the current record and takes the first pole with the same buses and circuit. On failure
// only the pole number is cleared; electrical data copied earlier stays in the record.
bool HVDC_LINK_TO_POLE() {
  HVDC_REC& r = *HVDC_CUR;
  for (int k = 1; k <= DCPOLE_COUNT(); ++k) {
    const DCPOLE_REC& p = P1[k];
    if (p.RECBUS == r.rec_bus && p.INVBUS == r.inv_bus && p.POLE == r.circuit) {
      HVDC_COPY_POLE_DATA(k);
      r.pole = k;
      return true;
    }
  }
  r.pole = 0;
  return false;
}

void HVDC_COPY_POLE_DATA(int k) {
  if (k < 1 || k > DCPOLE_COUNT()) return;
  const DCPOLE_REC& p = P1[k];
  HVDC_REC& r = *HVDC_CUR;
  r.Rl = p.RLINE;
  r.Rg = p.RGROUND;
  r.X_r = p.XCR;
  r.X_i = p.XCI;
  r.VB_r = p.VBASER;
  r.MVA = p.PBASER;
  // Inverter base voltage over rectifier base voltage: 200 over 250 gives 0.8. A zero rectifier
  // base gives 1 instead of a division by zero.
  r.rho = p.VBASER != 0.0 ? p.VBASEI / p.VBASER : 1.0;
  r.tapmin_r = p.TAPMINR;
  r.tapmax_r = p.TAPRMAXR;
  r.tapmin_i = p.TAPMINI;
  r.tapmax_i = p.TAPRMAXI;
  r.n = p.NCONV;
}

// Lays out the variables as link, rectifier control, inverter control. With first at 101 and 5
// link states, the rectifier starts at 106; if it has 2 states, the inverter starts at 108.
// HVDC_VARIABLE_OWNER relies on the same order.
void HVDC_SET_FIRST_VARIABLES(int i) {
  if (!valid(i)) return;
  HVDC_REC& r = HVDC[i];
  HVDC_CUR = &r;
  // A link that never started has no variables, nor have its controls.
  const int own = r.first >= 1 ? r.first + r.nstates : 0;
  if (i <= RETCTRL.count()) RETCTRL[i].first = own;
  if (i <= INVCTRL.count()) INVCTRL[i].first = own > 0 ? own + RETCTRL_STATE_COUNT(i) : 0;
}

// Turns a position q, counted from 1, into its owner (1 link, 2 rectifier, 3 inverter) and the
// offset within it. With 5, 2 and 3 states, q = 6 gives part 2 offset 1, q = 8 gives part 3 offset
// 1, and q = 11 gives 0 and 0.
void HVDC_VARIABLE_OWNER(int i, int q, int& part, int& offset) {
  part = offset = 0;
  if (!valid(i) || q < 1) return;
  const int own = HVDC[i].nstates, rect = RETCTRL_STATE_COUNT(i), inv = INVCTRL_STATE_COUNT(i);
  if (q <= own) {
    part = 1, offset = q;
  } else if (q <= own + rect) {
    part = 2, offset = q - own;
  } else if (q <= own + rect + inv) {
    part = 3, offset = q - own - rect;
  }
}

EXTNUM HVDC_GET_RECT_BUS(int i) { return valid(i) ? HVDC[i].rec_bus : EXTNUM{}; }
EXTNUM HVDC_GET_INV_BUS(int i) { return valid(i) ? HVDC[i].inv_bus : EXTNUM{}; }

void HVDC_LINK_LABEL(int i, std::string& text) {
  if (!valid(i)) {
    BRANCH_LABEL_FROM_BUSES(0, 0, "  ", text);
    return;
  }
  BRANCH_LABEL_FROM_BUSES(BUS_FIND_INDEX(HVDC[i].rec_bus), BUS_FIND_INDEX(HVDC[i].inv_bus), HVDC[i].circuit.view(),
                          text);
}

void HVDC_SET_ALL_FLAGS(LOGICAL value) {
  for (int i = 1; i <= HVDC_DYN_COUNT(); ++i) {
    const int e = HVDC[i].din;
    // The range test passes over a link whose entry number does not point into the registry.
    if (e >= 1 && e <= DIN_COUNT()) DIN[e].out_of_service = value;
  }
}

void HVDC_BLOCK(int i) {
  if (valid(i)) HVDC[i].blocked = L_TRUE;
}

void HVDC_CURRENT_ORDER_STEP(int i, double percent) {
  // The change is relative to the present order, so steps compound: two steps of 10 percent take
  // 1.0 to 1.21, and -100 gives zero.
  if (valid(i)) HVDC[i].Io *= 1.0 + percent / 100.0;
}

bool HVDC_POLE_HAS_MODEL(int k) {
  if (k < 1 || k > DCPOLE_COUNT()) return false;
  const DCPOLE_REC& p = P1[k];
  for (int i = 1; i <= HVDC_DYN_COUNT(); ++i) {
    const HVDC_REC& r = HVDC[i];
    // Only a link named in the pole's own orientation is simulated.
    if (r.rec_bus != p.RECBUS || r.inv_bus != p.INVBUS || r.circuit != p.POLE) continue;
    const int e = r.din;
    // An out-of-service link does not end the search; a later link on the same pole may still
    // count.
    if (e >= 1 && e <= DIN_COUNT() && !IS_TRUE(DIN[e].out_of_service)) return true;
  }
  return false;
}

double HVDC_GET_PR(int i) { return valid(i) ? HVDC[i].Pr : 0.0; }
double HVDC_GET_PI(int i) { return valid(i) ? HVDC[i].Pi : 0.0; }
double HVDC_GET_QR(int i) { return valid(i) ? HVDC[i].Qr : 0.0; }
double HVDC_GET_QI(int i) { return valid(i) ? HVDC[i].Qi : 0.0; }
double HVDC_GET_VDR(int i) { return valid(i) ? HVDC[i].Vdr : 0.0; }
double HVDC_GET_VDI(int i) { return valid(i) ? HVDC[i].Vdi : 0.0; }
double HVDC_GET_ID(int i) { return valid(i) ? HVDC[i].Id : 0.0; }
LOGICAL HVDC_GET_BLOCKED(int i) { return valid(i) ? HVDC[i].blocked : L_FALSE; }

namespace {
// Rounding or extreme inputs can push a cosine just past 1 or -1, where acos would return NaN.
double clamp1(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }
}  // namespace

double HVDC_DC_VOLTAGE(double a, double b, double c, double d) { return a * std::cos(b) - c * d; }

double HVDC_EXTINCTION_ANGLE(double a, double b, double c) {
  const double x = b != 0.0 ? 2.0 * a / b - std::cos(hvdc::kPi - c) : 1.0;
  return std::acos(clamp1(x));
}

double HVDC_ANGLE_FROM_VOLTAGE(double a, double b, double c, double d) {
  const double x = b != 0.0 && c != 0.0 ? 2.0 * a / (b * c) - 1.0 + d / b : 1.0;
  return std::acos(clamp1(x));
}

void HVDC_TABLE_CLEAR() {
  int st = 0;
  HVDC_TABLE_ALLOC(st);
}

void HVDC_TABLE_SAVE() {
  // The copies stop at the first failure, and held then stays false, which makes a later restore
  // do nothing.
  saved.held = saved.links.copy_from(HVDC) && saved.rect.copy_from(RETCTRL) && saved.inv.copy_from(INVCTRL);
}

void HVDC_TABLE_RESTORE() {
  if (!saved.held) return;
  HVDC.copy_from(saved.links);
  RETCTRL.copy_from(saved.rect);
  INVCTRL.copy_from(saved.inv);
  // The three pointers may refer to rows of the tables just replaced, so they return to the staged
  // records. The snapshot stays held and can be restored again until it is dropped.
  HVDC_CUR = &HVDC_STAGED;
  RETCTRL_CURRENT = &RETCTRL_STAGED;
  INVCTRL_CURRENT = &INVCTRL_STAGED;
}

void HVDC_TABLE_DROP_SAVED() {
  saved.held = false;
  saved.links.release();
  saved.rect.release();
  saved.inv.release();
}

void HVDC_DIN_REMOVED(int entry) {
  for (int i = 1; i <= HVDC_DYN_COUNT(); ++i)
    if (HVDC[i].din > entry) --HVDC[i].din;
}

}  // namespace kelvora
