/*
 * Builds a Fortran format string from a column table, turning gaps between fields into X skips:
 * kZone gives "(I3,1X,A12)".
 */
#include "files/ieee_cdf/ieee_cdf_layout.h"

namespace kelvora::cdf {

std::string FORMAT_OF(std::span<const Column> columns, Use use) {
  std::string f = "(";
  int next = 1;  // column the last field left off at
  for (const Column& c : columns) {
    if (use == Use::Read && !c.read) continue;
    if (f.size() > 1) f += ',';
    // Columns must ascend without overlap, since an X skip only moves forward.
    if (c.col > next) f += std::to_string(c.col - next) + "X,";
    const int decimals = use == Use::Read ? c.read_decimals : use == Use::Write ? c.write_decimals : c.shift_decimals;
    // The writer passes these values as ready-made text, while a read still needs the numeric
    // edit.
    if (c.text && use != Use::Read) {
      f += 'A' + std::to_string(c.width);
    } else {
      f += static_cast<char>(c.edit) + std::to_string(c.width);
      if (c.edit == Edit::F) f += '.' + std::to_string(decimals);
    }
    next = c.col + c.width;
  }
  return f + ')';
}

}  // namespace kelvora::cdf
