// The structure check of a binary case file: every block is walked, every
// count compared with its capacity and with the bytes that remain, every
// stored index with its table, before a read replaces anything. A file that
// passes can fail in the read only by running out of memory.

#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "files/sav/sav.h"
#include "files/sav/sav_internal.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/load/gf_table.h"
#include "network/groups/substation.h"
#include "steady/cpf_group.h"

namespace kelvora {

namespace {

// Offsets of the checked items inside their records.
constexpr std::size_t kBusNumberAt = 96;
constexpr std::size_t kAreaNumberAt = 52;
constexpr std::size_t kUdvFirstAt = 22;
constexpr std::size_t kUdvcpNextAt = 26;
constexpr std::size_t kUdtFirstAt = 24;
constexpr std::size_t kUdtcolNextAt = 76;

bool table_block(SavIn& in, std::size_t record) {
  std::int32_t n = 0, m = 0;
  return in.i32(n) && in.i32(m) && n >= 0 && m >= n && m - n <= SAV_SPARE_MAX &&
         in.skip(static_cast<std::size_t>(n) * record);
}

bool counted_poles(SavIn& in) {
  std::int32_t n = 0, m = 0;
  return in.i32(n) && in.i32(m) && n >= 0 && m >= 0 && m - n <= SAV_SPARE_MAX &&
         in.skip(static_cast<std::size_t>(n) * SAV_DCPOLE_BYTES);
}

bool buses(SavIn& in, std::int32_t& count) {
  std::int32_t n = 0, m = 0, rg = 0, rs = 0;
  if (!in.i32(n) || !in.i32(m) || !in.i32(rg) || !in.i32(rs) || n < 0 || m < n || m - n > SAV_SPARE_MAX ||
      rg < 0 || rg > SAV_REMOTE_MAX || rs < 0 || rs > SAV_REMOTE_MAX || !in.holds(n, SAV_BUS_BYTES)) {
    return false;
  }
  for (int i = 0; i < n; ++i) {
    std::int32_t number = 0;
    if (!in.peek_i32(kBusNumberAt, number) || !BUS_NUMBER_IS_VALID(number) || !in.skip(SAV_BUS_BYTES)) {
      return false;
    }
  }
  count = n;
  return true;
}

bool areas_zones(SavIn& in) {
  std::int32_t na = 0, nz = 0, zcap = 0, flag = 0;
  if (!in.i32(na) || !in.i32(nz) || !in.i32(zcap) || !in.i32(flag) || na < 0 || na > AREA_CAPACITY || nz < 0 ||
      zcap < nz || zcap - nz > SAV_SPARE_MAX || !in.holds(na, SAV_AREA_BYTES)) {
    return false;
  }
  for (int k = 0; k < na; ++k) {
    std::int32_t a = 0;
    if (!in.peek_i32(kAreaNumberAt, a) || a < 1 || a > AREA_CAPACITY || !in.skip(SAV_AREA_BYTES)) return false;
  }
  return in.skip(static_cast<std::size_t>(nz) * SAV_ZONE_BYTES);
}

bool counted(SavIn& in, std::size_t record, std::int32_t most) {
  std::int32_t n = 0;
  return in.i32(n) && n >= 0 && n <= most && in.skip(static_cast<std::size_t>(n) * record);
}

bool gen_states(SavIn& in, std::int32_t bus_count) {
  std::int32_t n = 0;
  if (!in.i32(n) || !in.holds(n, SAV_GEN_STATE_BYTES)) return false;
  for (int k = 0; k < n; ++k) {
    std::int32_t b = 0;
    if (!in.i32(b) || b < 1 || b > bus_count || !in.skip(4)) return false;
  }
  return true;
}

// The user-defined variable and table blocks: heads, counts, and chains that
// stay inside the second table and end.
bool chained_tables(SavIn& in, std::size_t rec1, std::size_t first_at, std::size_t rec2, std::size_t next_at) {
  std::int32_t c1 = 0, c2 = 0, n1 = 0, n2 = 0;
  if (!in.i32(c1) || !in.i32(c2) || !in.i32(n1) || !in.i32(n2) ||
      !savimpl::udx_head_ok(c1, c2, n1, n2, SAV_SPARE_MAX) || !in.holds(n1, rec1)) {
    return false;
  }
  std::vector<std::int32_t> heads(static_cast<std::size_t>(n1));
  for (std::int32_t& h : heads) {
    if (!in.peek_i32(first_at, h) || !in.skip(rec1)) return false;
  }
  if (!in.holds(n2, rec2)) return false;
  std::vector<std::int32_t> next(static_cast<std::size_t>(c2) + 1, 0);
  for (int k = 1; k <= n2; ++k) {
    if (!in.peek_i32(next_at, next[static_cast<std::size_t>(k)]) || !in.skip(rec2)) return false;
  }
  return savimpl::chains_ok(heads, next, c2);
}

bool substations(SavIn& in) {
  std::int32_t n = 0;
  if (!in.i32(n) || n < 0 || n > SBT_CAPACITY || !in.holds(n, SAV_SUBSTATION_BYTES)) return false;
  for (int k = 0; k < n; ++k) {
    std::int32_t s = 0;
    if (!in.i32(s) || s < 1 || s > SBT_CAPACITY || !in.skip(12)) return false;
  }
  return true;
}

// ------------------------------------------------------------ reals
// A real that is not a finite number (NaN, infinite) is refused as the text
// readers refuse one: no model can use it, and no writer gives it back. The
// reals of each record lie at fixed offsets from its first byte, in runs of
// consecutive values.

struct Run {
  std::size_t from;
  std::size_t count;
};
using Layout = std::initializer_list<Run>;

// The header's reals: the MVA base and twenty run parameters after the
// title and the date, then the mismatch tolerance. The last run's mismatch
// after it is an outcome kept as it came (NaN after a diverged run), which
// no model takes.
constexpr Layout kHeaderReals = {{128, 21}, {328, 1}};
constexpr Layout kSettingsSetReals = {{32, 1}};
constexpr std::size_t kSettingsSetBytes = SAV_SETTINGS_BYTES / 3;
constexpr Layout kBusReals = {{12, 6}, {64, 4}};
constexpr Layout kUnitReals = {{0, 20}};
// The shunt's third real is a reserved word the reader never takes.
constexpr Layout kShuntReals = {{0, 2}, {24, 9}};
constexpr Layout kLoadReals = {{0, 3}};
constexpr Layout kLoadUnitReals = {{0, 6}};
constexpr Layout kBranchReals = {{0, 17}, {144, 1}, {184, 3}};
constexpr Layout kPoleReals = {{0, 52}};
constexpr Layout kAreaReals = {{30, 2}};
constexpr Layout kRegionReals = {{0, 2}};
constexpr Layout kPfEventReals = {{0, 2}};
constexpr Layout kTdsEventReals = {{24, 4}};
constexpr Layout kGrowthReals = {{0, 3}};
constexpr Layout kUdvReals = {{10, 1}};
constexpr Layout kUdvcpReals = {{0, 1}};
constexpr Layout kUdtcolReals = {{30, 3}};

// Looks at the reals of the records of a block whose structure the walk
// above has accepted; the first that is not finite is the fault.
class RealScan {
 public:
  explicit RealScan(SavFault& fault) : fault_(fault) {}
  // `n` records of `size` bytes from the position, numbered from `first`;
  // the position moves past them.
  bool records(SavIn& in, std::int64_t n, std::size_t size, Layout layout, std::int64_t first = 1) {
    for (std::int64_t k = 0; k < n; ++k) {
      for (const Run& r : layout) {
        for (std::size_t j = 0; j < r.count; ++j) {
          if (!in.finite_at(r.from + 8 * j)) return refuse(in.position() + r.from + 8 * j, first + k);
        }
      }
      in.skip(size);
    }
    return true;
  }
  // The real at the position, among the words before the records.
  bool head(SavIn& in) {
    if (!in.finite_at(0)) return refuse(in.position(), 0);
    in.skip(8);
    return true;
  }

