// After the mapping: mapped EMS buses take the numbers and names of their
// planning buses, unmapped ones move to free numbers counted down from 9998,
// and the generator buses that now share a number are folded into one.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "files/case_edit/case_edit.h"
#include "files/case_network.h"
#include "files/ems/ems.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

// Unmapped buses are moved below this number so that they never collide with
// a planning number.
constexpr int kFirstFreeNumber = 9998;

// An index past the end of EMSBUSMAPPED counts as unmapped, so the table may be shorter than the
// bus list.
bool is_mapped(int i) { return i < static_cast<int>(EMSBUSMAPPED.size()) && EMSBUSMAPPED[static_cast<std::size_t>(i)] != 0; }

// NE2NI is indexed by main bus number, and 0 there means that no bus holds the number.
bool number_taken(int n) { return NE2NI[static_cast<std::size_t>(n)] != 0; }

}  // namespace

void BUS_IDS_REDEFINE(int& status) {
  const int count = BUS.count();
  int j = kFirstFreeNumber;
  for (int i = 1; i <= count; ++i) {
    const EXTNUM old_num = BUS[i].NUM;
    if (is_mapped(i)) {
      const int t = EMS_PLAN_OF_BUS(i);
      const PLAN_KB_REC* r = KB_RECORD(t);
      // A mapped bus without a planning record keeps its old number and name.
      if (t == 0 || r == nullptr) continue;
      BUS[i].NAME = r->BUSNAME;
      // Several buses may receive the same t here; MAPPED_GENERATORS_MERGE later walks such buses
      // along NEXTNUM.
      EXTNUM new_num{t, 0};
      BUS_RENUMBER(old_num, new_num);
      continue;
    }
    while (j >= 1 && number_taken(j)) --j;
    // j is never reset, so each search resumes at the number last given out. This relies on
    // BUS_RENUMBER entering that number in NE2NI; otherwise two buses would get the same one.
    if (j < 1) {
      // More unmapped buses than free numbers below 9999.
      MSG_LINE(rt::FMT("('Error(EMS2Plan): No free bus number below ',I0,' for unmapped bus ',A9,'.')",
                       {kFirstFreeNumber + 1, EXTNUM_TO_TEXT(old_num)}));
      status = status::READ_ERROR;
      // The buses handled so far are already renumbered, and the network is not rebuilt.
      return;
    }
    EXTNUM new_num{j, 0};
    BUS_RENUMBER(old_num, new_num);
  }
  NETWORK_BUILD_AFTER_READ(status);
  if (!MSG_IS_ERROR(status)) BUS_RESEQUENCE_SUBNUMBERS();
}

// Writes the count m and a two-letter suffix straight after the last dash of the name. With m = 3,
// "ABC-1GR" becomes "ABC-3GR"; with replace set and m = 2, "ABC-G1" becomes "ABC-2MQ". Names
// without a usable dash stay unchanged.
void BUS_NAME_UNIT_COUNT_SET(int i, int m, bool replace) {
  FText<12>& name = BUS[i].NAME;
  const std::string text = name.trimmed();
  const int len = static_cast<int>(text.size());
  if (len < 2) return;
  std::string suffix = text.substr(static_cast<std::size_t>(len - 2), 2);
  for (char& ch : suffix) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (suffix != "GR" && suffix != "CS") {
    if (!replace) return;
    suffix = "MQ";
  }
  int p = 0;
  // The search starts one short of the end, so a dash in the last position is not found.
  for (int k = len - 1; k >= 1; --k) {
    if (text[static_cast<std::size_t>(k - 1)] == '-') {
      p = k;
      break;
    }
  }
  if (p == 0) return;
  // Positions are 1-based; what follows the new suffix stays as it was.
  std::string out(name.view());
  auto put = [&](int pos, char ch) {
    if (pos >= 1 && pos <= 12) out[static_cast<std::size_t>(pos - 1)] = ch;
  };
  int v = p + 1;
  if (m < 10) {
    // Count and suffix need three columns, so they start at column 10 at the latest, even if that
    // overwrites the dash.
    v = std::min(v, 10);
    put(v, static_cast<char>('0' + std::max(m, 0)));
    put(v + 1, suffix[0]);
    put(v + 2, suffix[1]);
  } else {
    // Two digits need four columns, hence the limit of 9; a count above 99 is shown as "**".
    v = std::min(v, 9);
    char digits[8];
    if (m > 99) {
      digits[0] = digits[1] = '*';
    } else {
      std::snprintf(digits, sizeof digits, "%2d", m);
    }
    put(v, digits[0]);
    put(v + 1, digits[1]);
    put(v + 2, suffix[0]);
    put(v + 3, suffix[1]);
  }
  name = FText<12>(out);
}

void MAPPED_GENERATORS_MERGE(int& status) {
  const int count = BUS.count();
  for (int b = 1; b <= count; ++b) {
    const int n = BUS[b].NUM.main;
    // Only the bus NE2NI points to is handled; the others sharing its number are reached from it
    // through NEXTNUM.
    if (!BUS_NUMBER_IS_VALID(n) || NE2NI[static_cast<std::size_t>(n)] != b) continue;
    if (BUS[b].TB < 2) {
      BUS_NAME_UNIT_COUNT_SET(b, 0, false);
      continue;
    }
    if (!is_mapped(b)) continue;
    bool whole = true;
    for (int t = BUS[b].NEXTNUM; t != 0; t = BUS[t].NEXTNUM) {
      // One unmapped bus, or one in another ISLAND, keeps the whole group from being merged.
      if (!is_mapped(t) || BUS[t].ISLAND != BUS[b].ISLAND) whole = false;
    }
    if (!whole) continue;
    // The count starts at 1 for the kept bus itself.
    int m = 1;
    const EXTNUM keep = BUS[b].NUM;
    for (int t = BUS[b].NEXTNUM; t != 0; t = BUS[t].NEXTNUM) {
      if (BUS[t].TB != 2 && BUS[t].TB != 3) continue;
      ++m;
      const EXTNUM gone = BUS[t].NUM;
      SHUNT_AGGREGATE_BUSES(keep, gone);
      GEN_RECONNECT_BUS(keep, gone, false);
      LOADUNIT_FIX_IDS(keep, gone, false);
      BRANCH_RECONNECT_BUS(keep, gone, false);
      DCPOLE_RECONNECT_BUS(keep, gone);
      AREA_RENAME_SWING_BUS(gone, keep);
      // The kept bus takes over TB 3, so the group does not lose it with the deleted bus.
      if (BUS[t].TB == 3) {
        BUS[b].TB = 3;
        BUS[t].TB = 2;
      }
      // The bus is only flagged, so its NEXTNUM still leads the loop onward.
      BUS[t].DELETED = L_TRUE;
    }
    GEN_EQUALISE_UNIT_VSET(b);
    BUS_NAME_UNIT_COUNT_SET(b, m, true);
  }
  CASE_DATA_CHECK(status);
  if (MSG_IS_ERROR(status)) return;
  NETWORK_BUILD_AFTER_READ(status);
  GEN_MARK_PARALLEL_STEPUPS_ALL();
  CASE_DATA_CHECK(status);
  NETWORK_BUILD_AFTER_READ(status);
}

}  // namespace kelvora
