// Load-growth commands: GF adds a row to the continuation load-growth table
// (or empties it); the DANC block turns each area card into a GF line.

#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "script/script.h"
#include "script/script_internal.h"

namespace kelvora {


void SCRIPT_CMD_GF(int& status) {
  status = 0;
  if (!script::data_loaded("PFD")) {
    status = script_status::NO_CASE;
    return;
  }
  FText<9> number;
  const int code = SCRIPT_READ_GF_SCOPE(status, number);
  if (code == 0) return;
  if (code == 5) {
    GF.set_count(0);
    return;
  }
  if (PARAM_COUNT == 0) return;
  if (!script::values_are_numbers(1, {"KPC", "KQC", "KPG"}, {}, status)) return;
  double kpc = 0.0, kqc = 0.0, kpg = 0.0;
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    SCRIPT_PARAM_NORMALISE(k);
    const std::string n = PARAM[k].NAME.trimmed();
    const double v = SCRIPT_READ_REAL(script::pair_number_text(k));
    if (n == "KPC") {
      kpc = v;
    } else if (n == "KQC") {
      kqc = v;
    } else if (n == "KPG") {
      kpg = v;
    } else {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return;
    }
  }
  if (kpc == 0.0 && kqc == 0.0 && kpg == 0.0) return;
  // The table keeps its 510 rows: a row beyond them is refused and the script
  // stops, rather than running the continuation on a direction cut short.
  if (GF.count() >= GF.capacity()) {
    MSG_LINE("Error(Script): Load growth table is full, line " + script::line_i4());
    status = status::CAPACITY;
    return;
  }
  GF.set_count(GF.count() + 1);
  GF_ROW& row = GF[GF.count()];
  row.SCOPE = code;
  row.ELEMENT = code == 1 ? EXTNUM{} : EXTNUM_FROM_TEXT(number.view());
  row.KPG = kpg;
  row.KPC = kpc;
  row.KQC = kqc;
}

void SCRIPT_BLOCK_DANC(int& status, bool& more) {
  status = 0;
  if (SCRIPT_BLOCK_STATE == script_block::NONE) {
    // The DANC line itself: its pairs are read and passed over.
    more = false;
    if (!SCRIPT_READ_OPTION_LIST(status)) return;
    for (int k = 1; k <= PARAM_COUNT; ++k) SCRIPT_PARAM_NORMALISE(k);
    more = true;
    return;
  }
  more = true;
  if (!SCRIPT_CARD_NOT_COMMENT()) return;
  FText<4> first;
  if (rt::LIST_READ(SCRPT.view(), std::vector<rt::Target>{rt::Target::of(first)}) != 0) {
    status = status::READ_ERROR;
    return;
  }
  if (script::upper(first.str()) == "9999") {
    more = false;
    return;
  }
  std::int32_t area = 0;
  FText<6> f1, f2, f3;
  if (rt::FORMAT_READ(SCRPT.view(), "(I4,1X,A6,1X,A6,1X,A6)",
                      std::vector<rt::Target>{rt::Target::of(area), rt::Target::of(f1), rt::Target::of(f2),
                                              rt::Target::of(f3)}) != 0) {
    status = status::READ_ERROR;
    return;
  }
  std::string items;
  auto add_item = [&](const FText<6>& field, std::string_view name) {
    if (field.blank()) return true;
    double v = 0.0;
    if (rt::LIST_READ(field.view(), std::vector<rt::Target>{rt::Target::of(v)}) != 0) return false;
    const FText<5> name5(name);  // left-justified in its 5 columns
    items += rt::FMT("(1X,A5,' = ',F10.4,1X)", {name5, v});
    return true;
  };
  if (!add_item(f1, "KPC") || !add_item(f2, "KQC")) {
    status = status::READ_ERROR;
    return;
  }
  if (items.empty()) return;
  // A blank after the scope word keeps a four-digit area number a word of its own.
  SCRPT = "GF AREA " + rt::FMT("(I4)", {area}) + " " + items;
  SCRIPT_CMD_GF(status);
}

}  // namespace kelvora
