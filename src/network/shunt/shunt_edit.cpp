// Switched shunt edits: commit of the staged record (one device per bus, a
// second one merged or ignored), replacement, renumbering and removal. (The
// shunts of a bus split or merge are case edits: files/case_edit/.)

#include <algorithm>
#include <array>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/shunt/shunt.h"
#include "network/shunt/shunt_internal.h"

namespace kelvora {

namespace {

struct SetList {
  std::array<double, SHUNT_SETS> B{};
  std::array<std::int32_t, SHUNT_SETS> NB{};
};

SetList sets_of(const SHUNT_REC& r) {
  SetList s;
  s.B = r.B;
  s.NB = r.NB;
  return s;
}

// Last position (1-based) whose B is not 0, and last whose B is negative.
int set_count(const SetList& s) {
  for (int j = SHUNT_SETS; j >= 1; --j) {
    if (s.B[static_cast<std::size_t>(j - 1)] != 0.0) return j;
  }
  return 0;
}

int reactor_count(const SetList& s, int n) {
  for (int j = n; j >= 1; --j) {
    if (s.B[static_cast<std::size_t>(j - 1)] < 0.0) return j;
  }
  return 0;
}

void every_slot_from_present(int i) {
  for (std::size_t k = 0; k < 8; ++k) {
    SHUNTST[i].BO[k] = SHUNT[i].BO;
    SHUNTST[i].DISCR[k] = SHUNT[i].DISCR;
    SHUNTST[i].STATUS[k] = SHUNT[i].STATUS;
  }
}

}  // namespace

void SHUNT_TEMP_TO_PU() {
  SHUNT_TEMP.BO /= SYSTEM_MVA_BASE;
  for (double& b : SHUNT_TEMP.B) b /= SYSTEM_MVA_BASE;
}

// A device added after an operating point was saved has its present values
// in every slot, so restoring that point leaves it as it was added rather
// than switching it off with empty slot values.
void SHUNT_ADD_FROM_TEMP(int& status) {
  status = status::OK;
  const int a = BUS_FIND_INDEX(SHUNT_TEMP.SHTBUS);
  if (a == 0 || a > SHT.capacity()) {
    status = SHUNT_BUS_NOT_FOUND;
    return;
  }
  if (SHT[a] != 0) {
    const FText<9> bus = EXTNUM_TO_TEXT(BUS[a].NUM);
    if (PRM_SHUNT_MERGE) {
      int result = 0;
      SHUNT_MERGE_SETS(SHT[a], result);
      const char* text = result == SHUNT_MERGED ? "('Warning(Shunt): Shunts at bus',A9,' were merged')"
                         : result == SHUNT_MERGED_AGGREGATED
                             ? "('Warning(Shunt): Shunts at bus',A9,' were merged w/ aggregation')"
                             : "('Warning(Shunt): Shunts at bus',A9,' cannot be merged')";
      MSG_FORMAT_LINE(text, {bus});
    } else {
      MSG_FORMAT_LINE("('Warning(Shunt): Two shunts at bus',A9,'. Last one ignored')", {bus});
    }
    return;
  }
  if (SHUNT_COUNT + 1 > SHUNT.capacity() || SHUNT_COUNT + 1 > SHUNT_CAPACITY) {
    SHUNT_CAPACITY = std::max(SHUNT_CAPACITY, SHUNT_COUNT);
    SHUNT_GROW(status);
    if (status != status::OK) return;
  }
  ++SHUNT_COUNT;
  if (SHUNT_COUNT >= SHUNT_CAPACITY) {
    SHUNT_GROW(status);
    if (status != status::OK) {
      --SHUNT_COUNT;
      return;
    }
  }
  SHUNT_TEMP.BOINIT = SHUNT_TEMP.BO;
  SHUNT[SHUNT_COUNT] = SHUNT_TEMP;
  every_slot_from_present(SHUNT_COUNT);
  SHT[a] = SHUNT_COUNT;
  SHUNT_CHECK_BO_LIMITS(a);
  SHUNT_VALIDATE(SHUNT_TEMP.SHTBUS);
}

// A merge whose result would not fit the eight sets is refused whole
// (result 2), also when two staged sets match one set of the device; the
// range of the device is recomputed from its new sets at once.
void SHUNT_MERGE_SETS(int d, int& result) {
  result = SHUNT_NOT_MERGED;
  if (!shunt_valid_index(d)) return;
  SetList dev = sets_of(SHUNT[d]);
  SetList tmp = sets_of(SHUNT_TEMP);
  const int nd = set_count(dev);
  const int rd = reactor_count(dev, nd);
  int nt = set_count(tmp);
  int rt = reactor_count(tmp, nt);

  if (nd + nt <= SHUNT_SETS) {
    result = SHUNT_MERGED;
  } else {
    int matches = 0;
    for (int m = 1; m <= nt; ++m) {
      for (int h = 1; h <= nd; ++h) {
        if (tmp.B[static_cast<std::size_t>(m - 1)] == dev.B[static_cast<std::size_t>(h - 1)]) {
          ++matches;
          break;
        }
      }
    }
    if (nd + nt - matches > SHUNT_SETS) return;
    for (int h = 1; h <= nd; ++h) {
      for (int m = 1; m <= nt; ++m) {
        if (tmp.B[static_cast<std::size_t>(m - 1)] != dev.B[static_cast<std::size_t>(h - 1)]) continue;
        dev.NB[static_cast<std::size_t>(h - 1)] += tmp.NB[static_cast<std::size_t>(m - 1)];
        for (int q = m; q < SHUNT_SETS; ++q) {
          tmp.B[static_cast<std::size_t>(q - 1)] = tmp.B[static_cast<std::size_t>(q)];
          tmp.NB[static_cast<std::size_t>(q - 1)] = tmp.NB[static_cast<std::size_t>(q)];
        }
        tmp.B[SHUNT_SETS - 1] = 0.0;
        tmp.NB[SHUNT_SETS - 1] = 0;
        --nt;
        break;
      }
    }
    if (nd + nt > SHUNT_SETS) return;
    rt = reactor_count(tmp, nt);
    result = SHUNT_MERGED_AGGREGATED;
  }

  SetList out;
  int pos = 0;
  auto put = [&](const SetList& s, int from, int to) {
    for (int j = from; j <= to; ++j) {
      out.B[static_cast<std::size_t>(pos)] = s.B[static_cast<std::size_t>(j - 1)];
      out.NB[static_cast<std::size_t>(pos)] = s.NB[static_cast<std::size_t>(j - 1)];
      ++pos;
    }
  };
  put(dev, 1, rd);
  put(tmp, 1, rt);
  put(tmp, rt + 1, nt);
  put(dev, rd + 1, nd);
  SHUNT[d].B = out.B;
  SHUNT[d].NB = out.NB;
  shunt_range(SHUNT[d]);
}

void SHUNT_REPLACE_FROM_TEMP(const EXTNUM& bus) {
  const int a = BUS_FIND_INDEX(bus);
  const int i = shunt_at_bus_index(a);
  if (i == 0) return;
  SHUNT[i] = SHUNT_TEMP;
  SHUNT_CHECK_BO_LIMITS(a);
}

void SHUNT_REINDEX(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  const int count = std::min(SHUNT_COUNT, SHUNT.capacity());
  for (int i = 1; i <= count; ++i) {
    if (SHUNT[i].SHTBUS == old_bus) SHUNT[i].SHTBUS = new_bus;
  }
  for (int b = 1; b <= SHT.capacity(); ++b) SHT[b] = 0;
  for (int i = 1; i <= count; ++i) {
    const int b = BUS_FIND_INDEX(SHUNT[i].SHTBUS);
    if (b > 0 && b <= SHT.capacity()) SHT[b] = i;
  }
  for (int i = 1; i <= count; ++i) {
    if (SHUNT[i].CTRLBUS == old_bus) SHUNT[i].CTRLBUS = new_bus;
  }
}

void SHUNT_DELETE_AT_BUS(const EXTNUM& bus) {
  const int b = BUS_FIND_INDEX(bus);
  const int i = shunt_at_bus_index(b);
  if (i == 0) return;
  SHUNT_RECORD_DEFAULT(SHUNT[i]);
  SHT[b] = 0;
}

void SHUNT_REMOVE_AT_BUS(const EXTNUM& bus, int& status) {
  status = status::OK;
  const int b = BUS_FIND_INDEX(bus);
  const int i = shunt_at_bus_index(b);
  if (i == 0) return;
  SHT[b] = 0;
  SHUNT_RECORD_DEFAULT(SHUNT[i]);
  SHUNT_COMPACT(status);
  if (status != status::OK) return;
  for (int k = 1; k <= std::min(SHUNT_COUNT, SHUNT.capacity()); ++k) {
    SHUNT_CHECK_BO_LIMITS(BUS_FIND_INDEX(SHUNT[k].SHTBUS));
  }
}

}  // namespace kelvora
