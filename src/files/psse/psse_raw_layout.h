#pragma once
// Records of the PSS/E raw format (.raw, .r27 to .r30): one table per record
// kind, its fields in file order, from which both the reader takes the list
// of values it reads and the writer its format, so that a field is placed
// once, here.
//
// Records are read list-directed, so a field is known by its position; the
// writer gives each field an edit descriptor and the text before it. A field
// may belong to some revisions only, and may have a second edit for the
// writer's other form of the record (the phase-shifter adjustment record, the
// inverter end of a DC link). Each kind names its fields by an enum whose
// order is the order of the values a caller hands over (targets to read,
// values to write): `COUNT` of them.

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/rt/rt.h"

namespace kelvora::raw {

// Revisions as bits of Field::revisions.
inline constexpr unsigned R26 = 1, R28 = 2, R29 = 4, R30 = 8, ALL = R26 | R28 | R29 | R30;

struct Field {
  int key;                   // the field's name in the enum of its record kind
  const char* edit;          // the writer's edit descriptor ("I6", "F9.4", "A12", "G15.7")
  const char* before = ",";  // text the writer puts before the field
  bool quoted = false;       // written between apostrophes
  unsigned revisions = ALL;  // revisions whose records have the field
  bool read = true;          // false: written for other programs, not read back
  const char* second = nullptr;  // edit in the writer's second form, when it differs
};

using Layout = std::span<const Field>;

enum class Form { First, Second };

// The targets of the fields the reader takes from a record of the revision,
// in file order, from the targets given in key order; `count` limits them to
// the first ones (records whose later fields are absent).
std::vector<rt::Target> READ_TARGETS(Layout l, int revision, std::span<const rt::Target> by_key, int count = -1);
std::vector<rt::Target> READ_TARGETS(Layout l, int revision, std::initializer_list<rt::Target> by_key,
                                     int count = -1);

// The writer's format of the first `count` fields (all by default) of a
// record of the revision, e.g. "(I6,',''',A12,''',',F9.4,...)".
std::string WRITE_FORMAT(Layout l, int revision, Form form = Form::First, int count = -1);

// The values of the fields written in the revision, in file order, from the
// values given in key order; `count` limits them to the first ones.
std::vector<rt::Value> WRITE_VALUES(Layout l, int revision, std::span<const rt::Value> by_key, int count = -1);
std::vector<rt::Value> WRITE_VALUES(Layout l, int revision, std::initializer_list<rt::Value> by_key,
                                    int count = -1);

// The position in a record of the revision of the field with the key (the
// number of fields written before it); -1 when the revision has none.
int FIELD_POSITION(Layout l, int revision, int key);

// ------------------------------------------------------------ record kinds

// Case identification: change code and MVA base.
namespace header {
enum : int { CHANGE, BASE, COUNT };
}
extern const Layout kHeader;

namespace bus {
enum : int { NUMBER, NAME, KV, TYPE, G, B, AREA, ZONE, V, ANGLE, OWNER, COUNT };
}
extern const Layout kBus;

namespace load {
enum : int { BUS, ID, STATUS, AREA, ZONE, PP, QP, PI, QI, PZ, QZ, OWNER, COUNT };
}
extern const Layout kLoad;

namespace gen {
enum : int {
  BUS, ID, PG, QG, QMAX, QMIN, VS, REGULATED, MBASE, R, X, RT, XT, GTAP, STATUS, SHARE, PMAX, PMIN, OWNER,
  FRACTION, COUNT
};
}
extern const Layout kGen;

// Ratio and angle are revision 26 only; the owner's fraction is written
// and not read.
namespace branch {
enum : int {
  FROM, TO, CKT, R, X, B, RATE1, RATE2, RATE3, RATIO, ANGLE, GI, BI, GJ, BJ, STATUS, LENGTH, OWNER, FRACTION,
  COUNT
};
}
extern const Layout kBranch;

// Transformer adjustment (revision 26). Second form: a phase shifter, whose
// limits are angles and MW. The compensation R and X are written, not read.
namespace adjust {
enum : int { FROM, TO, CKT, CONTROLLED, RMA, RMI, VMA, VMI, STEP, TABLE, FLAG, CR, CX, COUNT };
}
extern const Layout kAdjust;

// Transformer, first line.
namespace trafo {
enum : int { BUS1, BUS2, BUS3, CKT, CW, CZ, CM, MAG1, MAG2, METERED, NAME, STATUS, OWNER, FRACTION, COUNT };
}
extern const Layout kTrafo;

// Transformer, second line: the impedance of each winding pair and the star
// point's voltage; a two-winding transformer has the first three fields.
namespace impedance {
enum : int { R12, X12, SBASE12, R23, X23, SBASE23, R31, X31, SBASE31, STAR_V, STAR_ANGLE, COUNT };
inline constexpr int TWO_WINDING = 3;
}
extern const Layout kImpedance;

// A winding line; revision 28 has the first six fields for windings 2 and
// 3, and the second winding of a two-winding transformer the first two.
namespace winding {
enum : int { WINDV, NOMV, ANGLE, RATE1, RATE2, RATE3, CODE, CONTROLLED, RMA, RMI, VMA, VMI, POSITIONS, TABLE, CR, CX,
             COUNT };
inline constexpr int RATINGS_ONLY = 6;
inline constexpr int RATIO_ONLY = 2;
}
extern const Layout kWinding;

namespace area {
enum : int { NUMBER, SWING, PDES, PTOL, NAME, COUNT };
}
extern const Layout kArea;

// Two-terminal DC link, first line.
namespace dc {
enum : int { NUMBER, MODE, RDC, SETVL, VSCHD, VCMOD, RCOMP, DELTI, METER, DCVMIN, CCCITMX, CCCACC, COUNT };
}
extern const Layout kDcLink;

// A converter end of a two-terminal DC link. Second form: the inverter.
namespace dc_end {
enum : int { BUS, BRIDGES, ANGLE_MAX, ANGLE_MIN, RC, XC, EBASE, RATIO, TAP, TAP_MAX, TAP_MIN, STEP, R13, BUS14, BUS15,
             ID, XCAP, COUNT };
}
extern const Layout kDcEnd;

// Switched shunt: the participation percentage is a field of revision 30,
// the name of revisions 29 and 30; then the blocks, steps and admittance
// by turns.
namespace shunt {
enum : int { BUS, MODE, VHIGH, VLOW, REMOTE, PERCENT, NAME, BINIT, BLOCKS, COUNT = BLOCKS + 16 };
inline constexpr int steps(int k) { return BLOCKS + 2 * k; }
inline constexpr int admittance(int k) { return BLOCKS + 2 * k + 1; }
}
extern const Layout kShunt;

// Zone and owner names.
namespace named {
enum : int { NUMBER, NAME, COUNT };
}
extern const Layout kZone;
extern const Layout kOwner;

// Impedance correction table: number and eleven pairs of value and factor.
namespace correction {
enum : int { NUMBER, POINTS, COUNT = POINTS + 22 };
inline constexpr int value(int k) { return POINTS + 2 * k; }
inline constexpr int factor(int k) { return POINTS + 2 * k + 1; }
}
extern const Layout kCorrection;

// Multi-terminal DC system, then its converters, DC buses and DC lines.
namespace mtdc {
enum : int { NUMBER, CONVERTERS, BUSES, LINES, MODE, CONVERTER_BUS, VCMOD, SWITCH_BUS, COUNT };
}
extern const Layout kMtdc;
namespace mtdc_conv {
enum : int { BUS, BRIDGES, REALS, SHARE = REALS + 11, MARGIN, CODE, COUNT };
}
extern const Layout kMtdcConverter;
namespace mtdc_bus {
enum : int { NUMBER, AC_BUS, AREA, ZONE, NAME, NUMBER2, RGROUND, OWNER, COUNT };
}
extern const Layout kMtdcBus;
namespace mtdc_line {
enum : int { FROM, TO, CKT, R, L, COUNT };
}
extern const Layout kMtdcLine;

// Multi-section line grouping: revisions 29 and 30 give one id and up to
// nine dummy buses, earlier ones an id per section.
namespace msl {
enum : int { FROM, TO, ID, ID2, MID, SECTION_ID = MID + 9, COUNT = SECTION_ID + 8 };
}
extern const Layout kMsl;

namespace transfer {
enum : int { FROM, TO, ID, MW, COUNT };
}
extern const Layout kTransfer;

// FACTS device: revisions 29 and 30 add the set points and the voltage
// reference code.
namespace facts {
enum : int { NUMBER, FROM, TO, MODE, REALS, LINX = REALS + 9, SHARE, OWNER, SET1, SET2, VSREF, COUNT };
inline constexpr int COMMON = OWNER + 1;  // the fields every revision has
}
extern const Layout kFacts;

}  // namespace kelvora::raw
