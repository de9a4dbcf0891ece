#pragma once
// Records of a PSS/E raw file as parsed, before anything is stored: the
// reader parses the whole file into these, and only a file that parses
// completely replaces the case in memory.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/ftext.h"
#include "files/psse/psse_raw_kept.h"

namespace kelvora::raw {

inline constexpr double NOT_GIVEN = std::numeric_limits<double>::quiet_NaN();
inline bool given(double v) { return !std::isnan(v); }

struct Bus {
  int line = 0;
  std::int32_t number = 0, type = 0, area = 1, zone = 1, owner = 1;
  FText<12> name;
  double kv = 0.0, g = 0.0, b = 0.0, v = 1.0, angle = 0.0;
};

struct Load {
  int line = 0;
  FText<19> bus;
  FText<2> id = "1 ";
  std::int32_t status = 1, area = 100, zone = 1, owner = 1;
  double pp = 0, qp = 0, pi = 0, qi = 0, pz = 0, qz = 0;
};

struct Gen {
  int line = 0;
  FText<19> bus, regulated;
  FText<2> id;
  double pg = 0, qg = 0, qmax = 9999.0, qmin = -9999.0, vs = 1.0, mbase = 0, r = 0, x = 1.0, rt = 0, xt = 0,
         gtap = 1.0;
  std::int32_t status = 1;
  double share = 100.0, pmax = 9999.0, pmin = -9999.0;
  std::int32_t owner = 1;
  double fraction = 1.0;
};

struct Branch {
  int line = 0;
  FText<19> from, to;
  FText<2> ckt;
  double r = 0, x = 0, b = 0, rate[3] = {0, 0, 0}, ratio = 0, angle = 0, gi = 0, bi = 0, gj = 0, bj = 0;
  std::int32_t status = 1;
  double length = 0.0;
  std::int32_t owner = 1;
};

struct Adjust {
  int line = 0;
  FText<19> from, to, controlled;
  FText<2> ckt;
  double rma = 1.5, rmi = 0.51, vma = 1.5, vmi = 0.51, step = 0.00625;
  std::int32_t table = 0, flag = 0;
};

struct Winding {
  double windv = NOT_GIVEN, nomv = 0.0, angle = 0.0, rate[3] = {99999.0, 99999.0, 99999.0};
  std::int32_t code = 0;
  FText<19> controlled;
  double rma = 1.1, rmi = 0.9, vma = 1.1, vmi = 0.9;
  std::int32_t positions = 33, table = 0;
  double cr = 0, cx = 0;
};

struct Trafo {
  int line = 0;
  FText<19> bus[3];
  FText<2> ckt = "1 ";
  std::int32_t cw = 1, cz = 1, cm = 1;
  double mag1 = 0, mag2 = 0;
  std::int32_t metered = 2;
  FText<12> name;
  std::int32_t status = 1, owner = 1;
  double fraction = 1.0;
  bool three = false;
  double r[3] = {0, 0, 0}, x[3] = {0, 0, 0}, sbase[3] = {0, 0, 0};  // pairs 1-2, 2-3, 3-1
  double star_v = 1.0, star_angle = 0.0;
  Winding w[3];
};

struct Area {
  std::int32_t number = 0;
  FText<19> swing;
  double pdes = 0, ptol = 0;
  FText<10> name;
};

struct Shunt {
  int line = 0;
  FText<19> bus, controlled;
  std::int32_t mode = 0;
  double vhigh = 0, vlow = 0, binit = 0;
  std::int32_t steps[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  double bstep[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

struct Named {
  std::int32_t number = 0;
  FText<8> name;
};

// One converter end of a two-terminal DC record (line 2 or 3).
struct DcEnd {
  FText<19> bus, bus14, bus15;
  std::int32_t bridges = 0;
  double angle_max = 0, angle_min = 0, rc = 0, xc = 0, ebase = 0, ratio = 1.0, tap = 1.0, tap_max = 1.5,
         tap_min = 0.51, step = 0.00626, r13 = 0.0, xcap = 0.0;
  FText<2> id = "1 ";
};

struct DcLink {
  int line = 0;
  FText<2> number;
  std::int32_t mode = 0;
  double rdc = 0, setvl = 0, vschd = 0, vcmod = 0, rcomp = 0, delti = 0;
  FText<1> meter = "I";
  double dcvmin = 0;
  std::int32_t cccitmx = 20;
  double cccacc = 1.0;
  DcEnd end[2];
};

// One multi-terminal DC system with its converters, DC buses and DC lines.
struct Mtdc {
  MTDC_REC system;
  std::vector<DCCONV_REC> converters;
  std::vector<DCBUS_REC> buses;
  std::vector<DCLIN_REC> lines;
};

// A multi-section grouping with its bus fields still as text.
struct Msl {
  FText<19> from, to;
  FText<19> mid[9];
  MSL_REC rec;
};

struct Facts {
  FText<19> from, to;
  FACTS_REC rec;
};

struct Case {
  int revision = 0;
  double base = 100.0;
  FText<120> title;
  std::vector<Bus> buses;
  std::vector<Load> loads;
  std::vector<Gen> gens;
  std::vector<Branch> branches;
  std::vector<Adjust> adjusts;
  std::vector<Trafo> trafos;
  std::vector<Area> areas;
  std::vector<Shunt> shunts;
  std::vector<Named> zones, owners;
  std::vector<DcLink> dc_links;
  std::vector<VSCDC_REC> vsc_links;  // VSC DC records, kept as read (not modelled)
  std::vector<ZTRAFOCTC_REC> corrections;
  std::vector<Mtdc> mtdc;
  std::vector<Msl> msl;
  std::vector<IAT_REC> transfers;
  std::vector<Facts> facts;
};

// The bus main number a bus field of a record designates: the number itself,
// or the number `by_name` gives for a bus name (12 characters) and base kV
// (0 when not given; 0 back for no such bus). A leading '-' negates either.
// 0 for a blank field.
int resolve_bus_field(const FText<19>& field, const std::function<int(std::string_view name, double kv)>& by_name);

}  // namespace kelvora::raw
