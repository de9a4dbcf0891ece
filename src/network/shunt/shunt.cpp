// Switched shunt table: storage, slots, the per-bus index and lookups, the
// setters that hand a device back to fixed representation, and the data
// checks run at every network build.

#include "network/shunt/shunt.h"

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/shunt/shunt_internal.h"
#include "network/table_backup.h"
#include "network/branch/tapctrl.h"
#include "platform/rt/rt.h"

namespace kelvora {

// Keeps the switched shunt devices in SHUNT, numbered from 1, with SHUNTST running parallel to
// hold their slots and SHT giving the device number of each internal bus. Bus lookups go from
// external number to internal bus through BUS_FIND_INDEX, then through SHT to the record, so SHT
// must be rebuilt by SHUNT_CLEAR_INDEX whenever devices move or buses are renumbered. The data
// checks correct records in place and pass limits on to the bus table. The setters that end
// voltage control write BO first and then call SHUNT_RELEASE_CONTROL, which carries it to the bus.
Table<SHUNT_REC> SHUNT;
Table<SHUNTST_REC> SHUNTST;
Table<std::int32_t> SHT;
Table<SHUNT_REC> SHUNTT;
Table<SHUNTST_REC> SHUNTTST;
Table<std::int32_t> SHTT;
int SHUNT_COUNT = 0;
int SHUNT_CAPACITY = 0;
int SHUNT_COUNT_SAVED = 0;
SHUNT_REC SHUNT_TEMP;

bool shunt_valid_index(int i) { return i >= 1 && i <= SHUNT_COUNT && i <= SHUNT.capacity(); }

// An SHT entry counts only if it names a device in use, so an entry left over from a larger table
// reads as 0, no device.
int shunt_at_bus_index(int b) {
  if (b < 1 || b > SHT.capacity()) return 0;
  const int i = SHT[b];
  return shunt_valid_index(i) ? i : 0;
}

// Splits the sets by the sign of B, since reactors and capacitors bound the range on opposite
// sides. Two units of -0.1 and three of 0.05 give BMIN -0.2 and BMAX 0.15.
void shunt_range(SHUNT_REC& r) {
  double upper = 0.0;
  double lower = 0.0;
  for (int j = 0; j < SHUNT_SETS; ++j) {
    const double x = r.NB[static_cast<std::size_t>(j)] * r.B[static_cast<std::size_t>(j)];
    if (r.B[static_cast<std::size_t>(j)] >= 0.0) {
      upper += x;
    } else {
      lower += x;
    }
  }
  r.BMAX = upper;
  r.BMIN = lower;
}

// ------------------------------------------------------------ storage

void SHUNT_RECORD_DEFAULT(SHUNT_REC& r) {
  SHUNT_REC d;
  d.BOINIT = r.BOINIT;
  d.BMAX = r.BMAX;
  d.BMIN = r.BMIN;
  r = d;
}

void SHUNT_ALLOC(int n, int& status) {
  status = status::OK;
  const int m = std::max(n, 0);
  if (!SHUNT.allocate(m, SHUNT_REC{}) || !SHUNTST.allocate(m)) status = status::ALLOC_FAILED;
}

// Grows in place; the backup copies stay untouched, so a case backup taken
// before the growth survives it.
void SHUNT_GROW(int& status) {
  status = status::OK;
  // Asks for 40 records more than SHUNT_CAPACITY, 100 becoming 140; the max below keeps a table
  // that is already larger from shrinking. SHUNT_CAPACITY moves only after both tables have grown,
  // so after a failure the next call asks for the same size again.
  const int grown = SHUNT_CAPACITY + 40;
  if (!SHUNT.grow_to(std::max(grown, SHUNT.capacity()), SHUNT_REC{}) ||
      !SHUNTST.grow_to(std::max(grown, SHUNTST.capacity()))) {
    status = status::ALLOC_FAILED;
    return;
  }
  SHUNT_CAPACITY = grown;
}

void SHUNT_FREE(int& status) {
  status = status::OK;
  SHUNT.release();
  SHUNTST.release();
}

using netimpl::copy_or_release;

void SHUNT_BACKUP(int& status) {
  status = status::OK;
  SHUNT_COUNT_SAVED = SHUNT_COUNT;
  if (!copy_or_release(SHUNTT, SHUNT) || !copy_or_release(SHUNTTST, SHUNTST)) status = status::ALLOC_FAILED;
}

// The table takes the size of its copy again, and the capacity with it.
void SHUNT_RESTORE(int& status) {
  status = status::OK;
  SHUNT_COUNT = SHUNT_COUNT_SAVED;
  if (!copy_or_release(SHUNT, SHUNTT) || !copy_or_release(SHUNTST, SHUNTTST)) {
    status = status::ALLOC_FAILED;
    return;
  }
  if (SHUNT.allocated()) SHUNT_CAPACITY = SHUNT.capacity();
  // The count is held to what the restored table can store, as loops over the devices rely on it.
  SHUNT_COUNT = std::min(SHUNT_COUNT, SHUNT.capacity());
  // The copies are given up here, so each backup serves one restore.
  SHUNTT.release();
  SHUNTTST.release();
}

// Survivors move down in place: the backup copies are not used as scratch.
void SHUNT_COMPACT(int& status) {
  status = status::OK;
  int n = 0;
  const int old_count = std::min(SHUNT_COUNT, SHUNT.capacity());
  for (int i = 1; i <= old_count; ++i) {
    // A device whose bus is no longer in the bus table is dropped; the others keep their order.
    // With device 2 of 4 dropped, 3 moves to 2 and 4 to 3, record 4 returns to defaults and the
    // count becomes 3.
    if (BUS_FIND_INDEX(SHUNT[i].SHTBUS) == 0) continue;
    ++n;
    if (n != i) {
      SHUNT[n] = SHUNT[i];
      SHUNTST[n] = SHUNTST[i];
    }
  }
  for (int i = n + 1; i <= old_count; ++i) {
    SHUNT[i] = SHUNT_REC{};
    SHUNTST[i] = SHUNTST_REC{};
  }
  SHUNT_COUNT = n;
  // Device numbers have changed, so SHT is rebuilt; this needs the new SHUNT_COUNT already set.
  SHUNT_CLEAR_INDEX();
}

void SHT_ALLOC(int n, int& status) {
  status = status::OK;
  if (!SHT.allocate(std::max(n, 0), 0)) status = status::ALLOC_FAILED;
}

void SHT_GROW(int old_size, int new_size, int& status) {
  status = status::OK;
  if (new_size <= SHT.capacity()) {
    // Even without growth, entries past old_size may hold device numbers of earlier buses. With
    // capacity 500, old_size 300 and new_size 400, entries 301 to 500 are cleared.
    for (int b = std::max(old_size, 0) + 1; b <= SHT.capacity(); ++b) SHT[b] = 0;
    return;
  }
  if (!SHT.grow_to(new_size, 0)) {
    status = status::ALLOC_FAILED;
    return;
  }
  for (int b = std::max(old_size, 0) + 1; b <= new_size; ++b) SHT[b] = 0;
}

void SHT_FREE(int& status) {
  status = status::OK;
  SHT.release();
}

void SHT_BACKUP(int n, int& status) {
  status = status::OK;
  if (!netimpl::copy_first(SHTT, SHT, n)) status = status::ALLOC_FAILED;
}

void SHT_RESTORE(int& status) {
  status = status::OK;
  if (!copy_or_release(SHT, SHTT)) {
    status = status::ALLOC_FAILED;
    return;
  }
  SHTT.release();
}

// ------------------------------------------------------------ slots

void SHUNT_STATE_SAVE(int k) {
  if (k < 1 || k > 8) return;
  for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()); ++i) {
    SHUNTST[i].BO[static_cast<std::size_t>(k - 1)] = SHUNT[i].BO;
    SHUNTST[i].DISCR[static_cast<std::size_t>(k - 1)] = SHUNT[i].DISCR;
    SHUNTST[i].STATUS[static_cast<std::size_t>(k - 1)] = SHUNT[i].STATUS;
  }
}

