#pragma once
// Fixed-column record layouts of the Anarede case format (.pwf, .sge) and of
// its unit side file. One table per record kind, read by the case reader
// and by the script's inline card blocks, and filled by the writer: a column
// is named once, here.
//
// Columns are 1-based as in the file. Numeric fields are read with Fortran
// edit rules (blank field 0, embedded blanks ignored, a real without a point
// takes its last `decimals` digits as decimals). The writer places each
// value in the columns of its field; how it edits the value (integer, fixed
// decimals, or the widest fitting number field) is the writer's business.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::ana {

enum class Edit : std::uint8_t { I, F, A };

struct Field {
  int col;           // first column, 1-based
  int width;         // columns
  Edit edit;         // I integer, F real, A text
  int decimals = 0;  // implied decimals of an F field
};

// A record kind: its fields in column order (fields may overlap where the
// writer puts a wider text than the reader takes, as the DC bus name whose
// first character is the polarity).
class Layout {
 public:
  Layout(const char* name, std::initializer_list<Field> fields);
  const char* name() const { return name_; }
  const Field& operator[](int k) const { return fields_[static_cast<std::size_t>(k)]; }
  int size() const { return static_cast<int>(fields_.size()); }
  // The read format of the numeric fields, in field order ("(T1,I4,T8,I1,...)").
  const std::string& numeric_format() const { return format_; }

 private:
  const char* name_;
  std::vector<Field> fields_;
  std::string format_;
};

inline constexpr int MAX_FIELDS = 24;

// One record read with a layout: the record text and the value of every
// numeric field (integers held exactly as doubles). The text is not copied:
// it must outlive the record (the reader keeps the file's lines).
struct Record {
  int line = 0;
  std::string_view text;
  std::array<double, MAX_FIELDS> num{};

  int i(int k) const { return static_cast<int>(num[static_cast<std::size_t>(k)]); }
  double r(int k) const { return num[static_cast<std::size_t>(k)]; }
  char c(const Layout& l, int k) const;
  // Text of a field, blank-padded to its width.
  std::string a(const Layout& l, int k) const;
};

// Reads every numeric field of the record. False when a field cannot be
// read (the record text is kept either way).
bool READ_RECORD(std::string_view text, const Layout& l, Record& r);

// Reads one numeric field of a record by the same rules (the script's modify
// cards take single fields). False when it cannot be read.
bool READ_FIELD(std::string_view text, const Field& f, double& v);

// A record under construction: each field's text is placed in its columns.
// The line ends at the last column of the last field placed.
class Line {
 public:
  explicit Line(const Layout& l) : l_(l) {}
  // Text right-justified in the field; cut to the field width from the left
  // (a text wider than its field is an edit fault of the caller).
  Line& put(int k, std::string_view text);
  // Text left-justified, cut on the right (names, codes).
  Line& put_left(int k, std::string_view text);
  // Text from the field's first column on, no wider than the field and not
  // padded: a narrower text in a wider field read back as a number (a
  // 2-character id where the reader takes 4 columns).
  Line& put_head(int k, std::string_view text);
  // Integer under Iw; asterisks when it does not fit.
  Line& put_int(int k, long long v);
  // The widest number field that fits (4 to 7 columns); blanks or "0." for a
  // value that rounds to zero.
  Line& put_real(int k, double v, bool blank_when_zero);
  // Fixed decimals (Fw.d); asterisks when it does not fit.
  Line& put_fixed(int k, double v, int decimals);
  const std::string& text() const { return s_; }

 private:
  const Layout& l_;
  std::string s_;
};

// ------------------------------------------------------------ layouts

