// The summary tables of the all-models window: one row per model instance
// of a kind, with its identification, its model names and the area, zone
// and owner of its bus. Read straight from the instance tables.

#include <string>

#include "core/extnum.h"
#include "dialogs/dynamic/dyn_fields.h"
#include "dialogs/dynamic/ef_store.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/compensator/wgen.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/ultc.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/relays/relay.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// Builds the summary table of one model kind in the shared store EF. DYN_TABLE_COLUMNS turns the
// tree text into a kind, writes that kind's column titles and flags, sizes the table to the
// instance count and has fill_row write one row per instance. The column list and fill_row must
// agree: entry 0 of a list describes the row's key and entry j describes cell V[j]. Adding or
// moving a column therefore means changing both, including the first cell passed to bus_cells.
struct Column {
  const char* title;
  // The view opens a model from cells flagged 2 and edits cells flagged 1 in place; 0 allows
  // neither.
  int edt;
  bool numeric;
};

// Columns of each kind: the key column first.
const std::vector<Column>& columns_of(int kind) {
  // The lists stand in the order of the efkind constants, because the kind minus 1 is the index:
  // SVC = 2 takes kColumns[1]. A list may have at most 18 entries, the limit of EFRM_SHAPE_SET.
  static const std::vector<Column> kColumns[EF_KINDS] = {
      {{"Bus", 0, false}, {"Bus Name", 0, false}, {"Group ID", 1, true}, {"SM", 2, false}, {"AVR", 2, false},
       {"TRNSDCR", 2, false}, {"PSS", 2, false}, {"OEL", 2, false}, {"UEL", 2, false}, {"GOV", 2, false},
       {"Area", 0, true}, {"Zone", 0, true}, {"Owner", 0, true}},
      {{"Bus", 0, false}, {"Bus Name", 0, false}, {"ID", 1, true}, {"SVC", 2, false}, {"Area", 0, true},
       {"Zone", 0, true}, {"Owner", 0, true}},
      {{"Pole", 0, false}, {"DC Link", 2, false}, {"Rectifier", 2, false}, {"Inverter", 2, false}, {"Area", 0, true},
       {"Zone", 0, true}, {"Owner", 0, true}},
      {{"Branch", 0, false}, {"TCSC Model", 2, false}, {"Area", 0, true}, {"Zone", 0, true}, {"Owner", 0, true}},
      {{"Branch", 0, false}, {"OLTC Model", 2, false}, {"Area", 0, true}, {"Zone", 0, true}, {"Owner", 0, true}},
      {{"Bus", 0, false}, {"Bus Name", 0, false}, {"IB Model", 2, false}, {"Area", 0, true}, {"Zone", 0, true},
       {"Owner", 0, true}},
      {{"ID", 0, false}, {"Protection Model", 2, false}},
      {{"Bus", 0, false}, {"Bus Name", 0, false}, {"ID", 0, false}, {"Ind Motor Model", 2, false}, {"Area", 0, true},
       {"Zone", 0, true}, {"Owner", 0, true}},
      {{"Bus", 0, false}, {"Bus Name", 0, false}, {"ID", 0, false}, {"Wind Turb Model", 2, false}, {"Area", 0, true},
       {"Zone", 0, true}, {"Owner", 0, true}},
      {{"Area", 0, false}, {"Model", 2, false}},
  };
  // The kind must be 1..10 here; DYN_TABLE_COLUMNS returns on kind 0 before it calls this.
  return kColumns[kind - 1];
}

// Instances of a kind.
int instance_count(int kind) {
  // The count sizes the table and also bounds the fill loop, so it must come from the same
  // instance table that fill_row reads for the kind.
  switch (kind) {
    case efkind::SGEN: return MACH_COUNT();
    case efkind::SVC: return SVC_COUNT();
    case efkind::DC_LINK: return HVDC_DYN_COUNT();
    case efkind::TCSC: return TCSC_COUNT();
    case efkind::OLTC: return ULTC_COUNT();
    case efkind::INFINITE_BUS: return BINF_COUNT();
    case efkind::INDUCTION_MOTOR: return IMOTOR_COUNT();
    case efkind::WIND_TURBINE: return WGEN_COUNT();
    case efkind::PROTECTION: return PROT_COUNT();
    case efkind::AGC: return AGC_COUNT();
    default: return 0;
  }
}

