#pragma once
// The registry of the dynamic model instances that hang on buses or on links
// between two buses (machines with their controllers, static var
// compensators, induction motors, infinite buses, DC links, tap changers,
// series compensators, wind generators). Each family keeps its own table and
// refers to its registry entry by index; per bus the entries are chained in
// ascending id order through DINONBUS, with the chain head in the bus record.

#include <cstdint>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

// Families (field 3 of an entry).
inline constexpr int DYN_CAT_SGEN = 1;
inline constexpr int DYN_CAT_SVC = 2;
inline constexpr int DYN_CAT_IMOT = 3;
inline constexpr int DYN_CAT_IBUS = 4;
inline constexpr int DYN_CAT_LOAD = 5;
inline constexpr int DYN_CAT_HVDC = 6;
inline constexpr int DYN_CAT_OLTC = 7;
inline constexpr int DYN_CAT_TCSC = 8;
inline constexpr int DYN_CAT_WGEN = 9;

inline constexpr int DIN_CAPACITY = 4644;

struct DIN_REC {
  std::int32_t instance = 0;    // number of the instance in its family table
  std::int32_t type = 0;        // model type code
  std::int32_t category = 0;    // family (DYN_CAT_*)
  std::int32_t states = 0;      // state count declared at registration
  LOGICAL active = L_FALSE;     // bit 0: takes part in the simulation
  LOGICAL out_of_service = L_FALSE;  // bit 0: kept out of the next simulation
  EXTNUM bus1;                  // bus of a bus model, from bus of a link model
  EXTNUM bus2;                  // (0, 0) for a bus model, to bus of a link model
  std::int32_t reserved[2] = {0, 0};
  FText<2> id;                  // identifier on the bus or link
};

struct DINONBUS_REC {
  std::int32_t next = 0;   // next link of the same chain, 0 ends it
  std::int32_t entry = 0;  // DIN index
};

extern Table<DIN_REC> DIN;            // fixed capacity DIN_CAPACITY
extern Table<DINONBUS_REC> DINONBUS;  // fixed capacity DIN_CAPACITY
// Instance counts the relay and AGC frameworks keep here.
extern std::int32_t DYN_RELAY_COUNT;
extern std::int32_t DYN_AGC_COUNT;

int DIN_COUNT();
int DIN_STATE_TOTAL();

// Registration. The id is settled against the bus's chain (automatic number
// for "0 ", warning for a duplicate). A full registry refuses the entry with
// the capacity message and status 9500 (returned 0 otherwise).
void DIN_REGISTER_BUS_MODEL(int category, int instance, std::string_view model_name, const EXTNUM& bus1,
                            const EXTNUM& bus2, int states, int& id, int type, int& status);
void DIN_REGISTER_LINK_MODEL(int category, int instance, std::string_view model_name, const EXTNUM& bus1,
                             const EXTNUM& bus2, int states, FText<2>& id, int type, int& status);
void DIN_CHECK_DUPLICATE(std::string_view model_name, int category, int bus1_index, int bus2_index, FText<2>& id);
void DINONBUS_LINK(int bus_index, const FText<2>& id);
// Status 1 when the entry's link is not on bus 1 (nothing changes).
void DIN_REMOVE(int i, int& status);
void DINONBUS_UNLINK(int i, int bus_index, int& status);
bool DINONBUS_MATCH(int link, const FText<2>& id, int category);

// Lookups along one bus's chain.
int DIN_INSTANCE_OF(int i);
int DIN_INSTANCE_ON_BUS(int category, const EXTNUM& bus);
bool DIN_FIND_ON_BUS(const EXTNUM& bus, int category, int id, int& entry);
bool DIN_FIND_LINK(const EXTNUM& bus1, const EXTNUM& bus2, int category, std::string_view id, int& entry);
bool DIN_FIND_LINK_UC(const EXTNUM& bus1, const EXTNUM& bus2, int category, int id, int& entry);
bool DIN_BUS_HAS_HVDC(int bus_index);
bool DIN_BUS_HAS_MACHINE(int bus_index);
bool DIN_BUS_HAS_MACHINE(int bus_index, int id);
// Category of entry i and its 4-character label; entry 0 gives blanks and
// leaves the category as it was.
void DIN_CATEGORY_LABEL(int i, int part, int& category, FText<4>& label);
void DYN_CATEGORY_LABEL_ENTRY(int i, int part, int& category, FText<4>& label);

int DIN_COUNT_STATES();
void DIN_SET_FLAGS(int i, LOGICAL value);
void DIN_SET_ALL_FLAGS(LOGICAL value);

// Empties the registry and every family table that registers in it.
void DYN_REGISTRY_CLEAR();
// The registry part of the clear: entries, links, chain heads and totals.
void DIN_CLEAR_ENTRIES();

void DYN_WARN_BUS_NOT_FOUND(std::string_view model_name, const EXTNUM& bus);
// Leaves type unchanged for a keyword not in the table.
void DYN_KEYWORD_TO_TYPE(std::string_view keyword, int& type);

// The model editor's tree captions.
struct DYN_TREE_NODE {
  char caption[20];
  std::int32_t word = 0;
  std::intptr_t item = 0;
};
extern DYN_TREE_NODE DYN_TREE_NODES[10];
void DYN_CATEGORY_NAMES_INIT();

// The 2-character id of an integer: (I2) left-justified, "99" when it does not fit.
FText<2> DIN_ID_FROM_INT(int value);

}  // namespace kelvora