// The bus's equation code and generation are not touched here. They must come back from the same
// point, or DISCR would disagree with how the bus is solved.
void SHUNT_STATE_RESTORE(int k) {
  if (k < 1 || k > 8) return;
  for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()); ++i) {
    SHUNT[i].BO = SHUNTST[i].BO[static_cast<std::size_t>(k - 1)];
    SHUNT[i].DISCR = SHUNTST[i].DISCR[static_cast<std::size_t>(k - 1)];
    SHUNT[i].STATUS = SHUNTST[i].STATUS[static_cast<std::size_t>(k - 1)];
  }
}

// ------------------------------------------------------------ index and lookups

void SHUNT_CLEAR_INDEX() {
  for (int b = 1; b <= SHT.capacity(); ++b) SHT[b] = 0;
  for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()); ++i) {
    const int b = BUS_FIND_INDEX(SHUNT[i].SHTBUS);
    if (b > 0 && b <= SHT.capacity()) {
      // Must come before the limit check, which finds the device through this entry.
      SHT[b] = i;
      SHUNT_CHECK_BO_LIMITS(b);
    }
  }
}

// Returns the raw entry, without the test against SHUNT_COUNT that shunt_at_bus_index makes.
int SHT_GET(int bus) { return (bus >= 1 && bus <= SHT.capacity()) ? SHT[bus] : 0; }

