// Table and column cards: parsing, composing a column's record and title,
// adding tables and columns, and the card texts of the definitions file.

#include <array>
#include <string>
#include <unordered_set>

#include "core/messages.h"
#include "core/strings.h"
#include "platform/rt/rt.h"
#include "reports/udt.h"
#include "reports/udt_internal.h"
#include "reports/udv_internal.h"

namespace kelvora {

namespace {

using udv_detail::item_trimmed;
using udv_detail::warn_with_card;

// Title prefixes of the quantities 3..15; a UDV column is titled by its
// variable.
std::string_view title_prefix(int qty) {
  static constexpr std::array<std::string_view, UDT_QTY_COUNT> kPrefix = {
      "", "", "V_", "ANG_", "PG_", "QG_", "Sg_", "PL_", "QL_", "SL_", "QSH_", "P_", "Q_", "S_", "I_"};
  return qty >= 1 && qty <= UDT_QTY_COUNT ? kPrefix[static_cast<std::size_t>(qty - 1)] : "";
}

bool is_bus_quantity(int qty) { return qty >= UDT_QTY_VPU && qty <= UDT_QTY_QSHT; }

bool read_ok(int ios) { return ios == rt::IOSTAT_OK || ios == rt::IOSTAT_END; }

// The items of one column card after the keyword (skip = 1) or from the
// start (skip = 0). Every item starts blank, the factor at 1.0 and the
// limits at 0.0, so that what the card leaves out never carries over.
struct ColumnItems {
  FText<10> varname;
  FText<9> bus1;
  FText<9> bus2;
  FText<2> ckt;
  double factor = 1.0;
  double vmin = 0.0;
  double vmax = 0.0;
};

int read_items(int qty, std::string_view card, bool skip_keyword, ColumnItems& it) {
  FText<10> keyword;
  std::vector<rt::Target> targets;
  if (skip_keyword) targets.push_back(rt::Target::of(keyword));
  if (qty == UDT_QTY_UDV) {
    targets.push_back(rt::Target::of(it.varname));
  } else if (is_bus_quantity(qty)) {
    targets.push_back(rt::Target::of(it.bus1));
  } else {
    targets.push_back(rt::Target::of(it.bus1));
    targets.push_back(rt::Target::of(it.bus2));
    targets.push_back(rt::Target::of(it.ckt));
  }
  targets.push_back(rt::Target::of(it.factor));
  targets.push_back(rt::Target::of(it.vmin));
  targets.push_back(rt::Target::of(it.vmax));
  return rt::LIST_READ_FINITE(card, targets);
}

// A bus number as the definitions file writes it back. Titles are made from
// it, not from the card's text, so that "014", "14" or an unreadable number
// name the column a second read of the written file finds again.
std::string number_text(const EXTNUM& n) { return item_trimmed(EXTNUM_TO_TEXT(n).view()); }

UDTCOL_REC compose_column(int qty, ColumnItems& it) {
  UDTCOL_REC rec;
  rec.QTY = qty;
  std::string title;
  if (qty == UDT_QTY_UDV) {
    STR_UPPERCASE(it.varname);
    rec.VARNAME = it.varname;
    rec.CKT = "0 ";
    title = item_trimmed(it.varname.view());
  } else if (is_bus_quantity(qty)) {
    rec.BUS1 = EXTNUM_FROM_TEXT(item_trimmed(it.bus1.view()));
    rec.CKT = "0 ";
    title = std::string(title_prefix(qty)) + number_text(rec.BUS1);
  } else {
    ID2_ADJUSTL(it.ckt);
    rec.BUS1 = EXTNUM_FROM_TEXT(item_trimmed(it.bus1.view()));
    rec.BUS2 = EXTNUM_FROM_TEXT(item_trimmed(it.bus2.view()));
    rec.CKT = it.ckt;
    title = std::string(title_prefix(qty)) + number_text(rec.BUS1) + "-" + number_text(rec.BUS2) + "#" +
            item_trimmed(it.ckt.view());
  }
  rec.TITLE = title;
  rec.FACTOR = it.factor == 0.0 ? 1.0 : it.factor;
  rec.VMIN = it.vmin;
  rec.VMAX = it.vmax;
  return rec;
}

// Room for one more table or column; the first use allocates 50 and 100.
// While a definitions file is read, nothing but its own cards changes the
// tables: the titles of the table that takes the columns are kept in an
// index, so that the duplicate test of each new column does not walk the
// whole chain (a table of every bus of a large case has tens of thousands of
// columns), and the recorded rows, once discarded, stay discarded.
struct ColumnBatch {
  bool active = false;
  bool rows_discarded = false;
  int table = 0;  // the table the index describes; 0 none
  int last = 0;   // its last column
  std::unordered_set<std::string> titles;
};
ColumnBatch g_batch;

void batch_index(int table) {
  if (g_batch.table == table) return;
  g_batch.titles.clear();
  g_batch.last = 0;
  udt_detail::for_each_column(table, [](int c) {
    g_batch.titles.insert(UDTCOL[c].TITLE.str());
    g_batch.last = c;
    return true;
  });
  g_batch.table = table;
}

bool ensure_definition_room(bool column, int& status) {
  status = 0;
  const bool fits = column ? UDTCOL_COUNT + 1 <= UDTCOL_CAPACITY && UDTCOL_COUNT + 1 <= UDTCOL.capacity()
                           : UDT_COUNT + 1 <= UDT_CAPACITY && UDT_COUNT + 1 <= UDT.capacity();
  if (fits) return true;
  g_batch.table = 0;
  if (UDT_CAPACITY == 0 || !UDT.allocated()) {
    UDT_CAPACITY = std::max(50, UDT_COUNT + 1);
    UDTCOL_CAPACITY = std::max(100, UDTCOL_COUNT + 1);
    UDT_ALLOC_TABLES(status);
  } else {
    UDT_TABLES_GROW(status);
  }
  return status == 0;
}

}  // namespace

// ------------------------------------------------------------------ parsers

int UDT_PARSE_TABLE_CARD(std::string_view card, UDT_REC& rec, bool add) {
  if (udv_detail::card_is_comment(card)) return 0;
  FText<10> word;
  if (!udv_detail::read_first_word(card, word, "Warning(UDT): Invalid card: ")) return -3;
  if (!(word == "UDT")) return 0;
  FText<10> name;
  FText<10> type;
  word = FText<10>();
  if (!read_ok(rt::LIST_READ(card, std::array{rt::Target::of(word), rt::Target::of(name), rt::Target::of(type)}))) {
    warn_with_card("Warning(UDT): Invalid card: ", card);
    return -3;
  }
  STR_UPPERCASE(name);
  if (name.blank()) {
    warn_with_card("Warning(UDT): Invalid UDT name: ", card);
    return -2;
  }
  const int code = UDT_QTY_CODE(std::span<char>(type.c));
  if (code < 0) {
    warn_with_card("Warning(UDT): Invalid UDT type: ", card);
    return -1;
  }
  rec = UDT_REC{};
  rec.NAME = name.view();
  rec.TYPE = code;
  rec.FIRST = 0;
  if (!add) return 0;
  int status = 0;
  UDT_ADD_TABLE(rec, status);
  return status;
}

int UDT_PARSE_COLUMN_CARD(int table_type, UDTCOL_REC& rec, bool add, std::string_view card) {
  if (udv_detail::card_is_comment(card)) return 0;
  FText<10> word;
  if (!udv_detail::read_first_word(card, word, "Warning(UDT): Invalid card: ")) return -3;
  if (word == "END") return 2;

  int qty = table_type;
  bool skip_keyword = false;
  if (table_type == UDT_QTY_MIX) {
    qty = UDT_QTY_CODE(std::span<char>(word.c));
    skip_keyword = true;
  }
  if (qty < UDT_QTY_UDV || qty > UDT_QTY_COUNT) {
    warn_with_card("Warning(UDT): Invalid UDT column type: ", card);
    return -1;
  }
  ColumnItems items;
  if (!read_ok(read_items(qty, card, skip_keyword, items))) {
    warn_with_card("Warning(UDT): Invalid card: ", card);
    return -3;
  }
  rec = compose_column(qty, items);
  if (add) {
    int status = 0;
    UDT_ADD_COLUMN(UDT_CURRENT_TABLE, rec, status);
    if (status != 0) return status;
  }
  return 1;
}

// ------------------------------------------------------------------ adding

void UDT_ADD_TABLE(const UDT_REC& rec, int& status) {
  status = 0;
  int found = 0;
  for (int i = 1; i <= std::min(UDT_COUNT, UDT.capacity()); ++i) {
    if (UDT[i].NAME == rec.NAME) {
      found = i;
      break;
    }
  }
  if (found > 0) {
    if (UDT[found].TYPE != rec.TYPE) {
      status = 1;
      FText<10> new_kw;
      FText<10> old_kw;
      UDT_QTY_KEYWORD(new_kw, rec.TYPE);
      UDT_QTY_KEYWORD(old_kw, UDT[found].TYPE);
      MSG_FORMAT_LINE("('Error(UDT): UDT ',A,' type ',A,', different from previous definition ',A)",
                      {rec.NAME, new_kw, old_kw});
      // The column cards that follow are of the other type: they must not
      // land in this table under its type.
      UDT_CURRENT_TABLE = 0;
    } else {
      UDT_CURRENT_TABLE = found;
    }
  } else {
    if (!ensure_definition_room(false, status)) return;
    ++UDT_COUNT;
    UDT[UDT_COUNT] = rec;
    UDT[UDT_COUNT].FIRST = 0;
    UDT_CURRENT_TABLE = UDT_COUNT;
  }
  udt_detail::discard_rows();
}

void UDT_ADD_COLUMN(int table, const UDTCOL_REC& rec, int& status) {
  status = 0;
  if (table < 1 || table > UDT_COUNT || table > UDT.capacity()) {
    MSG_FORMAT_LINE("('Warning(UDT): Invalid UDT. Column not added: ',2(1X,A9),1X,A2,1X,F5.2)",
                    {EXTNUM_TO_TEXT(rec.BUS1), EXTNUM_TO_TEXT(rec.BUS2), rec.CKT, rec.FACTOR});
    return;
  }
  int last = 0;
  bool duplicate = false;
  if (g_batch.active) {
    batch_index(table);
    duplicate = g_batch.titles.count(rec.TITLE.str()) != 0;
    last = g_batch.last;
  } else {
    udt_detail::for_each_column(table, [&](int c) {
      if (UDTCOL[c].TITLE == rec.TITLE) {
        duplicate = true;
        return false;
      }
      last = c;
      return true;
    });
  }
  if (duplicate) return;
  if (!ensure_definition_room(true, status)) {
    if (!MSG_IS_SEVERE(status)) status = 0;
    return;
  }
  if (g_batch.active && g_batch.table == 0) {
    // The tables were made anew: index what they hold now.
    batch_index(table);
    last = g_batch.last;
  }
  udv_detail::append_to_chain(UDTCOL, UDTCOL_COUNT, rec, UDT[table].FIRST, last);
  if (g_batch.active) {
    g_batch.titles.insert(rec.TITLE.str());
    g_batch.last = UDTCOL_COUNT;
    if (g_batch.rows_discarded) return;
    g_batch.rows_discarded = true;
  }
  udt_detail::discard_rows();
}

namespace udt_detail {
void column_batch_begin() {
  g_batch = ColumnBatch{};
  g_batch.active = true;
}
void column_batch_end() { g_batch = ColumnBatch{}; }
}  // namespace udt_detail

// ------------------------------------------------------------------ card texts

std::string UDT_FORMAT_TABLE_CARD(const UDT_REC& rec) {
  FText<10> keyword;
  UDT_QTY_KEYWORD(keyword, rec.TYPE);
  const FText<10> name(item_trimmed(rec.NAME.view()));
  const std::string item = udv_detail::card_text_item(name.view());
  return item == name.trimmed() ? rt::FMT("('UDT ',A10,1X,A10)", {name, keyword})
                                : "UDT " + item + " " + keyword.str();
}

namespace {

// A text item in its fixed field (A`width`), or quoted where a list read
// would not take it back as it stands (blank, blanks or separators inside).
std::string text_field(std::string_view text, std::size_t width) {
  std::string item = udv_detail::card_text_item(text);
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  if (item == text.substr(0, n)) item = std::string(text);
  if (item.size() < width) item.resize(width, ' ');
  return item;
}

}  // namespace

std::string UDT_FORMAT_COLUMN_CARD(int table_type, const UDTCOL_REC& rec) {
  // Three blanks, then every item in its field followed by one blank: the
  // keyword of a MIX column (A10), the element, then factor and limits
  // (F10.4). A value that four decimals would change is written in full, so
  // the items after it move; the reader takes them free format.
  std::string card = "   ";
  if (table_type == UDT_QTY_MIX) {
    FText<10> keyword;
    UDT_QTY_KEYWORD(keyword, rec.QTY);
    card += keyword.str() + " ";
  }
  if (rec.QTY == UDT_QTY_UDV) {
    card += text_field(rec.VARNAME.view(), 10) + " ";
  } else if (is_bus_quantity(rec.QTY)) {
    card += EXTNUM_TO_TEXT(rec.BUS1).str() + " ";
  } else {
    card += EXTNUM_TO_TEXT(rec.BUS1).str() + " " + EXTNUM_TO_TEXT(rec.BUS2).str() + " ";
    card += text_field(rec.CKT.view(), 2) + " ";
  }
  for (double v : {rec.FACTOR, rec.VMIN, rec.VMAX}) card += udv_detail::card_real_item(v, 10, 4) + " ";
  return card;
}

std::string UDT_FORMAT_END_CARD() { return "END /"; }

}  // namespace kelvora
