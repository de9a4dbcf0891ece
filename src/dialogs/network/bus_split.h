#pragma once
// The Bus Split dialog (resource 163) and the Bus Merge dialog (resource 164).
//
// Split: a bus is chosen, its elements (branch ends, generating units, load
// units, block sets of its switched shunt, DC poles) are listed one entry per
// element, the user moves entries to the new-bus list, and Apply creates the
// new bus and moves the chosen elements there (BUS_SPLIT_NEW). Merge: every
// element of the second bus moves to the first, and the second is deleted
// (BUS_MERGE). Both dialogs only collect the choice; nothing changes before
// Apply.

#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "platform/ui/dialog.h"

namespace kelvora {

inline constexpr int BUSSPLIT_DIALOG_ID = 163;
inline constexpr int BUSMERGE_DIALOG_ID = 164;

namespace bussplit {
inline constexpr int BUS_LIST = 2000;          // the bus to split
inline constexpr int NEW_ID = 2001;       // sub-number or number of the new bus
inline constexpr int NEW_ID_LABEL = 2006; // "Bus ID" or "Bus No"
inline constexpr int SAME_NUMBER = 2004;  // "Use same No."
inline constexpr int ADD_JUMPER = 2196;
inline constexpr int ORIGINAL = 1543;     // elements left on the bus
inline constexpr int MOVED = 1544;        // elements chosen for the new bus
inline constexpr int MOVE_RIGHT = 2002;
inline constexpr int MOVE_LEFT = 2003;
inline constexpr int APPLY = 2005;
}  // namespace bussplit

namespace busmerge {
inline constexpr int BUS1 = 2008;  // the bus that stays
inline constexpr int BUS2 = 2009;  // the bus that is deleted
inline constexpr int APPLY = 2007;
}  // namespace busmerge

// Length of one element entry of the split lists.
inline constexpr int BUSSPLIT_ENTRY_LENGTH = 30;

// The entries of every element of bus i (internal index), in the order
// branches, generating units, load units, shunt block sets, DC poles; each
// BUSSPLIT_ENTRY_LENGTH characters.
std::vector<std::string> BUSSPLIT_ELEMENT_ENTRIES(int i);

// What the entries chosen for the new bus name at bus i: indices of
// branches, generating units, load units and DC poles, and one flag per shunt
// block set. Entries that name no element of the bus are skipped.
struct BusSplitChoice {
  std::vector<int> branches;
  std::vector<int> units;
  std::vector<int> loads;
  std::vector<int> dclinks;
  LOGICAL shunt_sets[8] = {L_FALSE, L_FALSE, L_FALSE, L_FALSE, L_FALSE, L_FALSE, L_FALSE, L_FALSE};
};
BusSplitChoice BUSSPLIT_RESOLVE_ENTRIES(int i, const std::vector<std::string>& entries);

// The new bus's number from the "New Bus ID" value n: 0 asks for the next
// free sub-number of the bus's main number (sub-number -1), otherwise the
// main number with sub-number n ("Use same No." on) or n itself (off).
EXTNUM BUSSPLIT_NEW_NUMBER(const EXTNUM& bus, int n, bool same_number);

void BUSSPLIT_DIALOG_OPEN();
void BUSMERGE_DIALOG_OPEN();

ui::DialogTemplate BUSSPLIT_DIALOG_TEMPLATE();
ui::DialogTemplate BUSMERGE_DIALOG_TEMPLATE();

}  // namespace kelvora