int SHUNT_INDEX_AT_BUS(const EXTNUM& bus) { return shunt_at_bus_index(BUS_FIND_INDEX(bus)); }

EXTNUM SHUNT_GET_LIMITS(int i) { return shunt_valid_index(i) ? SHUNT[i].SHTBUS : EXTNUM{}; }

// Gives BO whether or not the device is in service; 0.0 can also mean that the bus has no device.
double SHUNT_B_AT_BUS(const EXTNUM& bus) {
  const int i = SHUNT_INDEX_AT_BUS(bus);
  return i > 0 ? SHUNT[i].BO : 0.0;
}

// Sets the service status of the bus's device; the bus's own BSHT and equation code stay as they
// are.
void SHUNT_AT_BUS(const EXTNUM& bus, bool in_service) {
  const int i = SHUNT_INDEX_AT_BUS(bus);
  if (i > 0) SHUNT[i].STATUS = TO_LOGICAL(in_service);
}

void SHUNT_MVAR_TEXT(const EXTNUM& bus, int item, std::string& text, int& length) {
  text = " Invalid";
  length = static_cast<int>(text.size());
  const int i = SHUNT_INDEX_AT_BUS(bus);
  if (item != 1 || i == 0) return;
  // BO is per unit, so 0.25 on a 100 MVA base prints as 25.0 MVAR, the output at 1 pu voltage.
  text = rt::FMT("(F12.1,' MVAR')", {SHUNT[i].BO * SYSTEM_MVA_BASE});
  length = static_cast<int>(text.size());
}

// Lists devices that regulate c or stand at internal bus p, provided they are in service and
// represented by BO. The lowest device numbers come first, and entries of isht from count on are
// not written.
void SHUNT_FIND_BY_BUS_ID(int p, const EXTNUM& c, int& count, std::span<int, SHUNT_LIST_MAX> isht) {
  count = 0;
  for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()) && count < SHUNT_LIST_MAX; ++i) {
    const SHUNT_REC& r = SHUNT[i];
    const bool here = r.CTRLBUS == c || BUS_FIND_INDEX(r.SHTBUS) == p;
    if (here && IS_TRUE(r.STATUS) && IS_TRUE(r.DISCR)) isht[static_cast<std::size_t>(count++)] = i;
  }
}

// Lists the other in-service devices that regulate the same bus as the device at p, whether or not
// they are controlling at present.
void SHUNT_LIST_SAME_CTRL(int p, int& count, std::span<int, SHUNT_LIST_MAX> isht) {
  count = 0;
  const int a = shunt_at_bus_index(p);
  if (a == 0) return;
  for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()) && count < SHUNT_LIST_MAX; ++i) {
    const SHUNT_REC& r = SHUNT[i];
    if (i != a && r.CTRLBUS == SHUNT[a].CTRLBUS && IS_TRUE(r.STATUS)) isht[static_cast<std::size_t>(count++)] = i;
  }
}