// DBAR: bus with its load and generation.
namespace dbar {
enum : int { NUM, TYPE, VBGROUP, NAME, VLGROUP, V, ANGLE, PG, QG, QMIN, QMAX, CTRL, PL, QL, BSH, AREANUM, VLOAD };
}
extern const Layout DBAR;
// DGBT: base-voltage group; DGLT: voltage-limit group.
namespace dgbt {
enum : int { END, GROUP, KV };
}
extern const Layout DGBT;
namespace dglt {
enum : int { END, GROUP, VMIN, VMAX };
}
extern const Layout DGLT;
// DGER: generator limits.
namespace dger {
enum : int { NUM, PMIN, PMAX, PERCENT, PARTIC, MVABASE };
}
extern const Layout DGER;
// DLIN: lines and transformers.
namespace dlin {
enum : int { FROM, TO, CIRCUIT, STATE, OWNER, R, X, B, TAP, TAPMIN, TAPMAX, PHASE, CTRL, NORMAL, EMERG, STEPS };
}
extern const Layout DLIN;
// DSHL: shunts at the ends of a branch.
namespace dshl {
enum : int { FROM, TO, CIRCUIT, BFROM, BTO };
}
extern const Layout DSHL;
// DCSC: controlled series compensator (read as a fixed series branch).
namespace dcsc {
enum : int { FROM, TO, CIRCUIT, LETTER1, LETTER2, X1, X2, X3, LETTER3 };
}
extern const Layout DCSC;
// DCAR: voltage dependence of loads by bus or area.
namespace dcar {
enum : int { CODE1, EL1, CODE2, EL2, CODE3, EL3, CODE4, EL4, IP, ZP, IQ, ZQ, THRESHOLD };
}
extern const Layout DCAR;
// DINJ: equivalent injections.
namespace dinj {
enum : int { NUM, P, Q, BSH };
}
extern const Layout DINJ;
// DMOT: motor load.
namespace dmot {
enum : int { NUM, COUNT, SIZE };
}
extern const Layout DMOT;
// DCER: static var compensator. GROUP is written (always 1) and not read:
// whatever a file holds in those columns is no reason to refuse the record.
namespace dcer {
enum : int { NUM, GROUP, UNITS, CTRL, SLOPE, Q, QMIN, QMAX, LETTER };
}
extern const Layout DCER;
// DOPC: ten pairs of option code and one-letter value.
extern const Layout DOPC;
inline int dopc_code(int k) { return 2 * k; }
inline int dopc_value(int k) { return 2 * k + 1; }
// DCTE: six pairs of constant code and six-column value.
extern const Layout DCTE;
inline int dcte_code(int k) { return 2 * k; }
inline int dcte_value(int k) { return 2 * k + 1; }
// DARE: area interchange and name.
namespace dare {
enum : int { NUM, PNET, NAME };
}
extern const Layout DARE;
// DELO: DC link. LINK (columns 1-2) is how the writer names the link; the
// reader takes the number from columns 1-4.
namespace delo {
enum : int { NUM, V, P, LETTER };
}
extern const Layout DELO;
// DCBA: DC bus. NAME (9-14) is written; its first column is the polarity.
namespace dcba {
enum : int { NUM, KIND, POLARITY, NAME, V, RGROUND, LINK };
}
extern const Layout DCBA;
// DCLI: DC line.
namespace dcli {
enum : int { FROM, TO, R, CAPACITY };
}
extern const Layout DCLI;
// DCNV: converter.
namespace dcnv {
enum : int { NUM, AC, DC, NEUTRAL, OP, BRIDGES, RATING, XC, VB, PB, R5, R6, CAP, FREQ };
}
extern const Layout DCNV;
// DCCV: converter control.
namespace dccv {
enum : int { NUM, END, CTRL, SET, R2, ANGLE, ANGMIN, ANGMAX, TAPMIN, TAPMAX, VMIN };
}
extern const Layout DCCV;
// A unit group line of the side file "Bnt1.dat".
namespace bnt1 {
enum : int { BUSNUM, GROUP, PLANT, NAME, UMIN, UMAX, PMIN, PMAX, QMIN, QMAX, R, X };
}
extern const Layout BNT1;

}  // namespace kelvora::ana