// A value cell: formatted, then left-adjusted.
std::string cell(std::string_view text) { return dynfields::trim(text); }
// The blanks from the fixed-width format are dropped: 7 in (I3) gives "  7" and is kept as "7".
std::string cell_int(const char* format, int value) { return cell(rt::FMT(format, {value})); }

// Prefix and number: P0m for 1..9, Pmm from 10; "--" for none.
std::string model_name(const char* prefix, int m) {
  // Callers pass the type code less the base of its kind, so a code at or below the base also
  // shows as no model: an SVC type of 12 gives SVC02, one of 10 gives "--".
  if (m <= 0) return "--";
  return std::string(prefix) + (m < 10 ? "0" + std::to_string(m) : rt::FMT("(I2)", {m}));
}

std::string bus_key(const EXTNUM& bus) { return std::string(EXTNUM_TO_TEXT(bus).view()); }

// With two bus numbers of 9 characters the key is 9 + 1 + 9 + 1 + 2 = 22 characters, exactly what
// EFRM_REC::key holds.
std::string link_key(const EXTNUM& from, const EXTNUM& to, const FText<2>& circuit) {
  return bus_key(from) + "-" + bus_key(to) + "#" + std::string(circuit.view());
}

// The bus-derived cells: its name, and its area, zone and owner into cells
// first..first+2; "???" in all of them when the bus does not exist.
std::string bus_name(const EXTNUM& bus) {
  const int b = BUS_FIND_INDEX_ALT(bus);
  return b > 0 ? cell(BUS[b].NAME.view()) : std::string("???");
}

void bus_cells(EFRM_REC& r, const EXTNUM& bus, int first) {
  // The external bus number has to be turned into an index before BUS can be read; an index of 0
  // or less means no such bus.
  const int b = BUS_FIND_INDEX_ALT(bus);
  // The caller's first cell is the place of "Area" in the kind's column list: 10 for SGEN, 4 for
  // SVC, 2 for TCSC.
  const auto j = static_cast<std::size_t>(first);
  if (b > 0) {
    r.V[j] = cell_int("(I3)", BUS[b].AREA);
    r.V[j + 1] = cell_int("(I4)", BUS[b].ZONE);
    r.V[j + 2] = cell_int("(I3)", BUS[b].OWNER);
  } else {
    for (std::size_t k = 0; k < 3; ++k) r.V[j + k] = "???";
  }
}