// ------------------------------------------------------------ back to fixed representation

void SHUNT_SET_BMIN_RELEASE(int b) {
  const int i = shunt_at_bus_index(b);
  if (i == 0) return;
  // BO is set before the release because SHUNT_RELEASE_CONTROL copies it into the bus's BSHT.
  SHUNT[i].BO = SHUNT[i].BMIN;
  SHUNT_RELEASE_CONTROL(i);
}

void SHUNT_SET_BMAX_RELEASE(int b) {
  const int i = shunt_at_bus_index(b);
  if (i == 0) return;
  SHUNT[i].BO = SHUNT[i].BMAX;
  SHUNT_RELEASE_CONTROL(i);
}

// Turns each device now controlling into the susceptance that gives its present output, B = Q/V².
// With QG 0.441 at 1.05 pu, BO becomes 0.441/1.1025 = 0.4. QG must be read before the release,
// which sets it to zero.
void SHUNT_FREEZE_ALL() {
  for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()); ++i) {
    SHUNT_REC& r = SHUNT[i];
    if (r.MODE <= 0 || IS_TRUE(r.DISCR) || !IS_TRUE(r.STATUS)) continue;
    const int b = BUS_FIND_INDEX(r.SHTBUS);
    if (b > 0 && b <= GEN.capacity()) {
      const double qg = GEN[b].QG;
      // An output within 0.001 pu of zero leaves BO as it was.
      if (std::fabs(qg) > 0.001) {
        const double v = BUS[b].UM;
        r.BO = v == 0.0 ? r.BMAX : qg / (v * v);
      }
    }
    SHUNT_RELEASE_CONTROL(i);
  }
}

// ------------------------------------------------------------ data checks

void SHUNT_CHECK_BO_LIMITS(int b) {
  const int i = shunt_at_bus_index(b);
  if (i == 0) return;
  SHUNT_REC& r = SHUNT[i];
  // The range is recomputed from the sets first, so the test, and later users of BMAX and BMIN,
  // see current values. BO itself is only reported, never changed: with BMAX 0.15, 0.1505 passes
  // and 0.152 gives a warning.
  shunt_range(r);
  if (r.BO > r.BMAX + 0.001) {
    MSG_FORMAT_LINE("('Warning(Shunt): Bo > Bmax at bus ',A9)", {EXTNUM_TO_TEXT(r.SHTBUS)});
  } else if (r.BO < r.BMIN - 0.001) {
    MSG_FORMAT_LINE("('Warning(Shunt): Bo < Bmin at bus ',A9)", {EXTNUM_TO_TEXT(r.SHTBUS)});
  }
}