 private:
  bool refuse(std::size_t at, std::int64_t record) {
    fault_.not_finite = true;
    fault_.at = at;
    fault_.record = record;
    return false;
  }
  SavFault& fault_;
};

std::int32_t word(SavIn& in) {
  std::int32_t v = 0;
  in.i32(v);
  return v;
}

// A table block of count and capacity words before its records.
bool table_reals(SavIn in, RealScan& r, std::size_t head, std::size_t record, Layout layout) {
  const std::int32_t n = word(in);
  in.skip(head - 4);
  return r.records(in, n, record, layout);
}

bool load_reals(SavIn in, RealScan& r, std::int32_t bus_count) {
  return r.records(in, bus_count, SAV_LOAD_BYTES, kLoadReals) &&
         table_reals(in, r, 8, SAV_LOADUNIT_BYTES, kLoadUnitReals);
}

bool pfctg_reals(SavIn in, RealScan& r) {
  if (!r.head(in)) return false;
  const std::int32_t n = word(in);
  in.skip(24);
  for (int i = 0; i < n; ++i) {
    in.skip(30);
    const std::int32_t first = word(in), after = word(in);
    in.skip(4);
    if (!r.records(in, after - first, SAV_PFEVT_BYTES, kPfEventReals, first)) return false;
  }
  return true;
}

bool tdsctg_reals(SavIn in, RealScan& r) {
  if (!r.head(in)) return false;
  const std::int32_t n = word(in);
  for (int i = 0; i < n; ++i) {
    in.skip(30);
    if (!r.records(in, word(in), SAV_TDSEVT_BYTES, kTdsEventReals)) return false;
  }
  return true;
}

// The factors of each transfer group, all reals, after its lists.
bool group_reals(SavIn in, RealScan& r) {
  in.skip(4);
  for (int g = 1; g <= GROUP_RECORDS; ++g) {
    in.skip(10);
    const std::int32_t na = word(in), nz = word(in), nb = word(in), nf = word(in);
    in.skip(4 * static_cast<std::size_t>(na) + 4 * static_cast<std::size_t>(nz) + 8 * static_cast<std::size_t>(nb));
    if (!r.records(in, 1, 24 * static_cast<std::size_t>(nf), {{0, 3 * static_cast<std::size_t>(nf)}}, g)) {
      return false;
    }
  }
  return true;
}

bool chained_reals(SavIn in, RealScan& r, std::size_t rec1, Layout reals1, std::size_t rec2, Layout reals2) {
  in.skip(8);
  const std::int32_t n1 = word(in), n2 = word(in);
  return r.records(in, n1, rec1, reals1) && r.records(in, n2, rec2, reals2, n1 + 1);
}

}  // namespace

bool savimpl::skip_monitreg(SavIn& in) { return counted(in, SAV_MONITREG_BYTES, SAV_SPARE_MAX * 10); }
bool savimpl::skip_growth(SavIn& in) { return counted(in, SAV_GROWTH_BYTES, GF_CAPACITY); }
bool savimpl::skip_udv(SavIn& in) {
  return chained_tables(in, SAV_UDV_BYTES, kUdvFirstAt, SAV_UDVCP_BYTES, kUdvcpNextAt);
}
bool savimpl::skip_udt(SavIn& in) {
  return chained_tables(in, SAV_UDT_BYTES, kUdtFirstAt, SAV_UDTCOL_BYTES, kUdtcolNextAt);
}

void SAV_CHECK(SavIn in, int& status, SavFault& fault) {
  std::int32_t bus_count = 0;
  double time = 0.0;
  RealScan reals(fault);
  // Each block is named as the walk enters it, so that a failure says where;
  // once its structure holds, its reals are looked at from its start.
  SavIn start = in;
  const auto block = [&](const char* name) {
    fault.block = name;
    fault.block_at = in.position();
    start = in;
    return true;
  };
  const auto table = [&](std::size_t record, Layout layout) {
    return table_block(in, record) && table_reals(start, reals, 8, record, layout);
  };
  const bool ok =
      block("header") && in.skip(SAV_HEADER_BYTES) && reals.records(start, 1, SAV_HEADER_BYTES, kHeaderReals, 0) &&
      block("settings") && in.skip(SAV_SETTINGS_BYTES) &&
      reals.records(start, 3, kSettingsSetBytes, kSettingsSetReals) && block("bus") && buses(in, bus_count) &&
      table_reals(start, reals, 16, SAV_BUS_BYTES, kBusReals) && block("generating unit") &&
      table(SAV_GENUNIT_BYTES, kUnitReals) && block("shunt") && table(SAV_SHUNT_BYTES, kShuntReals) &&
      block("load") && in.skip(static_cast<std::size_t>(bus_count) * SAV_LOAD_BYTES) &&
      table_block(in, SAV_LOADUNIT_BYTES) && load_reals(start, reals, bus_count) && block("branch") &&
      table(SAV_BRANCH_BYTES, kBranchReals) && block("dc pole") && counted_poles(in) &&
      table_reals(start, reals, 8, SAV_DCPOLE_BYTES, kPoleReals) && block("area and zone") && areas_zones(in) &&
      table_reals(start, reals, 16, SAV_AREA_BYTES, kAreaReals) && block("monitored element") &&
      savimpl::skip_monitreg(in) && table_reals(start, reals, 4, SAV_MONITREG_BYTES, kRegionReals) &&
      block("contingency") && savimpl::skip_pfctg(in) && pfctg_reals(start, reals) &&
      block("dynamic contingency") && savimpl::skip_tdsctg(in, time) && tdsctg_reals(start, reals) &&
      block("generation state") && gen_states(in, bus_count) && block("growth") && savimpl::skip_growth(in) &&
      table_reals(start, reals, 4, SAV_GROWTH_BYTES, kGrowthReals) && block("group") &&
      savimpl::skip_groups(in) && group_reals(start, reals) && block("user variable") && savimpl::skip_udv(in) &&
      chained_reals(start, reals, SAV_UDV_BYTES, kUdvReals, SAV_UDVCP_BYTES, kUdvcpReals) &&
      block("user table") && savimpl::skip_udt(in) &&
      chained_reals(start, reals, SAV_UDT_BYTES, {}, SAV_UDTCOL_BYTES, kUdtcolReals) && block("substation") &&
      substations(in);
  if (fault.not_finite) {
    fault.ended = false;
  } else {
    // Bytes that end early are placed at the end of the file, a bad value at
    // the word the check stopped after.
    fault.ended = in.ended();
    fault.at = fault.ended ? in.position() + in.remaining() : in.position();
  }
  status = ok ? 0 : status::READ_ERROR;
}

void SAV_CHECK(SavIn in, int& status) {
  SavFault fault;
  SAV_CHECK(in, status, fault);
}

std::string SAV_FAULT_RECORD(const SavFault& fault) {
  const std::string block = std::string("the ") + fault.block + " block";
  return fault.record > 0 ? "in record " + std::to_string(fault.record) + " of " + block : "in " + block;
}

bool SAV_NETWORK_FINITE(SavFault& fault) {
  const std::vector<unsigned char> image = SAV_WRITE_BYTES();
  int status = 0;
  SAV_CHECK(SavIn(image), status, fault);
  if (!fault.not_finite) return true;
  // The blocks a network file is written from; the study set-up's lists
  // follow them in the image.
  for (const char* b : {"header", "bus", "generating unit", "shunt", "load", "branch", "dc pole", "area and zone"}) {
    if (std::string_view(fault.block) == b) return false;
  }
  return true;
}

void SAV_REPORT_NOT_SAVED(std::string_view file, const SavFault& fault) {
  MSG_LINE("Error(File): " + std::string(file) + " not saved:");
  MSG_LINE("Error(File): The case holds a value that is not a finite number (NaN or infinite) " +
           SAV_FAULT_RECORD(fault));
}

void SAV_REPORT_FAULT(std::string_view source, const SavFault& fault) {
  MSG_LINE("Error(File): Damaged binary case file: " + std::string(source));
  const std::string where = std::string(" in the ") + fault.block + " block (from byte " +
                            std::to_string(fault.block_at) + ")";
  if (fault.not_finite) {
    MSG_LINE("Error(File): Not a finite number (NaN or infinite) at byte " + std::to_string(fault.at + 1) + " " +
             SAV_FAULT_RECORD(fault));
  } else if (fault.ended) {
    MSG_LINE("Error(File): The file ends early at byte " + std::to_string(fault.at) + where);
  } else {
    MSG_LINE("Error(File): A count, number or chain out of range before byte " + std::to_string(fault.at + 1) +
             where);
  }
}

}  // namespace kelvora
