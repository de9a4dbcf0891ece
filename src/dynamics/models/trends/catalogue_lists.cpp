// The list modes of the plot-variable catalogue, for the plot definition
// dialog: the elements a curve category can be recorded at (first and second
// list), their texts, the record's own entry, and the parse of a chosen entry
// back into the record. Every entry text reads back into the record unchanged.

#include <algorithm>
#include <string>

#include "core/extnum.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/compensator/csc.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/controllers/ultc.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/compensator/wgen.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/sps/sps.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"
#include "platform/rt/rt.h"
#include "steady/cpf_group.h"

namespace kelvora {

namespace {

// The source a list draws its entries from, kept apart from the curve category because several
// categories share one source. A new kind needs a case in both count_of and entry_of; without one
// it counts 0 and its text stays empty.
enum class ListKind {
  NONE, MACHINES, MOTORS, COMPENSATORS, INFINITE_BUSES, TAP_CHANGERS, SERIES_COMPENSATORS, DC_LINKS, WIND_GENERATORS,
  BUSES, BRANCH_ENDS, GROUPS, RELAYS, SCHEMES, SCHEME_BLOCKS, CONTROLS
};

// The first (which 1) or second list of a category.
ListKind list_of(int cat, int which) {
  // Any value of which other than 1 selects the second list.
  if (which == 1) {
    switch (cat) {
      case PLOT_CAT_SM: case PLOT_CAT_AVR: case PLOT_CAT_TD: case PLOT_CAT_PSS: case PLOT_CAT_UEL:
      case PLOT_CAT_OEL: case PLOT_CAT_GOV: case PLOT_CAT_RR:
        return ListKind::MACHINES;
      case PLOT_CAT_IM: return ListKind::MOTORS;
      case PLOT_CAT_SVC: return ListKind::COMPENSATORS;
      case PLOT_CAT_INF: return ListKind::INFINITE_BUSES;
      case PLOT_CAT_OLTC: return ListKind::TAP_CHANGERS;
      case PLOT_CAT_TCSC: return ListKind::SERIES_COMPENSATORS;
      // A link's controls are found through the link.
      case PLOT_CAT_DC: case PLOT_CAT_RECT: case PLOT_CAT_INV: return ListKind::DC_LINKS;
      case PLOT_CAT_WGEN: return ListKind::WIND_GENERATORS;
      case PLOT_CAT_BUS: case PLOT_CAT_EN: case PLOT_CAT_AA: case PLOT_CAT_BRA: return ListKind::BUSES;
      case PLOT_CAT_ENGR: return ListKind::GROUPS;
      case PLOT_CAT_PROT: return ListKind::RELAYS;
      case PLOT_CAT_SPS: return ListKind::SCHEMES;
      case PLOT_CAT_AGC: return ListKind::CONTROLS;
      default: return ListKind::NONE;
    }
  }
  // Just these four categories need a second choice; for the others the answer is NONE, which
  // callers turn into an empty list.
  switch (cat) {
    case PLOT_CAT_AA: return ListKind::BUSES;
    case PLOT_CAT_RR: return ListKind::MACHINES;
    case PLOT_CAT_BRA: return ListKind::BRANCH_ENDS;
    case PLOT_CAT_SPS: return ListKind::SCHEME_BLOCKS;
    default: return ListKind::NONE;
  }
}

// The last return also catches categories that have no list, so the caller tests for NONE before
// asking for a header.
const char* header_of(int cat, int which) {
  if (cat == PLOT_CAT_AA || cat == PLOT_CAT_RR) return which == 1 ? "Bus 1 Number & Name" : "Bus 2 Number & Name";
  if (cat == PLOT_CAT_BRA) return which == 1 ? "Bus 1 Number & Name" : "Bus 2 Number & Name, # ID ";
  if (cat == PLOT_CAT_EN) return "Bus Number and Name";
  if (cat == PLOT_CAT_ENGR) return "Generation group";
  if (cat == PLOT_CAT_PROT) return "#Protec.    ID";
  if (cat == PLOT_CAT_AGC) return "#AGC  #Area   Area";
  if (cat == PLOT_CAT_SPS) return which == 1 ? "SPS Name" : "Block Name";
  return "Bus Number & Name";
}

// Valid positions for entry_of run from 1 to this count. Most kinds ignore r, but scheme blocks
// and branch ends depend on the first choice already stored in it, so their list is empty until
// that choice resolves.
int count_of(ListKind k, const TRNDDEF_REC& r) {
  switch (k) {
    case ListKind::MACHINES: return MACH_COUNT();
    case ListKind::MOTORS: return IMOTOR_COUNT();
    case ListKind::COMPENSATORS: return SVC_COUNT();
    case ListKind::INFINITE_BUSES: return BINF_COUNT();
    case ListKind::TAP_CHANGERS: return ULTC_COUNT();
    case ListKind::SERIES_COMPENSATORS: return TCSC_COUNT();
    case ListKind::DC_LINKS: return HVDC_DYN_COUNT();
    case ListKind::WIND_GENERATORS: return WGEN_COUNT();
    case ListKind::BUSES: return BUS.count();
    // Three single groups followed by their three pairings; entry_of builds exactly these six.
    case ListKind::GROUPS: return 6;
    case ListKind::RELAYS: return PROT_COUNT();
    case ListKind::CONTROLS: return AGC_COUNT();
    case ListKind::SCHEMES: return SPS_COUNT();
    case ListKind::SCHEME_BLOCKS: {
      const int k = SPS_FIND_BY_NAME(r.name1.view());
      return k > 0 ? SPS_BLOCK_COUNT(k) : 0;
    }
    case ListKind::BRANCH_ENDS: {
      const int b = BUS_FIND_INDEX(r.element1);
      return b > 0 ? NET_BUS_ELEMENT_COUNT(b) : 0;
    }
    default: return 0;
  }
}

// Position i starts at 1 and must lie within count_of for the same record: no range check is made
// here, and the group pairs index a fixed array with it.
std::string entry_of(ListKind k, const TRNDDEF_REC& r, int i) {
  std::string text;
  switch (k) {
    case ListKind::MACHINES: MACH_LOCATION_TEXT(i, text); break;
    case ListKind::MOTORS: IMOTOR_LIST_TEXT(i, text); break;
    case ListKind::COMPENSATORS: SVC_PLOT_LABEL(i, text); break;
    case ListKind::INFINITE_BUSES: BINF_BUS_TEXT(i, text); break;
    case ListKind::TAP_CHANGERS: ULTC_DATA_TEXT(i, text); break;
    case ListKind::SERIES_COMPENSATORS: TCSC_PLOT_LABEL(i, text); break;
    case ListKind::DC_LINKS: HVDC_LINK_LABEL(i, text); break;
    case ListKind::WIND_GENERATORS: WGEN_PLOT_LABEL(i, text); break;
    case ListKind::BUSES: BUS_FORMAT_NUMBER_NAME(i, text); break;
    case ListKind::RELAYS: PROT_LIST_LABEL(i, text); break;
    case ListKind::CONTROLS: AGC_LIST_LABEL(i, text); break;
    case ListKind::GROUPS:
      if (i <= 3) {
        // The number is right-aligned in three columns, so 2 gives "  2 " and then the name,
        // lining up with the fixed pair texts. parse reads back just this leading number.
        text = rt::FMT("(I3,1X,A10)", {i, GROUP_GET_NAME(i)});
      } else {
        static const char* kPairs[] = {"  4 G1 + G2", "  5 G1 + G3", "  6 G2 + G3"};
        // Positions 4 to 6 map to indexes 0 to 2, so i = 5 takes index 1, "  5 G1 + G3".
        text = kPairs[i - 4];
      }
      break;
    case ListKind::SCHEMES:
      text = SPS_NAME_AT(i).str() + " ";
      break;
    case ListKind::SCHEME_BLOCKS:
      text = SPS_BLOCK_NAME_AT(SPS_FIND_BY_NAME(r.name1.view()), i).str();
      break;
    case ListKind::BRANCH_ENDS: {
      const int b = BUS_FIND_INDEX(r.element1);
      int e = NET_BUS_FIRST_ENTRY(b);
      // The bus's entries form a chain, so position i is reached by i - 1 steps from the first: i
      // = 3 follows the link twice. If the chain ends early, e is no longer positive and the text
      // stays empty.
      for (int n = 1; n < i && e > 0; ++n) e = NET_ENTRY_NEXT(e);
      if (e > 0) BUS_UNIT_LABEL_TEXT(NET_ENTRY_OTHER_BUS(e), BRANCH_GET_CIRCUIT_ID(NET_ENTRY_BRANCH(e)).view(), text);
      break;
    }
    default: break;
  }
  return text;
}

// Parses the catalogue text into the first (which 1) or second element.
void parse(TRNDDEF_REC& r, int which, int& status) {
  // The input is the shared catalogue text, not an argument, so it must be set before the call. A
  // failure sets status to 1 but success never clears it, so the caller must start from 0. Some
  // branches write to r before they detect a failure.
  const std::string text(PLOT_CATALOGUE_TEXT.view());
  const int cat = r.category;
  EXTNUM& element = which == 1 ? r.element1 : r.element2;
  FText<2>& id = which == 1 ? r.id1 : r.id2;
  // A chosen bus is kept by its number alone: the name shown beside it in
  // the list is not stored in the curve.
  auto bus_only = [&] {
    // Only the first nine characters are read as the bus number, and the number must belong to an
    // existing bus.
    element = EXTNUM_FROM_TEXT(text.substr(0, 9));
    if (BUS_FIND_INDEX(element) <= 0) status = 1;
  };
  switch (cat) {
    case PLOT_CAT_SM: case PLOT_CAT_AVR: case PLOT_CAT_TD: case PLOT_CAT_PSS: case PLOT_CAT_UEL:
    case PLOT_CAT_OEL: case PLOT_CAT_GOV: case PLOT_CAT_IM: case PLOT_CAT_SVC: case PLOT_CAT_WGEN: case PLOT_CAT_RR: {
      FText<12> unused;
      BUS_UNIT_TEXT_PARSE(text, element, unused, id);
      // A main number of 0 means no bus could be read. Unlike bus_only, this branch does not look
      // the bus up.
      if (element.main == 0) status = 1;
      return;
    }
    case PLOT_CAT_DC: case PLOT_CAT_RECT: case PLOT_CAT_INV: case PLOT_CAT_OLTC: case PLOT_CAT_TCSC: {
      // Both ends and the circuit; the names shown beside them are not kept.
      FText<12> unused1, unused2;
      // Fills both ends at once whatever which says; these categories have no second list.
      BRANCH_LABEL_PARSE(text, r.element1, r.element2, unused1, unused2, r.id1);
      if (r.element1.main == 0) status = 1;
      return;
    }
    case PLOT_CAT_INF: {
      FText<9> label;
      const rt::Target t[] = {rt::Target::of(label)};
      if (rt::LIST_READ(text, t) != rt::IOSTAT_OK) {
        status = 1;
        return;
      }
      r.element1 = EXTNUM_FROM_TEXT(label.view());
      if (r.element1.main == 0) status = 1;
      return;
    }
    case PLOT_CAT_BUS: case PLOT_CAT_EN: case PLOT_CAT_AA:
      bus_only();
      return;
    case PLOT_CAT_BRA:
      if (which == 1) {
        bus_only();
      } else {
        FText<12> unused;
        BUS_UNIT_TEXT_PARSE(text, r.element2, unused, r.id2);
        // The far bus must exist. The circuit ID read with it goes to id2, leaving the first end's
        // fields alone.
        if (BUS_FIND_INDEX(r.element2) <= 0) status = 1;
      }
      return;
    case PLOT_CAT_PROT: {
      // The relay by its number; the name goes with it.
      int k = 0;
      PROT_FIND_BY_ID(k, text);
      if (k == 0) {
        status = 1;
        return;
      }
      // Reached only after the relay was found, so a failed search leaves the record as it was.
      r.element1 = EXTNUM{PROTC[k].number, 0};
      r.name1 = PROTC[k].name.view();
      return;
    }
    case PLOT_CAT_AGC: {
      // The entry names the control by its number; the curve keeps the
      // control's area, the number the control is known by in the data.
      int k = 0;
      AGC_READ_INT(k, text);
      // The range test must come first, since it guards the AGC[k] access that follows it.
      if (k < 1 || k > AGC_COUNT() || AGC[k].type == 0) {
        status = 1;
        return;
      }
      r.element1 = EXTNUM{AGC[k].area, 0};
      return;
    }
    case PLOT_CAT_SPS: {
      // The scheme (first list) or the block (second list) by name: a block
      // chosen in the dialog must reach the curve, or it records nothing.
      std::string t = text.substr(0, std::min<std::size_t>(12, text.size()));
      while (!t.empty() && t.back() == ' ') t.pop_back();
      // After the trailing blanks are dropped, a text of blanks alone is empty and is refused, so
      // a stored name is not wiped by an empty choice.
      if (t.find_first_not_of(' ') == std::string::npos) {
        status = 1;
        return;
      }
      (which == 1 ? r.name1 : r.name2) = t;
      return;
    }
    case PLOT_CAT_ENGR: {
      std::int32_t g = 0;
      const rt::Target t[] = {rt::Target::of(g)};
      if (rt::LIST_READ(text, t) != rt::IOSTAT_OK || g == 0) {
        status = 1;
        return;
      }
      // Clears the whole element before setting its main number, because same_element compares
      // complete elements and a leftover part would prevent a match.
      r.element1 = EXTNUM{};
      r.element1.main = g;
      return;
    }
    default:
      status = 1;
      return;
  }
}

// Removes blanks at both ends, so "  AB " gives a = 2, b = 3 and the two characters "AB". A text
// of blanks alone gives an empty string, which makes blank IDs compare equal whatever their width.
std::string stripped(std::string_view t) {
  const std::size_t a = t.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const std::size_t b = t.find_last_not_of(' ');
  return std::string(t.substr(a, b - a + 1));
}

bool same_element(const TRNDDEF_REC& a, const TRNDDEF_REC& b, int which) {
  const EXTNUM& x = which == 1 ? a.element1 : a.element2;
  const EXTNUM& y = which == 1 ? b.element1 : b.element2;
  if (!(x == y)) return false;
  const int cat = a.category;
  // For these categories parse writes no ID, so the element alone decides the match.
  if (cat == PLOT_CAT_BUS || cat == PLOT_CAT_EN || cat == PLOT_CAT_AA || cat == PLOT_CAT_INF ||
      cat == PLOT_CAT_ENGR || cat == PLOT_CAT_PROT || cat == PLOT_CAT_AGC || (cat == PLOT_CAT_BRA && which == 1))
    return true;
  return stripped((which == 1 ? a.id1 : a.id2).view()) == stripped((which == 1 ? b.id1 : b.id2).view());
}

}  // namespace

// argument carries input and output: for the count and preselect modes it comes in as the list
// choice and leaves as a count or position, while the next modes advance it. Texts travel through
// PLOT_CATALOGUE_TEXT, and only the parse modes can set status.
void PLOT_CATALOGUE_LISTS(int mode, TRNDDEF_REC& r, int& argument, int& status) {
  const int cat = r.category;
  switch (mode) {
    case PLOT_MODE_LIST_COUNT: {
      const int which = argument == 1 ? 1 : 2;
      const ListKind k = list_of(cat, which);
      argument = k == ListKind::NONE ? 0 : count_of(k, r);
      PLOT_CATALOGUE_TEXT = k == ListKind::NONE ? "" : header_of(cat, which);
      return;
    }
    case PLOT_MODE_LIST_NEXT: case PLOT_MODE_LIST2_NEXT: {
      const ListKind k = list_of(cat, mode == PLOT_MODE_LIST_NEXT ? 1 : 2);
      // Start with 0 and pass the result back each time: a list of two entries returns 1, 2, then
      // 0 for the end. At the end the catalogue text is not touched.
      const int next = std::max(argument, 0) + 1;
      if (k == ListKind::NONE || next > count_of(k, r)) {
        argument = 0;
        return;
      }
      argument = next;
      PLOT_CATALOGUE_TEXT = entry_of(k, r, next);
      return;
    }
    case PLOT_MODE_PRESELECT: {
      // The list choice must be read before argument is reset, since 0 is the answer when nothing
      // matches.
      const int which = argument == 1 ? 1 : 2;
      argument = 0;
      PLOT_CATALOGUE_TEXT = "";
      const ListKind k = list_of(cat, which);
      if (cat == PLOT_CAT_SPS) {
        // Schemes and blocks are chosen by name.
        if (r.name1.blank()) return;
        // Both sides are stripped because scheme entries carry an added trailing blank.
        const std::string want = stripped((which == 1 ? r.name1 : r.name2).view());
        const int n = count_of(k, r);
        for (int i = 1; i <= n; ++i) {
          if (stripped(entry_of(k, r, i)) == want) {
            argument = i;
            PLOT_CATALOGUE_TEXT = entry_of(k, r, i);
            return;
          }
        }
        return;
      }
      // The second list also needs the first element: a main number of 0 means nothing has been
      // chosen yet.
      if (k == ListKind::NONE || r.element1.main == 0) return;
      // The position whose entry parses back into this record's element.
      const FText<50> kept = PLOT_CATALOGUE_TEXT;
      const int n = count_of(k, r);
      for (int i = 1; i <= n; ++i) {
        // parse writes into the record it is given, even on some failures, so each trial works on
        // a copy and r stays unchanged.
        TRNDDEF_REC probe = r;
        // A fresh status for each trial keeps one unreadable entry from spoiling the next, and
        // none of these failures reach the caller.
        int s = 0;
        PLOT_CATALOGUE_TEXT = entry_of(k, r, i);
        parse(probe, which, s);
        if (s == 0 && same_element(probe, r, which)) {
          argument = i;
          return;  // the entry's text stays in the catalogue text
        }
      }
      // The trials overwrote the shared text, so without a match it is put back as it was before
      // the loop.
      PLOT_CATALOGUE_TEXT = kept;
      return;
    }
    case PLOT_MODE_PARSE1:
      parse(r, 1, status);
      return;
    case PLOT_MODE_PARSE2:
      // Without this test, the other categories could have their element fields overwritten by a
      // second choice they do not have. For them the call does nothing and leaves status alone.
      if (cat == PLOT_CAT_AA || cat == PLOT_CAT_RR || cat == PLOT_CAT_BRA || cat == PLOT_CAT_SPS)
        parse(r, 2, status);
      return;
    default:
      return;
  }
}

}  // namespace kelvora
