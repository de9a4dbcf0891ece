// The structure check of a binary case file: every block is walked, every
// count compared with its capacity and with the bytes that remain, every
// stored index with its table, before a read replaces anything. A file that
// passes can fail in the read only by running out of memory.

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "files/sav/sav.h"
#include "files/sav/sav_internal.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/load/gf_table.h"
#include "network/groups/substation.h"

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
  // Each block is named as the walk enters it, so that a failure says where.
  const auto block = [&](const char* name) {
    fault.block = name;
    fault.block_at = in.position();
    return true;
  };
  const bool ok =
      block("header") && in.skip(SAV_HEADER_BYTES) && block("settings") && in.skip(SAV_SETTINGS_BYTES) &&
      block("bus") && buses(in, bus_count) && block("generating unit") && table_block(in, SAV_GENUNIT_BYTES) &&
      block("shunt") && table_block(in, SAV_SHUNT_BYTES) && block("load") &&
      in.skip(static_cast<std::size_t>(bus_count) * SAV_LOAD_BYTES) && table_block(in, SAV_LOADUNIT_BYTES) &&
      block("branch") && table_block(in, SAV_BRANCH_BYTES) && block("dc pole") && counted_poles(in) &&
      block("area and zone") && areas_zones(in) && block("monitored element") && savimpl::skip_monitreg(in) &&
      block("contingency") && savimpl::skip_pfctg(in) && block("dynamic contingency") &&
      savimpl::skip_tdsctg(in, time) && block("generation state") && gen_states(in, bus_count) &&
      block("growth") && savimpl::skip_growth(in) && block("group") && savimpl::skip_groups(in) &&
      block("user variable") && savimpl::skip_udv(in) && block("user table") && savimpl::skip_udt(in) &&
      block("substation") && substations(in);
  // Bytes that end early are placed at the end of the file, a bad value at
  // the word the check stopped after.
  fault.ended = in.ended();
  fault.at = fault.ended ? in.position() + in.remaining() : in.position();
  status = ok ? 0 : status::READ_ERROR;
}

void SAV_CHECK(SavIn in, int& status) {
  SavFault fault;
  SAV_CHECK(in, status, fault);
}

void SAV_REPORT_FAULT(std::string_view source, const SavFault& fault) {
  MSG_LINE("Error(File): Damaged binary case file: " + std::string(source));
  const std::string where = std::string(" in the ") + fault.block + " block (from byte " +
                            std::to_string(fault.block_at) + ")";
  if (fault.ended) {
    MSG_LINE("Error(File): The file ends early at byte " + std::to_string(fault.at) + where);
  } else {
    MSG_LINE("Error(File): A count, number or chain out of range before byte " + std::to_string(fault.at + 1) +
             where);
  }
}

}  // namespace kelvora