void SHUNT_VALIDATE(const EXTNUM& bus) {
  const int a = BUS_FIND_INDEX(bus);
  const int i = shunt_at_bus_index(a);
  if (i == 0) return;
  SHUNT_REC& r = SHUNT[i];
  BUS[a].BSHT = IS_TRUE(r.STATUS) ? r.BO : 0.0;
  // Taken before the checks below can set MODE to 0, so the mode found on entry is kept.
  r.MODEINIT = r.MODE;
  r.DISCR = L_TRUE;
  if (BUS_IS_INACTIVE(a)) {
    r.STATUS = L_FALSE;
    return;
  }
  if (r.MODE == 0) return;
  int c = BUS_FIND_INDEX(r.CTRLBUS);
  // A regulated bus that exists but is inactive makes the device fixed, whereas an unknown one
  // makes it regulate its own bus.
  if (c != 0 && BUS_IS_INACTIVE(c)) {
    r.MODE = 0;
    return;
  }
  if (c == 0) {
    r.CTRLBUS = r.SHTBUS;
    // The limits below are exchanged with bus c, so c must follow the new CTRLBUS.
    c = a;
  }
  // Both limits at zero count as not given, and the bus's scheduled voltage stands in for both.
  if (r.VMIN == 0.0 && r.VMAX == 0.0) {
    r.VMIN = BUS_GET_VSPEC(c);
    r.VMAX = r.VMIN;
  }
  const char* min_limit = "('Warning(Shunt): Invalid Min. Voltage Limit for bus ',A9)";
  if (r.VMIN < PRM_VCHECK_MIN) {
    r.VMIN = PRM_VCHECK_MIN;
    MSG_FORMAT_LINE(min_limit, {EXTNUM_TO_TEXT(r.CTRLBUS)});
  }
  if (r.VMIN > PRM_VCHECK_MAX) {
    r.VMIN = PRM_VCHECK_MAX;
    MSG_FORMAT_LINE(min_limit, {EXTNUM_TO_TEXT(r.CTRLBUS)});
  }
  if (r.MODE == SHUNT_MODE_DISCRETE) {
    if (r.VMAX > PRM_VCHECK_MAX) {
      r.VMAX = PRM_VCHECK_MAX;
      MSG_FORMAT_LINE("('Warning(Shunt): Invalid Max. Voltage Limit for bus ',A9)", {EXTNUM_TO_TEXT(r.CTRLBUS)});
    }
    // Tested after both limits were clamped. A band entered as 1.05 to 1.02 is replaced by 1.0 for
    // both limits.
    if (r.VMIN > r.VMAX) {
      r.VMIN = 1.0;
      r.VMAX = 1.0;
      MSG_FORMAT_LINE("('Warning(Shunt): Invalid Voltage Limits for bus ',A9)", {EXTNUM_TO_TEXT(r.SHTBUS)});
    }
    BUS_WIDEN_VOLT_BAND(c, r.VMIN, r.VMAX);
  } else if (r.MODE == SHUNT_MODE_CONTINUOUS) {
    // Continuous mode holds a single set point, taken from VMIN; the entered VMAX is dropped.
    r.VMAX = r.VMIN;
    BUS_SET_VSPEC(c, r.VMIN);
  }
  r.DISCR = L_TRUE;
}

// Each device is reached through its bus, so SHT must be built first; a device without an entry
// there is not checked.
void SHUNT_VALIDATE_ALL() {
  for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()); ++i) SHUNT_VALIDATE(SHUNT[i].SHTBUS);
}

// Every controlling device is examined: a device found unreachable does not
// end the pass, so a later device that cannot reach its bus is turned to
// fixed mode in the same build.
void SHUNT_CHECK_REMOTE() {
  for (int i = 1; i <= std::min(SHUNT_COUNT, SHUNT.capacity()); ++i) {
    SHUNT_REC& r = SHUNT[i];
    if (r.MODE == 0) continue;
    const int a = BUS_FIND_INDEX(r.SHTBUS);
    const int c = BUS_FIND_INDEX(r.CTRLBUS);
    if (a == 0 || c == 0) continue;
    const char* message = nullptr;
    const int d = NET_BFS_DEPTH(a, c, 3, true);
    if (d < 0) {
      message = "('Warning(Shunt): Controlled bus ',A9,' is isolated from Shunt bus ',A9)";
    } else if (d == NET_BFS_FAR) {
      message = "('Warning(Shunt): Controlled bus ',A9,' is very far from Shunt bus ',A9)";
    } else {
      // Searched again with the last argument false only when the first search reached the bus,
      // which separates the temporary cases from the others.
      const int d2 = NET_BFS_DEPTH(a, c, 3, false);
      if (d2 < 0) {
        message = "('Warning(Shunt): Controlled bus ',A9,' is temporarily isolated from Shunt bus ',A9)";
      } else if (d2 == NET_BFS_FAR) {
        message = "('Warning(Shunt): Controlled bus ',A9,' is temporarily very far from Shunt bus ',A9)";
      }
    }
    if (message == nullptr) continue;
    MSG_FORMAT_LINE(message, {EXTNUM_TO_TEXT(r.CTRLBUS), EXTNUM_TO_TEXT(r.SHTBUS)});
    // Any of the four findings ends regulation, since SHUNT_CAN_CONTROL refuses mode 0. MODEINIT
    // is left alone and still holds the earlier mode.
    r.MODE = 0;
  }
}

}  // namespace kelvora
