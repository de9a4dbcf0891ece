// Monitored regions: their line text, their table and their application to
// the monitored flags of buses and branches.

#include "network/groups/monitreg.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/status.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "platform/rt/rt.h"

namespace kelvora {

// Turns monitoring lines into rows of the MONITREG table and lets the rows decide which buses and
// branches are monitored. MONREG_PARSE_LINE splits a line into fields, and MONREG_READ_ROW checks
// them and appends a row, growing the table when it is full. MONREG_MARK_ELEMENTS clears the flags
// of buses and branches and sets them again row by row, so a changed row shows in the flags only
// after it has run. MONREG_AREA_MONITORED looks at the rows first and then at the bus flags along
// the area's chain, and so depends on that marking.
Table<MonitRegRecord> MONITREG;

namespace {
// Values held in MonitRegRecord::KIND; 0 stays free for "no region", the answer of
// MONREG_KIND_CODE to an unknown word.
constexpr int kSystem = 1;
constexpr int kArea = 2;
constexpr int kZone = 3;
constexpr int kBus = 4;

template <std::size_t N>
FText<N> upper(FText<N> t) {
  // The cast to unsigned char is needed because toupper is undefined for a negative char.
  for (char& ch : t.c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return t;
}
}  // namespace

int MONITREG_COUNT() { return MONITREG.count(); }
void MONITREG_SET_COUNT(int n) {
  // Rows gained by growth are default records of KIND 0, which MONREG_MARK_ELEMENTS passes over.
  if (n > MONITREG.capacity()) MONITREG.grow_to(n, MonitRegRecord{});
  MONITREG.set_count(std::max(n, 0));
}

int MONREG_KIND_SYSTEM() { return kSystem; }
int MONREG_KIND_AREA() { return kArea; }
int MONREG_KIND_ZONE() { return kZone; }
int MONREG_KIND_BUS() { return kBus; }

int MONREG_KIND_CODE(std::string_view word) {
  const FText<6> w = upper(FText<6>(word));
  if (w == std::string_view("SYSTEM")) return kSystem;
  if (w == std::string_view("AREA")) return kArea;
  if (w == std::string_view("ZONE")) return kZone;
  if (w == std::string_view("BUS")) return kBus;
  return 0;
}

FText<6> MONREG_KIND_WORD(int kind) {
  switch (kind) {
    case kSystem: return FText<6>(std::string_view("SYSTEM"));
    case kArea: return FText<6>(std::string_view("AREA"));
    case kZone: return FText<6>(std::string_view("ZONE"));
    case kBus: return FText<6>(std::string_view("BUS"));
    default: return FText<6>();
  }
}

FText<4> MONREG_BOTH_TEXT(LOGICAL both) {
  return IS_TRUE(both) ? FText<4>(std::string_view("BOTH")) : FText<4>(std::string_view("ONE "));
}

// Upper-cases the caller's word in place. Whatever is not BOTH after that counts as ONE, a blank
// word too.
bool MONREG_BOTH_FLAG(FText<4>& word) {
  word = upper(word);
  return word == std::string_view("BOTH");
}

// Reads the line twice: first the keyword alone, which fixes the number and order of the fields,
// then the whole line from its start into the targets of that kind. "BUS 101 ONE" gives kind 4,
// code 101 and rule ONE, with both voltages left at 0. An unknown keyword returns kind 0 with
// status 0, so the caller must look at the kind as well as the status.
void MONREG_PARSE_LINE(std::string_view line, int& kind, FText<9>& code, double& kvmin, double& kvmax,
                       FText<4>& rule, int& status) {
  // The outputs get their defaults before any read, so an early return hands back defined values.
  kvmin = 0.0;
  kvmax = 0.0;
  code = FText<9>();
  rule = FText<4>(std::string_view("BOTH"));
  status = 0;
  kind = 0;
  FText<6> word;
  const std::array<rt::Target, 1> first{rt::Target::of(word)};
  if (rt::LIST_READ(line, first) != 0) {
    status = status::READ_ERROR;
    return;
  }
  kind = MONREG_KIND_CODE(word.view());
  int iostat = 0;
  switch (kind) {
    case kSystem: {
      const std::array<rt::Target, 4> t{rt::Target::of(word), rt::Target::of(kvmin), rt::Target::of(kvmax),
                                        rt::Target::of(rule)};
      iostat = rt::LIST_READ_FINITE(line, t);
      break;
    }
    case kArea:
    case kZone: {
      const std::array<rt::Target, 5> t{rt::Target::of(word), rt::Target::of(code), rt::Target::of(kvmin),
                                        rt::Target::of(kvmax), rt::Target::of(rule)};
      iostat = rt::LIST_READ_FINITE(line, t);
      break;
    }
    case kBus: {
      const std::array<rt::Target, 3> t{rt::Target::of(word), rt::Target::of(code), rt::Target::of(rule)};
      iostat = rt::LIST_READ_FINITE(line, t);
      break;
    }
    default: return;
  }
  // Every failed read sets the status, but only bad data also wipes kind and code below; after
  // other failures they stay as read.
  if (iostat != 0) status = status::READ_ERROR;
  if (iostat == rt::IOSTAT_BAD_DATA) {
    // A voltage that cannot be read (a word, or no finite number) gives no
    // region at all: no kind and no code, which the row reader refuses. A
    // region of what was read before it would take 0 for the voltages it did
    // not get, that is every voltage of the area, zone or system. The
    // voltages stay as read: the caller names a line refused for a value
    // that is no finite number.
    kind = 0;
    code = FText<9>();
  }
}

bool MONREG_READ_ROW(int kind, const FText<9>& code, double kvmin, double kvmax, const FText<4>& rule) {
  EXTNUM num{};
  // Area, zone and bus rows need a nonzero main number. A system row ignores the code text and
  // stores (0, 0).
  if (kind != kSystem) {
    num = EXTNUM_FROM_TEXT(code.view());
    if (num.main == 0) return false;
  }
  if (MONITREG.count() + 1 > MONITREG.capacity()) {
    int status = 0;
    MONITREG_GROW(status);
    if (status != 0) return false;
  }
  const int k = MONITREG.count() + 1;
  MONITREG.set_count(k);
  // MONREG_BOTH_FLAG changes its argument, so it works on a copy of the const rule.
  FText<4> word = rule;
  MONITREG[k] = MonitRegRecord{num, kvmin, kvmax, kind, TO_LOGICAL(MONREG_BOTH_FLAG(word))};
  return true;
}

void MONREG_READ_ERROR(int& status) {
  if (status == status::READ_ERROR) MSG_LINE("Error(Monitor): Unable to read monitoring data");
}

// Returns the first row that agrees in every field, or 0. Voltages are compared exactly, without a
// tolerance, and the rule is compared as given with BOTH or "ONE ", without the upper-casing a new
// row gets.
int MONREG_FIND(int kind, const FText<9>& code, double kvmin, double kvmax, const FText<4>& rule) {
  const EXTNUM num = EXTNUM_FROM_TEXT(code.view());
  for (int i = 1; i <= MONITREG.count(); ++i) {
    const MonitRegRecord& r = MONITREG[i];
    if (r.KIND == kind && r.KVMIN == kvmin && r.KVMAX == kvmax && MONREG_BOTH_TEXT(r.BOTH) == rule && r.CODE == num) {
      return i;
    }
  }
  return 0;
}

bool MONREG_DELETE(int i) {
  const int n = MONITREG.count();
  if (i < 1 || i > n) return false;
  // Closes the gap and keeps the order. Deleting row 2 of 5 moves rows 3 to 5 into 2 to 4, clears
  // row 5 and leaves a count of 4, so indices found earlier for later rows no longer hold.
  for (int k = i; k < n; ++k) MONITREG[k] = MONITREG[k + 1];
  MONITREG[n] = MonitRegRecord{};
  MONITREG.set_count(n - 1);
  return true;
}

FText<40> MONREG_ROW_TEXT(int i) {
  const MonitRegRecord& r = MONITREG[i];
  const FText<6> kind = MONREG_KIND_WORD(r.KIND);
  const FText<4> rule = MONREG_BOTH_TEXT(r.BOTH);
  const FText<9> code = EXTNUM_TO_TEXT(r.CODE);
  switch (r.KIND) {
    case kSystem: return FText<40>(rt::FMT("(1X,A6,9X,2(1X,F5.1),1X,A4)", {kind, r.KVMIN, r.KVMAX, rule}));
    case kArea:
    case kZone: return FText<40>(rt::FMT("(1X,A6,1X,A9,2(1X,F5.1),1X,A4)", {kind, code, r.KVMIN, r.KVMAX, rule}));
    // A bus row has no voltages; 13X covers the two voltage columns of 6 and the blank before the
    // rule, so the rule starts in column 31 as in area and zone rows.
    case kBus: return FText<40>(rt::FMT("(1X,A6,1X,A9,13X,A4)", {kind, code, rule}));
    default: return FText<40>();
  }
}

void MONREG_MARK_ELEMENTS() {
  // Without any region the whole network is monitored.
  if (MONITREG.count() == 0) {
    BUS_SET_MONITORED_ALL(L_TRUE);
    BRANCH_SET_MONITORED_ALL(true);
    return;
  }
  // Cleared once, ahead of the loop and not per row, because the regions add up.
  BUS_SET_MONITORED_ALL(L_FALSE);
  BRANCH_SET_MONITORED_ALL(false);
  for (int k = 1; k <= MONITREG.count(); ++k) {
    const MonitRegRecord r = MONITREG[k];
    const bool both = IS_TRUE(r.BOTH);
    switch (r.KIND) {
      case kSystem:
        for (int i = 1; i <= BUS.count(); ++i) MONREG_MARK_BUS(r.KVMIN, r.KVMAX, BUS[i].NUM);
        BRANCH_MONITOR_BY_BUSES(both);
        break;
      case kArea: {
        const int a = r.CODE.main;
        if (!MONREG_MARK_AREA_BUSES(r.KVMIN, r.KVMAX, a)) {
          netimpl::msg("('Warning(Monitor): No bus found to be monitored in area:',I4)", {a});
        }
        if (!BRANCH_MONITOR_BY_AREA(r.KVMIN, r.KVMAX, a, both)) {
          netimpl::msg("('Warning(Monitor): No branch found to be monitored in area:',I4)", {a});
        }
        break;
      }
      case kZone: {
        const int z = r.CODE.main;
        if (!MONREG_MARK_ZONE_BUSES(r.KVMIN, r.KVMAX, z)) {
          netimpl::msg("('Warning(Monitor): No bus found to be monitored in zone:',I4)", {z});
        }
        if (!BRANCH_MONITOR_BY_ZONE(r.KVMIN, r.KVMAX, z, both)) {
          netimpl::msg("('Warning(Monitor): No branch found to be monitored in zone:',I4)", {z});
        }
        break;
      }
      case kBus:
        // Limits of 0 and 0 put no bound on the base voltage, so the bus is named by number alone.
        MONREG_MARK_BUS(0.0, 0.0, r.CODE);
        // Each bus row runs the branch rule for all bus rows again, not just its own. With bus
        // rows 1 and 2, the branches at row 1's bus are looked at once more after row 2's bus is
        // marked, so the pass at the last bus row finds the buses of all of them already handled.
        // The work grows with the square of the number of bus rows.
        for (int j = 1; j <= MONITREG.count(); ++j) {
          if (MONITREG[j].KIND == kBus) BRANCH_MONITOR_AT_BUS(MONITREG[j].CODE, IS_TRUE(MONITREG[j].BOTH));
        }
        break;
      default: break;
    }
  }
}

void MONREG_MARK_ENTRY() { MONREG_MARK_ELEMENTS(); }

// The chain walk stops at an index outside the bus table and after as many
// steps as there are buses, so a damaged chain cannot loop or read past it.
bool MONREG_BUS_IN_REGION(int a) {
  // A row naming the area is enough, even if its voltage range took in no bus.
  for (int k = 1; k <= MONITREG.count(); ++k) {
    if (MONITREG[k].KIND == kArea && MONITREG[k].CODE.main == a) return true;
  }
  int guard = BUS_COUNT();
  for (int i = AREA_FIRST_BUS(a); i >= 1 && i <= BUS_COUNT() && guard-- > 0; i = LINKAREABUS_NEXT(i)) {
    if (BUS_IS_MONITORED(i)) return true;
  }
  return false;
}

bool MONREG_AREA_MONITORED(int a) { return MONREG_BUS_IN_REGION(a); }

void MONITREG_ALLOC(int& status) {
  status = 0;
  // The table's allocate clears the count, so it is saved here and put back below. The size leaves
  // 100 rows free: a count of 30 asks for 130.
  const int count = MONITREG.count();
  if (!MONITREG.allocate(count + 100, MonitRegRecord{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  MONITREG.set_count(count);
}

void MONITREG_GROW(int& status) {
  status = 0;
  if (!MONITREG.grow_to(MONITREG.count() + 100, MonitRegRecord{})) status = status::ALLOC_FAILED;
}

void MONITREG_FREE(int& status) {
  status = 0;
  MONITREG.release();
}

}  // namespace kelvora
