#pragma once
// The Dynamic Models Data dialog: the machine model of one synchronous
// machine and its exciter, stabiliser, limiters and governor, one page each,
// with the machine's participation factors and voltage transducer. A page
// knows no model's parameters: the model formats its record as a line with a
// title per field (editor mode -1), the page shows one field per item, and
// Apply joins the fields into a line that the model re-parses, checks and
// stores (mode -2), exactly as it reads its line from a dynamic data file.

#include <functional>
#include <string_view>

#include "dialogs/network/data_request.h"
#include "platform/ui/dialog.h"

namespace kelvora {

// Resource numbers of the dialog and its six pages.
namespace model_res {
inline constexpr int FRAME = 154;
inline constexpr int MACHINE = 155;
inline constexpr int AVR = 156;
inline constexpr int PSS = 157;
inline constexpr int OEL = 158;
inline constexpr int UEL = 159;
inline constexpr int GOVERNOR = 160;
}  // namespace model_res

// Ids of the dialog itself that tests and the frame address.
namespace model_id {
inline constexpr int BUS_BOX = 1616;
inline constexpr int GROUP_BOX = 1617;
inline constexpr int TAB = 1666;
inline constexpr int TC = 1235;
inline constexpr int RC = 1623;
inline constexpr int XC = 1233;
inline constexpr int CTRL_BUS = 1722;
inline constexpr int MW_FACTOR = 1545;
inline constexpr int MVAR_FACTOR = 1546;
inline constexpr int PENDING = 1725;
inline constexpr int APPLY = 1622;
inline constexpr int CLOSE = 1008;
}  // namespace model_id

// Controls of a page, by page resource (155 to 160): the field edits and
// their labels (field k = 1..25, 0 where the page has no such field), the
// Status check box, the Model box, "Show Model Diagram" and the legend label.
struct ModelPageIds {
  int edit[25];
  int label[25];
  int status_box;
  int model_box;
  int diagram;
  int legend;
};
const ModelPageIds& MODEL_PAGE_CONTROLS(int resource);

// Opens the dialog on the request's bus (main number 0: none chosen), runs
// it modally and hands the request back unchanged.
void MODEL_DIALOG_OPEN(DATA_DIALOG_REQUEST& request);

// Opens the dialog on the machine a report-table row names ("SG bus");
// false for a row of another kind.
bool MODEL_OPEN_FOR_ELEMENT(std::string_view text);

// The dialog or one of its pages by resource number, while it is open.
ui::Dialog& MODEL_DIALOG(int resource);

// The help of a model: the frame installs what opens the help file at the
// model's keyword, and what closes every help window. Without them "Show
// Model Diagram" says that help is not available.
using ModelHelpHandler = std::function<void(std::string_view keyword)>;
void MODEL_DIALOG_SET_HELP(ModelHelpHandler show, std::function<void()> close_all);

}  // namespace kelvora
