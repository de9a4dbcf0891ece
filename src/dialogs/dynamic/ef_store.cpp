// The all-models table store and the Name/Value layout of one model record,
// built from the model's editor lines and stored back through them.

#include "dialogs/dynamic/ef_store.h"

#include <algorithm>
#include <new>

#include "core/extnum.h"
#include "core/status.h"
#include "dialogs/dynamic/dyn_fields.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "network/groups/area.h"
#include "platform/rt/rt.h"
#include "files/file_kinds.h"

namespace kelvora {

// Turns one dynamic model record into a table of names and values and back again, with EF as the
// state shared by both directions. Opening resolves a summary row to a model family and instance,
// has that model write its editor lines, sizes the rows from the field counts and splits the lines
// into cells. Storing checks the cells, joins them into the same lines and has the model parse
// them. The block shape kept in EF drives both directions, so a store relies on the shape set by
// the open before it.
EfStore EF;

namespace {

// Field values are cut to kVarChars and the names in blocks 2 and 3 to kCell. A line with more
// than kMaxFields items makes the split fail, which the layout reports as a read error.
constexpr std::size_t kVarChars = 20;
constexpr std::size_t kCell = 15;
constexpr std::size_t kMaxFields = 200;

// Entry k - 1 names kind k, so this order is the numbering that the two lookups below translate; a
// new name has to go in at its kind's position.
const char* const kKindNames[EF_KINDS] = {"SGEN",         "SVC",        "DC Link",         "TCSC",
                                          "OLTC",         "Infinite Bus", "Protection",    "Induction Motor",
                                          "Wind Turbine", "AGC"};

// Where the record behind a summary cell lives.
struct Target {
  int family = 0;    // 0 none; 1 DYN_MODEL_CALL; 2..7 machine controllers; 8 AGC
  int instance = 0;  // model-instance entry, machine slot or AGC record
  bool nothing = false;  // a circuit, relay number or area of 0: the store stays as it is
};

// Families 1 and 9 carry an index that goes straight to a dispatcher; the others carry the slot or
// record number that their own run routine takes.
constexpr int kFamilyModel = 1, kFamilyAvr = 2, kFamilyTransd = 3, kFamilyPss = 4, kFamilyOel = 5, kFamilyUel = 6,
              kFamilyGov = 7, kFamilyAgc = 8, kFamilyRelay = 9, kFamilyRecCtrl = 10, kFamilyInvCtrl = 11;

// Runs one mode of whichever model the target names. Both the open and the store come through
// here, so a family has to be handled once for formatting and parsing alike. Family 0 falls to the
// default and leaves arg unchanged.
void family_call(const Target& t, int mode, int& arg) {
  int slot = t.instance;
  switch (t.family) {
    case kFamilyModel: DYN_MODEL_CALL(mode, t.instance, arg); return;
    case kFamilyAvr: AVR_MODEL_RUN(mode, slot, arg); return;
    case kFamilyTransd: TRANSD(mode, slot, arg, 0.0); return;
    case kFamilyPss: PSS_MODEL_RUN(mode, slot, arg); return;
    case kFamilyOel: OEL_MODEL_RUN(mode, slot, arg); return;
    case kFamilyUel: UEL_MODEL_RUN(mode, slot, arg); return;
    case kFamilyGov: REGV_MODEL_RUN(mode, slot, arg); return;
    case kFamilyAgc: AGC_MODEL_RUN(mode, slot, arg); return;
    case kFamilyRelay: PROT_MODEL_DISPATCH(mode, t.instance, arg); return;
    case kFamilyRecCtrl:
    case kFamilyInvCtrl: {
      // The converter control routines take one more argument; what they leave in it is dropped
      // here.
      double value = 0.0;
      if (t.family == kFamilyRecCtrl) {
        HVDC_REC_CTRL_RUN(mode, slot, arg, value);
      } else {
        HVDC_INV_CTRL_RUN(mode, slot, arg, value);
      }
      return;
    }
    default: return;
  }
}

// The identification of a summary row: the bus of the key (its first 9
// characters), the link of the key (from bus, to bus, circuit), the
// identifier cell V(2) and the number of the key. False when one that the
// kind needs cannot be read. The identifier and the number are free-format
// reads, so a blank text has no value and fails; the circuit is a 2-digit
// field, which reads 0 when blank (`blank_is_zero`).
bool read_int(std::string_view text, int& value, bool blank_is_zero = false) {
  value = 0;
  std::int32_t v = 0;
  const rt::Target t[] = {rt::Target::of(v)};
  const int ios = rt::LIST_READ(text, t);
  // With blank_is_zero, an end-of-text result counts as success and leaves 0; other read errors
  // still fail. The value was zeroed first, so a failed read hands back 0 too.
  if (ios != rt::IOSTAT_OK && !(blank_is_zero && ios == rt::IOSTAT_END)) return false;
  value = v;
  return true;
}

EXTNUM key_bus(const EFRM_REC& r) {
  // Leading blanks go before the 9 characters are taken, so the bus may start anywhere in the key.
  // The link key below is read by fixed columns instead.
  const std::string key = dynfields::trim(r.key.view());
  return EXTNUM_FROM_TEXT(key.substr(0, std::min<std::size_t>(9, key.size())));
}

bool key_link(const EFRM_REC& r, EXTNUM& from, EXTNUM& to, int& circuit) {
  const std::string_view key = r.key.view();
  // The key is cut by position: from bus at 0 to 8, to bus at 10 to 18, circuit at 20 and 21. It
  // must stay untrimmed and at least 20 characters long, because substr throws when its start lies
  // past the end.
  from = EXTNUM_FROM_TEXT(key.substr(0, 9));
  to = EXTNUM_FROM_TEXT(key.substr(10, 9));
  return read_int(key.substr(20, 2), circuit, true);
}

// Finds the record behind a summary cell. There are three outcomes besides a hit: status set when
// an identifier cannot be read, the nothing flag for a number of 0, and family 0 when no such
// record exists. The caller treats the last as an empty table, while the first two leave the store
// alone.
Target target_of(int kind, const EFRM_REC& r, int column, int& status, std::array<std::string, 3>& tabs) {
  Target t;
  int id = 0, entry = 0;
  auto on_bus = [&](int category, int ident) {
    if (DIN_FIND_ON_BUS(key_bus(r), category, ident, entry)) t = Target{kFamilyModel, entry};
  };
  auto on_link = [&](int category) {
    EXTNUM from, to;
    int circuit = 0;
    if (!key_link(r, from, to, circuit)) {
      status = status::READ_ERROR;
      return;
    }
    if (circuit == 0) {
      t.nothing = true;
    } else if (DIN_FIND_LINK_UC(from, to, category, circuit, entry)) {
      t = Target{kFamilyModel, entry};
    }
  };
  switch (kind) {
    case efkind::SGEN: {
      if (!read_int(r.V[2].view(), id)) {
        status = status::READ_ERROR;
        return t;
      }
      if (!DIN_FIND_ON_BUS(key_bus(r), DYN_CAT_SGEN, id, entry)) return t;
      // The entry number addresses the machine model itself, but its controllers are addressed by
      // the machine's slot, so column 3 passes entry and columns 4 to 9 pass slot.
      const int slot = DIN_INSTANCE_OF(entry);
      switch (column) {
        case 3: t = Target{kFamilyModel, entry}; tabs = {"SGen #1", "SGen #2", ""}; break;
        case 4: t = Target{kFamilyAvr, slot}; break;
        case 5: t = Target{kFamilyTransd, slot}; break;
        case 6: t = Target{kFamilyPss, slot}; break;
        case 7: t = Target{kFamilyOel, slot}; break;
        case 8: t = Target{kFamilyUel, slot}; break;
        case 9: t = Target{kFamilyGov, slot}; break;
        default: break;
      }
      return t;
    }
    case efkind::SVC:
    case efkind::INDUCTION_MOTOR:
    case efkind::WIND_TURBINE: {
      if (!read_int(r.V[2].view(), id)) {
        status = status::READ_ERROR;
        return t;
      }
      const int category = kind == efkind::SVC ? DYN_CAT_SVC : kind == efkind::INDUCTION_MOTOR ? DYN_CAT_IMOT : DYN_CAT_WGEN;
      on_bus(category, id);
      tabs = kind == efkind::SVC ? std::array<std::string, 3>{"SVC #1", "SVC #2", ""}
             : kind == efkind::INDUCTION_MOTOR ? std::array<std::string, 3>{"IMotor #1", "IMotor #2", ""}
                                               : std::array<std::string, 3>{"WTurb #1", "WTurb #2", ""};
      return t;
    }
    case efkind::DC_LINK:
      on_link(DYN_CAT_HVDC);
      // This return must precede the column test. With circuit 0 and column 2 the family is 0, so
      // the last branch would reset the target, lose the nothing flag and let the open replace the
      // store by an empty table.
      if (t.nothing) return t;
      // The converter controls live on the link's record.
      if (t.family != 0 && column == 2) {
        t = Target{kFamilyRecCtrl, DIN_INSTANCE_OF(t.instance)};
        tabs = {"Ret #1", "Ret #2", ""};
      } else if (t.family != 0 && column == 3) {
        t = Target{kFamilyInvCtrl, DIN_INSTANCE_OF(t.instance)};
        tabs = {"Inv #1", "Inv #2", ""};
      } else if (column != 1) {
        // Reached for columns beyond 3, and for columns 2 and 3 when the link was not found;
        // column 1 keeps the link model itself.
        t = Target{};
      }
      return t;
    case efkind::TCSC:
      on_link(DYN_CAT_TCSC);
      tabs = {"TCSC #1", "TCSC #2", ""};
      return t;
    case efkind::OLTC: on_link(DYN_CAT_OLTC); return t;
    case efkind::INFINITE_BUS:
      // The identifier is fixed at 1 here, so the V(2) cell is not read for this kind.
      on_bus(DYN_CAT_IBUS, 1);
      tabs = {"BINF #1", "BINF #2", ""};
      return t;
    case efkind::AGC: {
      int area = 0;
      if (!read_int(r.key.view(), area)) {
        status = status::READ_ERROR;
        return t;
      }
      if (area == 0) {
        t.nothing = true;
        return t;
      }
      // The range test guards the area lookup. An area out of range or without a valid AGC link
      // ends as family 0, an empty table, unlike area 0 above.
      const int a = area >= 1 && area <= AREA_CAPACITY ? AREA_GET_AGC_LINK(area) : 0;
      if (a >= 1 && a <= AGC_COUNT()) t = Target{kFamilyAgc, a};
      tabs = {"AGC #1", "AGC #2", "AGC #3"};
      return t;
    }
    case efkind::PROTECTION: {
      int number = 0;
      if (!read_int(r.key.view(), number)) {
        status = status::READ_ERROR;
        return t;
      }
      if (number == 0) {
        t.nothing = true;
        return t;
      }
      // The relay number in the key is an external one; the table turns it into the internal index
      // that the dispatcher takes. The range test keeps the subscript inside the table, and the
      // next line rejects an index beyond the relay count.
      const int k = number >= 1 && number <= PROT_NUMBER_MAX ? PEXT2PINT[static_cast<std::size_t>(number)] : 0;
      if (k >= 1 && k <= PROT_COUNT()) t = Target{kFamilyRelay, k};
      tabs = {"PROT #1", "PROT #2", "PROT #3"};
      return t;
    }
    default: return t;
  }
}

// The family of an open record, from its kind and column.
Target stored_target(int kind, int column, int instance) {
  // The instance is already the number that target_of resolved, so only the family is chosen here.
  // The column cases must match those in target_of, or a line formatted by one model would be
  // parsed by another.
  if (kind == efkind::SGEN) {
    switch (column) {
      case 3: return {kFamilyModel, instance};
      case 4: return {kFamilyAvr, instance};
      case 5: return {kFamilyTransd, instance};
      case 6: return {kFamilyPss, instance};
      case 7: return {kFamilyOel, instance};
      case 8: return {kFamilyUel, instance};
      case 9: return {kFamilyGov, instance};
      default: return {};
    }
  }
  if (kind == efkind::AGC) return {kFamilyAgc, instance};
  if (kind == efkind::PROTECTION) return {kFamilyRelay, instance};
  if (kind == efkind::DC_LINK && column == 2) return {kFamilyRecCtrl, instance};
  if (kind == efkind::DC_LINK && column == 3) return {kFamilyInvCtrl, instance};
  return {kFamilyModel, instance};
}

}  // namespace

void EF_WINDOW_RESET() {
  EF.SZREP[1] = EF.SZREP[2] = EF.SZREP[3] = 0;
  EF.EFINST = 0;
  EF.NCOL = 0;
  using namespace std::string_view_literals;
  // The sv literal has length 2 and so includes the NUL; a plain character pointer would end
  // before it. EF_COLUMN_TITLE cuts at the NUL and trims the blank, so these columns read as
  // untitled.
  for (std::size_t j = 1; j <= 5; ++j) EF.COLNAME[j] = " \0"sv;
}

std::string EF_COLUMN_TITLE(int j) {
  if (j < 1 || j > EF_CELLS) return {};
  const std::string_view t = EF.COLNAME[static_cast<std::size_t>(j)].view();
  return dynfields::trim(t.substr(0, t.find('\0')));
}

void EF_SET_COLUMN(int j, std::string_view title, int edt, bool numeric) {
  if (j < 1 || j > EF_CELLS) return;
  // At most 23 characters are kept, so that the title with its closing NUL takes no more than 24.
  std::string t(title.substr(0, std::min<std::size_t>(title.size(), 23)));
  t += '\0';
  EF.COLNAME[static_cast<std::size_t>(j)] = t;
  // The key column (j = 1) has no flags of its own.
  if (j >= 2) {
    // Flags are numbered like the V cells, one behind the columns: column 2 shows V(1) and uses
    // EDT(1) and MODE(1).
    EF.EDT[static_cast<std::size_t>(j - 1)] = edt;
    EF.MODE[static_cast<std::size_t>(j - 1)] = numeric;
  }
}

void EFRM_ALLOC(int n, int& status) {
  status = 0;
  if (n <= 0) n = 1;
  try {
    // Rows are counted from 1, hence the extra element. The new table is built before the swap and
    // starts with fresh rows; no old cell is carried over.
    std::vector<EFRM_REC> rows(static_cast<std::size_t>(n) + 1);
    EF.rows.swap(rows);
  } catch (const std::bad_alloc&) {
    // A failed allocation drops the old rows as well, so no table of the previous shape stays
    // behind.
    EF.rows.clear();
    status = status::ALLOC_FAILED;
  }
}

bool EFRM_SHAPE_SET(int ncol, const std::array<int, 3>& nrows, int nblk, const std::array<int, 3>& nrep, int& status,
                    const std::array<std::string, 3>& names) {
  if (ncol > EF_CELLS) return false;
  for (int k = 1; k <= 3; ++k) EF.SZREP[static_cast<std::size_t>(k)] = nrows[static_cast<std::size_t>(k - 1)] * nrep[static_cast<std::size_t>(k - 1)];
  int n = 0;
  // The blocks stand side by side in the same rows, so the longest one in use sets the row count.
  // With 12 fields in block 1 and 5 lines of 4 fields in block 2, the sizes are 12 and 20 and the
  // table gets 20 rows.
  for (int k = 1; k <= std::clamp(nblk + 1, 1, 3); ++k) n = std::max(n, EF.SZREP[static_cast<std::size_t>(k)]);
  EFRM_ALLOC(n, status);
  if (status != 0) return false;
  for (int k = 1; k <= 3; ++k) {
    EF.NREP[static_cast<std::size_t>(k)] = nrep[static_cast<std::size_t>(k - 1)];
    EF.NBAS[static_cast<std::size_t>(k)] = nrows[static_cast<std::size_t>(k - 1)];
    EF.NAMES[static_cast<std::size_t>(k)] = names[static_cast<std::size_t>(k - 1)].substr(0, 10);
  }
  EF.NBLK = nblk;
  EF.NCOL = ncol;
  return true;
}

int EF_KIND_LOOKUP(std::string_view text) {
  // The text ends at its NUL or after 20 characters, whichever comes first. The comparison is
  // exact, including case, and an unknown name gives 0.
  const std::string t = dynfields::trim(text.substr(0, std::min<std::size_t>(20, text.find('\0'))));
  for (int k = 1; k <= EF_KINDS; ++k)
    if (t == kKindNames[k - 1]) return k;
  return 0;
}

std::string EF_KIND_NAME(int kind) { return kind >= 1 && kind <= EF_KINDS ? kKindNames[kind - 1] : std::string(); }

// Fills the rows from the editor lines. The shape must be set first, since NBAS and NREP say how
// many fields and lines to lay out. A negative block count keeps the column titles and fills block
// 1 alone.
int EF_EDIT_LAYOUT(int kind, int column, int instance, int blocks) {
  EF.EFKIND = kind;
  EF.EFCAT = column;
  EF.EFINST = instance;
  if (blocks >= 0) {
    EF_SET_COLUMN(1, "Name", 0, false);
    EF_SET_COLUMN(2, "Value", 1, false);
  }
  std::vector<std::string> vars;
  const int f0 = EF.NBAS[1];
  if (!dynfields::split(DYN_EDIT_LINE, vars, kVarChars, kMaxFields)) return status::READ_ERROR;
  for (int i = 1; i <= f0 && i <= EF.row_count(); ++i) {
    EFRM_REC& r = EF.row(i);
    // Fields beyond the last title slot repeat that slot's title. A field missing from the line
    // gets an empty cell, which the store refuses until it is filled.
    r.key = TITL0[static_cast<std::size_t>(std::min(i, DYN_TITLE_SLOTS))].view();
    r.V[1] = i <= static_cast<int>(vars.size()) ? dynfields::unquoted(vars[static_cast<std::size_t>(i - 1)]) : std::string();
  }
  // Blocks 2 and 3: line e of DBF1 (DBF2) in rows (e-1) x F + 1 .. e x F.
  for (int b = 1; b <= std::min(blocks, 2); ++b) {
    const auto& lines = b == 1 ? DBF1 : DBF2;
    const auto& titles = b == 1 ? TITL1 : TITL2;
    const int f = EF.NBAS[static_cast<std::size_t>(b + 1)];
    const int nl = EF.NREP[static_cast<std::size_t>(b + 1)];
    for (int e = 1; e <= nl && e <= DYN_EXTRA_LINES; ++e) {
      const std::string& line = lines[static_cast<std::size_t>(e)];
      // A "void" line ends the block early, and the remaining rows keep what they held.
      if (dynfields::trim(line) == "void") break;
      if (!dynfields::split(line, vars, kVarChars, kMaxFields)) return status::READ_ERROR;
      for (int j = 1; j <= f; ++j) {
        const int i = (e - 1) * f + j;
        if (i > EF.row_count()) break;
        EFRM_REC& r = EF.row(i);
        r.V[static_cast<std::size_t>(2 * b)] = std::string(titles[static_cast<std::size_t>(std::min(j, DYN_TITLE_SLOTS))].view()).substr(0, kCell);
        r.V[static_cast<std::size_t>(2 * b + 1)] =
            j <= static_cast<int>(vars.size()) ? dynfields::unquoted(vars[static_cast<std::size_t>(j - 1)]) : std::string();
      }
    }
  }
  return 0;
}

void EF_MODEL_OPEN(int kind, int row, int column, int& status) {
  status = 0;
  // The counts are cleared because no model is called when the record is not found; the shape
  // below then comes out empty instead of repeating the previous model's.
  DYN_EDIT_NF0 = DYN_EDIT_NF1 = DYN_EDIT_NF2 = DYN_EDIT_NL1 = DYN_EDIT_NL2 = 0;
  if (row < 1 || row > EF.row_count()) return;
  std::array<std::string, 3> tabs{};
  const EFRM_REC r = EF.row(row);
  const Target t = target_of(kind, r, column, status, tabs);
  if (status != 0 || t.nothing) return;
  int blocks = 0;
  if (t.family != 0) {
    DYN_STATUS = 0;
    family_call(t, DYN_MODE_EDIT_FORMAT, blocks);
  }
  const std::array<int, 3> nrows = {DYN_EDIT_NF0, DYN_EDIT_NF1, DYN_EDIT_NF2};
  const std::array<int, 3> nrep = {1, DYN_EDIT_NL1, DYN_EDIT_NL2};
  blocks = std::clamp(blocks, 0, 2);
  if (t.family == 0) blocks = 0;
  if (EFRM_SHAPE_SET(2, nrows, blocks, nrep, status, tabs)) EF_EDIT_LAYOUT(kind, column, t.instance, blocks);
}

void EF_EDIT_LINES_BUILD() {
  auto build = [](int cell, int first, int count) {
    std::vector<std::string> cells;
    for (int i = first; i < first + count && i <= EF.row_count(); ++i)
      cells.push_back(dynfields::trim(EF.row(i).V[static_cast<std::size_t>(cell)].view()));
    return dynfields::join(cells);
  };
  DYN_SET_LINE(DYN_EDIT_LINE, build(1, 1, EF.NBAS[1]));
  for (int b = 1; b <= std::min(EF.NBLK, 2); ++b) {
    auto& lines = b == 1 ? DBF1 : DBF2;
    const int f = EF.NBAS[static_cast<std::size_t>(b + 1)];
    for (int e = 1; e <= EF.NREP[static_cast<std::size_t>(b + 1)] && e <= DYN_EXTRA_LINES; ++e)
      DYN_SET_LINE(lines[static_cast<std::size_t>(e)], build(2 * b + 1, (e - 1) * f + 1, f));
  }
}

void EF_MODEL_STORE(int kind, int column, int instance, int& status) {
  status = 0;
  // Without a record there is nothing to parse into; the call ends with status 0.
  if (instance <= 0) return;
  // An emptied cell would move every later value one field to the left.
  auto cells_ok = [](int cell, int count) {
    for (int i = 1; i <= count && i <= EF.row_count(); ++i)
      if (!dynfields::single_item(dynfields::trim(EF.row(i).V[static_cast<std::size_t>(cell)].view()))) return false;
    return true;
  };
  // Every block is checked before a line is rebuilt, so a refused store changes neither the editor
  // lines nor the record. Cells "1", "" and "3" would join as " 1 3 /", and the 3 would be read as
  // the second field.
  bool ok = cells_ok(1, EF.NBAS[1]);
  for (int b = 1; b <= std::min(EF.NBLK, 2) && ok; ++b) ok = cells_ok(2 * b + 1, EF.SZREP[static_cast<std::size_t>(b + 1)]);
  if (!ok) {
    status = status::FIELD_ERROR;
    return;
  }
  // "nan" and "inf" are refused as a value the model cannot read.
  auto cells_finite = [](int cell, int count) {
    for (int i = 1; i <= count && i <= EF.row_count(); ++i)
      if (!dynfields::finite_or_text(dynfields::trim(EF.row(i).V[static_cast<std::size_t>(cell)].view()))) return false;
    return true;
  };
  bool finite = cells_finite(1, EF.NBAS[1]);
  for (int b = 1; b <= std::min(EF.NBLK, 2) && finite; ++b)
    finite = cells_finite(2 * b + 1, EF.SZREP[static_cast<std::size_t>(b + 1)]);
  if (!finite) {
    status = status::READ_ERROR;
    return;
  }
  EF_EDIT_LINES_BUILD();
  // Cleared so that the test at the end sees the outcome of this parse and not an earlier status.
  DYN_STATUS = 0;
  int arg = 0;
  family_call(stored_target(kind, column, instance), DYN_MODE_EDIT_PARSE, arg);
  // What the model found in the line it has written itself; the store
  // reports nothing of it. A value the model replaced by its default is
  // stored all the same: only a line it could not read leaves the record.
  if (DYN_STATUS < 7000) FILE_KIND_MARK_EDITED("DYN");
}

}  // namespace kelvora
