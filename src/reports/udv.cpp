// User-defined variables: the two tables, their growth, the type keywords,
// the card parsers and writers, and the accessors.

#include "reports/udv.h"

#include <array>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "core/messages.h"
#include "core/strings.h"
#include "platform/rt/rt.h"
#include "reports/udv_internal.h"

namespace kelvora {

// Both tables are indexed from 1, and a component index of 0 means none. Records 1 to the count
// are in use; code that walks them also checks the table's own capacity, because the counts can be
// set separately through UDV_SET_COUNTS.
Table<UDV_REC> UDV;
Table<UDVCP_REC> UDVCP;
int UDV_COUNT = 0;
int UDVCP_COUNT = 0;
int UDV_CAPACITY = 0;
int UDVCP_CAPACITY = 0;

namespace {

using udv_detail::warn_with_card;

// These steps are also the smallest sizes of the first allocation made by UDV_ADD.
constexpr int kGrowVariables = 50;
constexpr int kGrowComponents = 100;

// The order is tied to the type codes: the keyword at position k has code k + 1, so PFLOW at
// position 7 is type 8. Reordering the list would change the meaning of stored types.
constexpr std::array<std::string_view, UDV_TYPE_COUNT> kKeywords = {
    "PG", "QG", "SG", "PL", "QL", "SL", "QSHT", "PFLOW", "QFLOW", "SFLOW", "IPU"};

// Variable that UDVCP_ADD extends: 0 = variable UDV_COUNT, -1 = none (the
// last variable card named an existing variable of another type).
int current_variable = 0;

UDVCP_REC empty_component() { return UDVCP_REC{}; }

// The sizes come from the capacity words, so a caller must set those before allocating.
bool allocate_both(int& status) {
  if (!UDV.allocate(UDV_CAPACITY, UDV_REC{}) || !UDVCP.allocate(UDVCP_CAPACITY, empty_component())) {
    status = status::ALLOC_FAILED;
    return false;
  }
  return true;
}

// While a definitions file is read, nothing but its own cards changes the
// tables: the components of the variable that takes the cards are kept in an
// index, so that the duplicate test of each new component does not walk the
// whole chain (a variable summing every load of a large case has tens of
// thousands of components).
struct ComponentKey {
  EXTNUM bus1, bus2;
  FText<2> ckt;
  double factor;
  friend bool operator==(const ComponentKey& a, const ComponentKey& b) {
    // This must stay the same test as the chain walk in UDVCP_ADD, or duplicates would be judged
    // differently inside and outside a batch. Bus order matters: 1 to 2 and 2 to 1 are different
    // components.
    return a.bus1 == b.bus1 && a.bus2 == b.bus2 && a.ckt == b.ckt && a.factor == b.factor;
  }
};
struct ComponentHash {
  std::size_t operator()(const ComponentKey& k) const {
    // Equal factors hash alike: -0.0 is 0.0.
    const double f = k.factor == 0.0 ? 0.0 : k.factor;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    std::size_t h = std::hash<std::uint64_t>{}(bits);
    for (std::int32_t x : {k.bus1.main, k.bus1.sub, k.bus2.main, k.bus2.sub, std::int32_t{k.ckt.c[0]}, std::int32_t{k.ckt.c[1]}})
      h = h * 1000003u ^ std::hash<std::int32_t>{}(x);
    return h;
  }
};
ComponentKey key_of(const UDVCP_REC& r) { return ComponentKey{r.BUS1, r.BUS2, r.CKT, r.FACTOR}; }

struct ComponentBatch {
  bool active = false;
  int variable = 0;  // the variable the index describes; 0 none
  int last = 0;      // its last component
  std::unordered_set<ComponentKey, ComponentHash> keys;
};
// The index is built when a component is first added for a variable, and rebuilt when the target
// changes. Setting its variable to 0 marks it as stale.
ComponentBatch g_batch;

// Turns current_variable into a usable index, or 0 when there is no target. With five variables, 0
// gives 5, 3 gives 3 and -1 gives 0.
int target_variable() {
  if (current_variable < 0) return 0;
  const int v = current_variable > 0 ? current_variable : UDV_COUNT;
  return v >= 1 && v <= UDV_COUNT && v <= UDV.capacity() ? v : 0;
}

}  // namespace

// ------------------------------------------------------------------ tables

void UDV_ALLOC_TABLES(int& status) {
  status = 0;
  // The chains behind the index are about to disappear, so the next add in a batch must rebuild
  // it.
  g_batch.variable = 0;
  UDV.release();
  UDVCP.release();
  allocate_both(status);
}

// The counts and capacity words are left as they were; only the storage goes.
void UDV_FREE_TABLES(int& status) {
  status = 0;
  g_batch.variable = 0;
  UDV.release();
  UDVCP.release();
}

void UDV_GROW_TABLES(int& status) {
  status = 0;
  // Records beyond the counts are empty by definition; growing in place
  // keeps 1..count and leaves the tables as they were when it fails.
  // Counts set from outside may exceed the capacities; never grow below them.
  const int nv = std::max(UDV_CAPACITY + kGrowVariables, UDV_COUNT + 1);
  // Normally a capacity of 100 becomes 200. If the count was set to 250 while the capacity word
  // says 100, the result is 251, enough for one more component.
  const int nc = std::max(UDVCP_CAPACITY + kGrowComponents, UDVCP_COUNT + 1);
  if (!UDV.grow_to(std::max(nv, UDV.capacity()), UDV_REC{}) ||
      !UDVCP.grow_to(std::max(nc, UDVCP.capacity()), empty_component())) {
    status = status::ALLOC_FAILED;
    return;
  }
  // The capacity words change only once both tables have grown, so a failure leaves them at their
  // former values.
  UDV_CAPACITY = nv;
  UDVCP_CAPACITY = nc;
  for (int i = UDV_COUNT + 1; i <= UDV.capacity(); ++i) UDV[i] = UDV_REC{};
  for (int i = UDVCP_COUNT + 1; i <= UDVCP.capacity(); ++i) UDVCP[i] = empty_component();
}

// Empties the records but keeps the storage and the capacity words, so that refilling need not
// allocate again.
void UDV_RESET_ALL() {
  g_batch.variable = 0;
  UDV_COUNT = 0;
  UDVCP_COUNT = 0;
  current_variable = 0;
  for (int i = 1; i <= UDV.capacity(); ++i) UDV[i] = UDV_REC{};
  for (int i = 1; i <= UDVCP.capacity(); ++i) UDVCP[i] = empty_component();
}

void UDV_ADD(const UDV_REC& rec, int& status) {
  status = 0;
  // Names are compared as given. The card parser upper-cases them first; any other caller has to
  // do the same for duplicates to be found.
  const int found = UDV_FIND_BY_NAME(rec.NAME);
  if (found > 0) {
    // Components that follow belong to the variable of that name, never to
    // whichever variable happens to be last.
    current_variable = UDV[found].TYPE == rec.TYPE ? found : -1;
    return;
  }
  // The real size and the capacity word can differ, so a shortage in either one leads to
  // allocation.
  if (UDV.capacity() < UDV_COUNT + 1 || UDV_CAPACITY < UDV_COUNT + 1) {
    // Allocation releases both tables first, so it is used only when there is no storage or the
    // capacity word is 0. Otherwise the tables grow and keep their records.
    if (UDV_CAPACITY == 0 || !UDV.allocated()) {
      UDV_CAPACITY = std::max(kGrowVariables, UDV_COUNT + 1);
      UDVCP_CAPACITY = std::max(kGrowComponents, UDVCP_COUNT);
      UDV_ALLOC_TABLES(status);
    } else {
      UDV_GROW_TABLES(status);
    }
    if (status != 0) return;
  }
  ++UDV_COUNT;
  // The record is copied whole, FIRST included, so a new variable should arrive with FIRST at 0
  // unless its chain already exists.
  UDV[UDV_COUNT] = rec;
  current_variable = UDV_COUNT;
}

void UDVCP_ADD(const UDVCP_REC& rec, int& status) {
  status = 0;
  const int v = target_variable();
  // Without a target the component is dropped with a warning, but status stays 0 and the caller
  // carries on with the next card.
  if (UDV_COUNT < 1 || v < 1) {
    MSG_FORMAT_LINE("('Warning(UDV): Component not added: ',2(1X,A9),1X,A2,1X,F5.2)",
                    {EXTNUM_TO_TEXT(rec.BUS1), EXTNUM_TO_TEXT(rec.BUS2), rec.CKT, rec.FACTOR});
    return;
  }
  // Index of the chain's tail, where the new component is attached; 0 while the chain is empty.
  int last = 0;
  if (g_batch.active) {
    if (g_batch.variable != v) {
      g_batch.keys.clear();
      g_batch.last = 0;
      // The guard ends the walk even if damaged NEXT links form a loop; the range tests end it at
      // 0 or at an index outside the table.
      int guard = 0;
      for (int k = UDV[v].FIRST; k >= 1 && k <= UDVCP_COUNT && k <= UDVCP.capacity() && guard <= UDVCP_COUNT;
           k = UDVCP[k].NEXT, ++guard) {
        g_batch.keys.insert(key_of(UDVCP[k]));
        g_batch.last = k;
      }
      g_batch.variable = v;
    }
    // A duplicate is dropped silently with status 0.
    if (g_batch.keys.count(key_of(rec)) != 0) return;
    last = g_batch.last;
  } else {
    // Outside a batch the chain is walked on every add. The one pass both looks for a duplicate
    // and finds the tail.
    int guard = 0;
    for (int k = UDV[v].FIRST; k >= 1 && k <= UDVCP_COUNT && k <= UDVCP.capacity() && guard <= UDVCP_COUNT;
         k = UDVCP[k].NEXT, ++guard) {
      const UDVCP_REC& c = UDVCP[k];
      if (c.BUS1 == rec.BUS1 && c.BUS2 == rec.BUS2 && c.CKT == rec.CKT && c.FACTOR == rec.FACTOR) return;
      last = k;
    }
  }
  // Room is made only after the duplicate test, so a dropped component never makes the tables
  // grow. Indices stay valid across growth, which is why v and last are kept as indices and not as
  // references.
  if (UDVCP.capacity() < UDVCP_COUNT + 1 || UDVCP_CAPACITY < UDVCP_COUNT + 1) {
    UDV_GROW_TABLES(status);
    if (status != 0) return;
  }
  udv_detail::append_to_chain(UDVCP, UDVCP_COUNT, rec, UDV[v].FIRST, last);
  if (g_batch.active) {
    // The index has to follow every append, or a repeat of this component would be missed and the
    // next one would be linked to the wrong tail.
    g_batch.keys.insert(key_of(rec));
    g_batch.last = UDVCP_COUNT;
  }
}

namespace udv_detail {
void component_batch_begin() {
  // Starts with no variable indexed, so the first component added builds the index from whatever
  // chain exists by then.
  g_batch = ComponentBatch{};
  g_batch.active = true;
}
void component_batch_end() { g_batch = ComponentBatch{}; }
}  // namespace udv_detail

// ------------------------------------------------------------------ keywords

int UDV_TYPE_CODE(FText<10>& text) {
  STR_UPPERCASE(text);
  const std::string t = udv_detail::item_trimmed(text.view());
  // The caller's text is rewritten upper-cased and trimmed even when the keyword turns out to be
  // unknown.
  text = t;
  for (int k = 0; k < UDV_TYPE_COUNT; ++k)
    if (t == kKeywords[static_cast<std::size_t>(k)]) return k + 1;
  return -1;
}

int UDV_TYPE_CODE(std::string_view text) {
  FText<10> t;
  // Text over ten characters is refused before it reaches the fixed field. If it were cut there,
  // PG followed by eight blanks and an X would pass as PG.
  if (udv_detail::item_trimmed(text).size() > 10) return -1;
  t = udv_detail::item_trimmed(text);
  return UDV_TYPE_CODE(t);
}

void UDV_TYPE_KEYWORD(int code, FText<10>& text) {
  // An unknown code leaves the text untouched, so the caller should set it beforehand.
  if (code < 1 || code > UDV_TYPE_COUNT) return;
  text = kKeywords[static_cast<std::size_t>(code - 1)];
}

// Groups the types into generation (1), load (2), shunt (3) and branch quantities (4); -1 for a
// code outside 1 to 11.
int UDV_TYPE_CATEGORY(int code) {
  if (code >= 1 && code <= 3) return 1;
  if (code >= 4 && code <= 6) return 2;
  if (code == 7) return 3;
  if (code >= 8 && code <= 11) return 4;
  return -1;
}

void UDV_TYPE_LIST_TEXT(std::string& text) {
  std::vector<rt::Value> items;
  items.emplace_back(UDV_TYPE_COUNT);
  std::array<FText<10>, UDV_TYPE_COUNT> words;
  for (int k = 0; k < UDV_TYPE_COUNT; ++k) {
    words[static_cast<std::size_t>(k)] = kKeywords[static_cast<std::size_t>(k)];
    items.emplace_back(words[static_cast<std::size_t>(k)]);
  }
  std::vector<std::string> records;
  // The 11 in the format must follow UDV_TYPE_COUNT, so that the count and all keywords fit on the
  // single record that is returned.
  rt::FORMAT_WRITE("(I2,11(1X,A10))", items, records);
  text = records.empty() ? std::string() : records.front();
}

// ------------------------------------------------------------------ cards

int UDV_PARSE_VAR_CARD(std::string_view card, UDV_REC& rec, bool add) {
  if (udv_detail::card_is_comment(card)) return 0;
  FText<10> word;
  if (!udv_detail::read_first_word(card, word, "Warning(UDV): Invalid record: ")) return -3;
  // The first word decides whose card this is. UDT ends the section, and any other word is passed
  // over without a warning.
  if (!(word == "UDV")) return word == "UDT" ? 3 : 0;

  FText<10> name;
  FText<10> keyword;
  word = FText<10>();
  // The card is read again from its start, with the first word as a throwaway item. Running out of
  // items is an error here, because the name and keyword have no defaults.
  const int ios =
      rt::LIST_READ(card, std::array{rt::Target::of(word), rt::Target::of(name), rt::Target::of(keyword)});
  if (ios != rt::IOSTAT_OK) {
    warn_with_card("Warning(UDV): Invalid record: ", card);
    return -3;
  }
  if (name.blank()) {
    warn_with_card("Warning(UDV): Invalid UDV name: ", card);
    return -2;
  }
  const int type = UDV_TYPE_CODE(keyword);
  if (type < 0) {
    warn_with_card("Warning(UDV): Invalid UDV type: ", card);
    return -1;
  }
  // Upper-casing makes names that differ only in case refer to the same variable in
  // UDV_FIND_BY_NAME.
  STR_UPPERCASE(name);
  rec = UDV_REC{};
  rec.NAME = name;
  rec.TYPE = type;
  if (add) {
    int status = 0;
    UDV_ADD(rec, status);
    // A name that already exists is no failure: UDV_ADD returns 0 and the card still counts as
    // parsed.
    if (MSG_IS_SEVERE(status)) return status;
  }
  return 1;
}

int UDV_PARSE_COMPONENT_CARD(int type, std::string_view card, UDVCP_REC& rec, bool add) {
  if (udv_detail::card_is_comment(card)) return 0;
  FText<10> word;
  if (!udv_detail::read_first_word(card, word, "Warning(UDV): Invalid component card: ")) return -3;
  if (word == "END") return 2;

  // Every item starts blank (or at 1.0 for the factor) on each card, so an
  // item the card leaves out never inherits the previous card's text.
  FText<9> bus1;
  FText<9> bus2;
  FText<2> ckt;
  double factor = 1.0;
  UDVCP_REC out;
  int ios = rt::IOSTAT_OK;
  if (type >= 1 && type <= 7) {
    ios = rt::LIST_READ_FINITE(card, std::array{rt::Target::of(bus1), rt::Target::of(factor)});
    out.BUS1 = EXTNUM_FROM_TEXT(udv_detail::item_trimmed(bus1.view()));
    // Bus types get a fixed second bus and circuit, so that the duplicate test compares just the
    // bus and the factor.
    out.BUS2 = EXTNUM{};
    out.CKT = "0 ";
  } else if (type >= 8 && type <= 11) {
    ios = rt::LIST_READ_FINITE(card, std::array{rt::Target::of(bus1), rt::Target::of(bus2), rt::Target::of(ckt),
                                         rt::Target::of(factor)});
    ID2_ADJUSTL(ckt);
    // Circuit 0 on a branch card is stored as circuit 1, so both spellings give the same
    // component.
    if (ckt == "0 ") ckt = "1 ";
    out.BUS1 = EXTNUM_FROM_TEXT(udv_detail::item_trimmed(bus1.view()));
    out.BUS2 = EXTNUM_FROM_TEXT(udv_detail::item_trimmed(bus2.view()));
    out.CKT = ckt;
  } else {
    warn_with_card("Warning(UDV): Invalid UDV component type: ", card);
    return -1;
  }
  // Reaching the end of the card is accepted, because the factor may be left out and then keeps
  // its preset 1.0.
  if (ios != rt::IOSTAT_OK && ios != rt::IOSTAT_END) {
    warn_with_card("Warning(UDV): Invalid component card: ", card);
    return -3;
  }
  // A factor written as 0 also becomes 1.0. Bus 101 with factor 0 therefore equals bus 101 with no
  // factor, and the second of the two is dropped as a duplicate.
  if (factor == 0.0) factor = 1.0;
  out.FACTOR = factor;
  out.NEXT = 0;
  // The caller's record is written only here, so a rejected card leaves it unchanged.
  rec = out;
  if (add) {
    int status = 0;
    UDVCP_ADD(rec, status);
    if (MSG_IS_SEVERE(status)) return status;
  }
  return 1;
}

std::string UDV_FORMAT_VAR_CARD(const UDV_REC& rec) {
  FText<10> keyword;
  UDV_TYPE_KEYWORD(rec.TYPE, keyword);
  // When card_text_item returns the name unaltered, the fixed columns are used; otherwise its
  // altered form is written with free spacing.
  const std::string name = udv_detail::card_text_item(rec.NAME.view());
  return name == rec.NAME.trimmed() ? rt::FMT("(1X,'UDV ',A10,1X,A10)", {rec.NAME, keyword})
                                    : " UDV " + name + " " + keyword.str();
}

std::string UDV_FORMAT_COMPONENT_CARD(int type, const UDVCP_REC& rec) {
  // (5X,A9,1X,F5.2) for a bus, (5X,2(A9,1X),A2,1X,F5.2) for a branch.
  std::string card = "     " + EXTNUM_TO_TEXT(rec.BUS1).str() + " ";
  if (type >= 8 && type <= 11) {
    card += EXTNUM_TO_TEXT(rec.BUS2).str() + " ";
    const std::string ckt = udv_detail::card_text_item(rec.CKT.view());
    // The same choice as for names: an unaltered circuit keeps its two-character field, an altered
    // one is written as returned.
    card += ckt == rec.CKT.trimmed() ? rec.CKT.str() : ckt;
    card += ' ';
  }
  card += udv_detail::card_real_item(rec.FACTOR, 5, 2);
  return card;
}

std::string UDV_FORMAT_END_CARD() { return "     END /"; }

// ------------------------------------------------------------------ accessors

int UDV_FIND_BY_NAME(const FText<10>& name) {
  // The count may have been set beyond the allocated size, so the search stops at the smaller of
  // the two.
  const int n = std::min(UDV_COUNT, UDV.capacity());
  for (int i = 1; i <= n; ++i)
    if (UDV[i].NAME == name) return i;
  return -1;
}

void UDV_GET(int i, UDV_REC& rec) {
  // An index out of range leaves rec as it was, with no sign to the caller. The limit is the
  // capacity, so records past the count can be reached too.
  if (i >= 1 && i <= UDV.capacity()) rec = UDV[i];
}
void UDV_PUT(int i, const UDV_REC& rec) {
  // Storing a record does not change UDV_COUNT; a caller filling the tables this way sets the
  // counts with UDV_SET_COUNTS.
  if (i >= 1 && i <= UDV.capacity()) UDV[i] = rec;
}
void UDVCP_GET(int i, UDVCP_REC& rec) {
  if (i >= 1 && i <= UDVCP.capacity()) rec = UDVCP[i];
}
void UDVCP_PUT(int i, const UDVCP_REC& rec) {
  // The record is stored with its NEXT as given; the caller is responsible for keeping the chain
  // intact.
  if (i >= 1 && i <= UDVCP.capacity()) UDVCP[i] = rec;
}

void UDV_GET_COUNTS(int& nvar, int& ncomp, int& var_capacity, int& comp_capacity) {
  nvar = UDV_COUNT;
  ncomp = UDVCP_COUNT;
  var_capacity = UDV_CAPACITY;
  comp_capacity = UDVCP_CAPACITY;
}

// Only the words change; nothing is allocated or cleared here. Negative arguments become 0.
void UDV_SET_COUNTS(int nvar, int ncomp, int var_capacity, int comp_capacity) {
  UDV_COUNT = std::max(0, nvar);
  UDVCP_COUNT = std::max(0, ncomp);
  UDV_CAPACITY = std::max(0, var_capacity);
  UDVCP_CAPACITY = std::max(0, comp_capacity);
  // A remembered index might not fit the new counts, so the next component goes to variable
  // UDV_COUNT.
  current_variable = 0;
}

}  // namespace kelvora