// Writes row r from instance i (1-based). Cells it does not set stay blank, since EFRM_ALLOC hands
// out blank rows.
void fill_row(int kind, int i, EFRM_REC& r) {
  switch (kind) {
    case efkind::SGEN: {
      const MAQ_REC& m = MAQ[i];
      r.key = bus_key(m.Bus);
      r.V[1] = bus_name(m.Bus);
      bus_cells(r, m.Bus, 10);
      r.V[2] = cell_int("(I2)", m.UnitGroup);
      // The last digit of the type is the model number, so type 11 shows as SGEN1.
      r.V[3] = "SGEN" + std::to_string(m.SmType % 10);
      // The controllers are looked up by the machine's index i, not by its bus; the governor type
      // is the one held in the machine record itself.
      r.V[4] = model_name("AVR", AVR_SLOT_TYPE(i));
      // This cell is the same text for every machine; nothing is looked up for it.
      r.V[5] = "TRNSD01";
      r.V[6] = model_name("PSS", PSS_SLOT_TYPE(i));
      r.V[7] = model_name("OEL", OEL_SLOT_TYPE(i));
      r.V[8] = model_name("UEL", UEL_SLOT_TYPE(i));
      r.V[9] = model_name("GOV", m.GovType);
      return;
    }
    case efkind::SVC: {
      const CE_REC& c = CE[i];
      r.key = bus_key(c.bus);
      r.V[1] = bus_name(c.bus);
      bus_cells(r, c.bus, 4);
      r.V[2] = cell_int("(I3)", c.id);
      r.V[3] = model_name("SVC", c.type - 10);
      return;
    }
    case efkind::DC_LINK: {
      const HVDC_REC& h = HVDC[i];
      r.key = link_key(h.rec_bus, h.inv_bus, h.circuit);
      // Type 21 gives HVDC1. The digit is added directly, without the leading zero or the "--" of
      // model_name.
      r.V[1] = "HVDC" + std::to_string((h.type - 20) % 10);
      r.V[2] = model_name("RET", h.rect_type);
      r.V[3] = model_name("INV", h.inv_type);
      // Area, zone and owner are those of the rectifier bus; the inverter bus appears in the key
      // only.
      bus_cells(r, h.rec_bus, 4);
      return;
    }
    case efkind::TCSC: {
      const CSC_REC& c = CSC(i);
      r.key = link_key(c.from, c.to, c.ckt);
      r.V[1] = model_name("TCSC", c.type - 40);
      // The branch is placed in the area, zone and owner of its from bus, also when its to bus
      // lies in another area.
      bus_cells(r, c.from, 2);
      return;
    }
    case efkind::OLTC: {
      const ULTC_REC& u = ULTC(i);
      r.key = link_key(u.FromBus, u.ToBus, u.Id);
      r.V[1] = model_name("OLTC", u.Type - 30);
      bus_cells(r, u.FromBus, 2);
      return;
    }
    case efkind::INFINITE_BUS: {
      const BINF_REC& b = BINF[i];
      r.key = bus_key(b.bus);
      r.V[1] = bus_name(b.bus);
      bus_cells(r, b.bus, 3);
      r.V[2] = "BINF";
      return;
    }
    case efkind::INDUCTION_MOTOR: {
      const IMOTOR_REC& m = IMOTOR[i];
      r.key = bus_key(m.bus);
      r.V[1] = bus_name(m.bus);
      bus_cells(r, m.bus, 4);
      // The motor's id keeps its right-justified form.
      r.V[2] = rt::FMT("(I2)", {m.id});
      r.V[3] = model_name("IM", m.type - 50);
      return;
    }
    case efkind::PROTECTION: {
      const PROT_REC& p = PROTC[i];
      // The key stays right-justified: the view sorts keys as text, and with leading blanks "
      // 9" comes before "   12".
      r.key = rt::FMT("(I5)", {p.number});
      // Generic relays 101..115 give PROT01..PROT15, the named ones 150..166 PROT50..PROT66.
      r.V[1] = model_name("PROT", p.type - 100);
      return;
    }
    case efkind::WIND_TURBINE: {
      const WGEN_REC& g = WGEN[i];
      r.key = bus_key(g.bus);
      r.V[1] = bus_name(g.bus);
      bus_cells(r, g.bus, 4);
      // The generator's id keeps its right-justified form.
      r.V[2] = rt::FMT("(I2)", {g.ID});
      r.V[3] = model_name("WG", g.type - 60);
      return;
    }
    case efkind::AGC: {
      const AGC_REC& a = AGC[i];
      // Right-justified for the same reason, so that a text sort on the key follows the area
      // numbers.
      r.key = rt::FMT("(I4)", {a.area});
      r.V[1] = model_name("AGC", a.type - 200);
      return;
    }
    default: return;
  }
}

}  // namespace

void DYN_TABLE_COLUMNS(std::string_view kind_name, int& status) {
  status = 0;
  // Kind and instance are cleared first, so a text that names no kind leaves nothing that the view
  // could open, edit or apply; the return below then still gives status 0.
  EF.EFKIND = 0;
  EF.EFINST = 0;
  const int kind = EF_KIND_LOOKUP(kind_name);
  if (kind == 0) return;
  const std::vector<Column>& cols = columns_of(kind);
  for (std::size_t j = 0; j < cols.size(); ++j)
    EF_SET_COLUMN(static_cast<int>(j + 1), cols[j].title, cols[j].edt, cols[j].numeric);
  EF.EFKIND = kind;
  const int c = instance_count(kind);
  // One group of c rows without further blocks, so the summary has a single tab. The call
  // reallocates the rows, which is why they are filled after it; on failure it has set the status
  // and no row is touched.
  if (!EFRM_SHAPE_SET(static_cast<int>(cols.size()), {c, 0, 0}, 0, {1, 0, 0}, status, {"", "", ""})) return;
  for (int i = 1; i <= c; ++i) fill_row(kind, i, EF.row(i));
}

}  // namespace kelvora
