#pragma once
// The DC Data dialog (resource 106) and the DC Link Report Selection List
// (resource 174).
//
// DC Data shows one two-terminal DC link at a time in the units of its
// labels (MW, A, kV, ohm, degrees, per unit on the converter's MVA base),
// creates a link from a rectifier bus, an inverter bus and a pole id, changes
// the link chosen in its list and deletes links. The pole table holds per
// unit on the system base and radians; Apply converts what the dialog shows,
// and only that: the fields the dialog does not show keep their stored values.

#include <cstdint>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "platform/ui/dialog.h"

namespace kelvora {

inline constexpr int DCLINK_DIALOG_ID = 106;
inline constexpr int DCLINK_REPORT_DIALOG_ID = 174;

namespace dcdlg {
inline constexpr int LINKS = 1165;        // the DC-link list lines
inline constexpr int RECTIFIER = 1167;    // new link: rectifier bus
inline constexpr int INVERTER = 1168;     // new link: inverter bus
inline constexpr int POLE = 1169;         // new link: pole id
inline constexpr int AREA = 1077;
inline constexpr int ZONE = 1079;
inline constexpr int MODE_POWER_INV = 1254;
inline constexpr int MODE_CURRENT_INV = 1253;
inline constexpr int MODE_POWER_REC = 1251;
inline constexpr int MODE_CURRENT_REC = 1250;
inline constexpr int SET_POINT_LABEL = 1106;
inline constexpr int SET_POINT = 1107;
inline constexpr int DC_VOLTAGE = 1109;
inline constexpr int CONVERTERS = 1089;
inline constexpr int VBASE = 1227;
inline constexpr int R_LINE = 1087;
inline constexpr int R_GROUND = 1086;
inline constexpr int I_MAX = 1099;
inline constexpr int VCC_MIN = 1111;
inline constexpr int REC_XC = 1092;
inline constexpr int REC_TAP_MIN = 1094;
inline constexpr int REC_TAP_MAX = 1096;
inline constexpr int REC_ALPHA_SPEC = 1100;
inline constexpr int REC_ALPHA = 1103;
inline constexpr int REC_ALPHA_MIN = 1105;
inline constexpr int REC_XCCC = 1113;
inline constexpr int REC_PBASE = 1085;
inline constexpr int INV_XC = 1120;
inline constexpr int INV_TAP_MIN = 1121;
inline constexpr int INV_TAP_MAX = 1122;
inline constexpr int INV_GAMMA_SPEC = 1123;
inline constexpr int INV_GAMMA = 1124;
inline constexpr int INV_XCCC = 1114;
inline constexpr int INV_PBASE = 1499;
inline constexpr int DRAW = 1568;
inline constexpr int APPLY = 1134;        // caption "Apply" or "Add"
inline constexpr int DELETE = 1313;
// Report selection.
inline constexpr int REPORT_LINKS = 2131;
}  // namespace dcdlg

// Origins of a request of the DC Data dialog.
inline constexpr std::int32_t DCLINK_ORIGIN_MENU = 1;
inline constexpr std::int32_t DCLINK_ORIGIN_NEW_SYMBOL = 2;  // the drawing waits for the link of a new symbol
inline constexpr std::int32_t DCLINK_ORIGIN_ELEMENT = 3;

// The link a caller asks for; for origin 2, after a successful Apply, the
// stored link.
struct DclinkRequest {
  EXTNUM rectifier;
  EXTNUM inverter;
  std::int32_t origin = DCLINK_ORIGIN_MENU;
  FText<2> pole = "  ";
};

// The list line of pole k (256 characters): rectifier number and name,
// inverter number and name, pole id, and the position k from column 100.
std::string DCLINK_LIST_LINE(int k);
// The position a list line carries; 0 when none can be read.
int DCLINK_LIST_POSITION(const std::string& line);

// Runs the DC Data dialog modally on the request's link (the drawing reaches
// it through its own DCLINK_DIALOG_OPEN hook).
void DCLINK_DIALOG_OPEN(DclinkRequest& request);
// The DC Data dialog on the link of a report-table row ("bus pole"); false,
// and nothing opened, when the text names no existing bus and pole.
bool DCLINK_OPEN_FOR_ROW(std::string_view text);
void DCLINK_REPORT_DIALOG_OPEN();

ui::DialogTemplate DCLINK_DIALOG_TEMPLATE();
ui::DialogTemplate DCLINK_REPORT_DIALOG_TEMPLATE();

}  // namespace kelvora
