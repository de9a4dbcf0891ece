// Reader and writer of the continuation data file.

#include "files/cpf/cpf_file.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/status.h"
#include "network/load/gf_table.h"
#include "files/text_lines.h"
#include "platform/rt/rt.h"
#include "steady/cpf.h"

namespace kelvora {

namespace {

int kind_of(const std::string& letter) {
  if (letter.size() != 1) return 0;
  switch (letter[0]) {
    case 'S': case 's': return CPF_KIND_SYSTEM;
    case 'A': case 'a': return CPF_KIND_AREA;
    case 'Z': case 'z': return CPF_KIND_ZONE;
    case 'B': case 'b': return CPF_KIND_BUS;
    default: return 0;
  }
}

}  // namespace

void CPF_DATA_WRITE(int unit) {
  constexpr std::string_view kFormat = "(A9,1X,A1,3(1X,F7.3))";
  bool warned = false;
  for (int k = 1; k <= GF.count(); ++k) {
    const GF_ROW& r = GF[k];
    const FText<9> element = EXTNUM_TO_TEXT(r.ELEMENT);
    const std::string letter(1, CPF_KIND_LETTER(r.SCOPE));
    const rt::Value items[] = {element.view(), std::string_view(letter), r.KPC, r.KQC, r.KPG};
    std::vector<std::string> records;
    // A percentage its field would cut or could not hold is written in full
    // (the reader takes the fields free format).
    FORMAT_WRITE_IN_FULL(kFormat, items, records, k, warned);
    for (const std::string& line : records) rt::UNIT_WRITE_LINE(unit, line);
  }
}

void CPF_DATA_READ(int unit, int& status) {
  status = 0;
  MSG_LINE("Reading CPF data ...");
  // Read whole first, then put in place: a refused file leaves the rows read before it.
  std::vector<GF_ROW> rows;
  // A "/" leaves the fields it closes off as the previous row had them.
  std::string element, letter;
  double plr = 0.0, qlr = 0.0, pgr = 0.0;
  for (;;) {
    const rt::Target t[] = {rt::Target::text(element, 9), rt::Target::text(letter, 1), rt::Target::of(plr),
                            rt::Target::of(qlr), rt::Target::of(pgr)};
    const int io = rt::UNIT_LIST_READ(unit, t);
    if (io == rt::IOSTAT_END) break;
    // A growth of NaN or infinity is no percentage: the line is unreadable.
    const bool finite = std::isfinite(plr) && std::isfinite(qlr) && std::isfinite(pgr);
    const int kind = io == rt::IOSTAT_OK && finite ? kind_of(letter) : 0;
    if (kind == 0) {
      status = status::READ_ERROR;
      // A line refused for a growth that is no finite number is named.
      if (io == rt::IOSTAT_OK && !finite) MSG_WRITE_READ_ERROR(static_cast<int>(rt::UNIT_LINES_READ(unit)));
      MSG_LINE("Error(Continuation): Invalid continuation data");
      return;
    }
    if (static_cast<int>(rows.size()) >= GF_CAPACITY) {
      status = status::READ_ERROR;
      MSG_LINE("Error(Continuation): More than 510 rows of continuation data");
      return;
    }
    rows.push_back(GF_ROW{kind, EXTNUM_FROM_TEXT(element), pgr, plr, qlr});
  }
  CPF_GROWTH_TABLE_CLEAR();
  GF.set_count(static_cast<int>(rows.size()));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const GF_ROW& r = rows[k];
    CPF_GROWTH_STORE(static_cast<int>(k) + 1, r.SCOPE, r.ELEMENT, r.KPC, r.KQC, r.KPG);
  }
  if (CPF_GROWTH_DEFINED()) {
    MSG_LINE("CPF data read");
  } else {
    status = 1;
    MSG_LINE("Warning(Continuation): Problems in CPF data.");
  }
}

}  // namespace kelvora
