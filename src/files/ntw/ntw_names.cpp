// Area, zone, owner and substation sections of the network file: the
// numbers that buses and branches refer to, with their names and, for areas,
// the scheduled interchange and swing bus.

#include "core/extnum.h"
#include "core/messages.h"
#include "network/case_base.h"
#include "files/ntw/ntw_internal.h"
#include "network/groups/area.h"
#include "network/groups/owner.h"
#include "network/groups/substation.h"
#include "network/groups/zone.h"

namespace kelvora::ntw {

namespace {

// Reads a line of a name section; 1 terminator or end of file, 0 a record,
// -1 a read error. A blank line ends the zone and owner sections.
int name_line_start(bool blank_ends, int& status) {
  if (!next_line()) return 1;
  std::int32_t first = 0;
  const int ios = list_read({rt::Target::of(first)});
  if (ios == rt::IOSTAT_END && blank_ends) return 1;
  if (ios != rt::IOSTAT_OK) {
    read_error(status);
    return -1;
  }
  return first == 0 ? 1 : 0;
}

}  // namespace

bool NTW_WRITE_AREAS() {
  const double s = SYSTEM_MVA_BASE;
  for (int a = 1; a <= AREA_CAPACITY; ++a) {
    const AreaRecord& r = AREA[a];
    if (r.BUSHEAD == 0) continue;
    put(R"((I5,",",A9,", ",F9.3,", ",F9.3,",'",A30,"'"))",
        {a, EXTNUM_TO_TEXT(r.SWING), r.PDES * s, r.PTOL * s, quotable(r.NAME)});
  }
  put_terminator("0  / END OF AREA DATA, BEGIN AREA INTERCHANGE DATA");
  return true;
}

bool NTW_WRITE_ZONES() {
  for (int z = 1; z <= ZONE_COUNT(); ++z) {
    if (ZONE[z].NAME.blank()) ZONE[z].NAME = "No Name ";
    put(R"((I5,",'",A8,"'"))", {ZONE[z].NUMBER, quotable(ZONE[z].NAME)});
  }
  put_terminator("0 / END OF ZONE DATA, BEGIN OWNER DATA");
  return true;
}

bool NTW_WRITE_OWNERS() {
  for (int k = 1; k <= OWN_COUNT(); ++k) put(R"((I5,",'",A8,"'"))", {OWN[k].NUMBER, quotable(OWN[k].NAME)});
  put_terminator("0 / END OF OWNER DATA, BEGIN OF SUBSTATION DATA");
  return true;
}

bool NTW_WRITE_SUBSTATIONS() {
  for (int s = 1; s <= SBT_CAPACITY; ++s) {
    const SbtRecord& r = SBT[s];
    if (r.NAME.blank()) continue;
    put(R"((I5,", '",A12,"'"))", {r.NUMBER != 0 ? r.NUMBER : s, quotable(r.NAME)});
  }
  put_terminator(" 0  / END OF SUBSTATION DATA");
  return true;
}

// The whole 30-character name is kept: the writer writes it in quotes, and
// cutting it to 8 characters would lose what the file holds.
bool NTW_READ_AREAS(int& status) {
  status = 0;
  for (;;) {
    const int start = name_line_start(false, status);
    if (start != 0) return start > 0;
    std::int32_t number = 0;
    FText<9> swing_text;
    double interchange = 0.0, tolerance = 0.0;
    FText<30> name;
    using rt::Target;
    if (list_read({Target::of(number), Target::of(swing_text), Target::of(interchange), Target::of(tolerance),
                   Target::of(name)}) != rt::IOSTAT_OK) {
      return read_error(status);
    }
    if (!FRAME.commit) continue;
    EXTNUM swing = bus_number(swing_text);
    AREA_ADD(number, swing, interchange, tolerance, "      ", name.view());
  }
}

namespace {
// Zones and owners share one line layout: a number and an 8-character name.
template <class Store>
bool read_numbered_names(int& status, Store store) {
  status = 0;
  for (;;) {
    const int start = name_line_start(true, status);
    if (start != 0) return start > 0;
    std::int32_t number = 0;
    FText<8> name;
    if (list_read({rt::Target::of(number), rt::Target::of(name)}) != rt::IOSTAT_OK) return read_error(status);
    if (!FRAME.commit) continue;
    store(number, name.view(), status);
    if (MSG_IS_SEVERE(status)) return true;
  }
}
}  // namespace

bool NTW_READ_ZONES(int& status) {
  return read_numbered_names(status, [](int n, std::string_view name, int& s) { ZONE_ADD(n, name, s); });
}

bool NTW_READ_OWNERS(int& status) {
  return read_numbered_names(status, [](int n, std::string_view name, int& s) { OWN_STORE(n, name, s); });
}

bool NTW_READ_SUBSTATIONS(int& status) {
  status = 0;
  for (;;) {
    const int start = name_line_start(false, status);
    if (start != 0) return start > 0;
    std::int32_t number = 0;
    FText<12> name;
    if (list_read({rt::Target::of(number), rt::Target::of(name)}) != rt::IOSTAT_OK) return read_error(status);
    if (!FRAME.commit) continue;
    SUBST_SET_NAME(number, name.view());
  }
}

}  // namespace kelvora::ntw
