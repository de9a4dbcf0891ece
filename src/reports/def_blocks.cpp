// Definition blocks of variables and tables, line by line.

#include "reports/def_blocks.h"

#include "reports/udt.h"
#include "reports/udv.h"

namespace kelvora {

int UDV_BLOCK_LINE(DEF_BLOCK& block, std::string_view line) {
  if (!block.open) {
    UDV_REC rec;
    const int r = UDV_PARSE_VAR_CARD(line, rec, true);
    if (r == 1) {
      block.open = true;
      block.type = rec.TYPE;
    }
    return r;
  }
  UDVCP_REC rec;
  const int r = UDV_PARSE_COMPONENT_CARD(block.type, line, rec, true);
  if (r == 2) block.open = false;
  return r;
}

int UDT_BLOCK_LINE(DEF_BLOCK& block, std::string_view line) {
  if (!block.open) {
    UDT_REC rec;
    rec.TYPE = 0;
    const int r = UDT_PARSE_TABLE_CARD(line, rec, true);
    // The parser gives 0 both for an accepted table card and for a line that
    // is no table card; only the first fills the record. A table named
    // before with another quantity leaves no current table to add to.
    if (r == 0 && rec.TYPE > 0 && UDT_CURRENT_TABLE > 0) {
      block.open = true;
      block.type = rec.TYPE;
    }
    return r;
  }
  UDTCOL_REC rec;
  const int r = UDT_PARSE_COLUMN_CARD(block.type, rec, true, line);
  if (r == 2) block.open = false;
  return r;
}

}  // namespace kelvora
