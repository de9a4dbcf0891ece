#pragma once
// The definitions file (.def): the transfer groups G1 to G3, the monitored
// regions, the user-defined variables and the user-defined tables of the
// loaded network, in that order:
//
//    GROUP 1 NAME            one block per group, members AREA, ZONE, BUS
//        AREA     1
//        END
//    ...
//    END                     after group 3
//    MONITOR                 the monitored regions, one per line
//    ...
//    END /
//    UDV NAME TYPE           one block per variable (udv.h)
//    UDT NAME QTY            one block per table (udt.h)
//
// Lines starting with "(" or "!" are comments. Each kind is found by its own
// reading pass over the whole file.

#include <string>
#include <vector>

namespace kelvora {

// The lines of a definitions file, each cut to 256 characters.
using DEF_LINES = std::vector<std::string>;

// Writes the whole file on a unit open for writing.
void DEFS_DATA_WRITE(int unit);
void DEFS_WRITE_GROUPS(int unit);
void DEFS_WRITE_MONITOR(int unit);
void DEFS_WRITE_UDV(int unit);
void DEFS_WRITE_UDT(int unit);

// Reads the file on an open unit (the network must be loaded). Result 0 when
// the reading went through, 1 when no group block was read or the
// monitored-region block was missing or failed; the caller reports result 1.
void DEFS_DATA_READ(int unit, int& result);
// The same over lines already read.
void DEFS_DATA_READ_LINES(const DEF_LINES& lines, int& result);

// The group blocks. group is the number of the last GROUP line read (0 when
// none); status -1 at the end of the file (or a group number outside 1..3),
// 0 at the END line after the blocks, 7000 after a line that cannot be read.
void GROUP_DATA_READ(const DEF_LINES& lines, int& group, int& status);
// The monitored-region block: 0 when read up to its END line, -1 when the
// file ended first or holds none, or the status of the allocation.
void MONITOR_DATA_READ(const DEF_LINES& lines, int& status);
// The variable blocks (those before the first UDT line): 0 when a variable
// was read, 1 when none, or a severe status of the tables.
void UDV_DATA_READ(const DEF_LINES& lines, int& status);
// The table blocks: 0 when a table was read, 1 when none, or the status of
// the tables.
void UDT_DATA_READ(const DEF_LINES& lines, int& status);

}  // namespace kelvora
