/*
 * Defines the one shared GF table that the header only declares extern.
 */
#include "network/load/gf_table.h"

namespace kelvora {

FixedTable<GF_ROW, GF_CAPACITY> GF;

}  // namespace kelvora
