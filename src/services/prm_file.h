#pragma once
// The parameter file and the defaults it starts from. These set values of
// every subsystem (run parameters, case-wide start values, curve and plot
// tables), so they sit above them.

#include <filesystem>

#include "core/params.h"

namespace kelvora {


// Sets every run parameter, option sets 2 to 4 and the case-wide start values
// to their defaults (sets 1 and 5 are left alone).
void PRM_SET_DEFAULTS();

// Sets the defaults, reads "Kelvora.prm" from the program directory,
// allocates the curve-definition table and the plot list, copies the normal
// set into the working set and sets the test-bench defaults. A missing or
// damaged file leaves the defaults (and any values read before the damage)
// and is reported by its message lines only. Status: that of the two
// allocations, 0 or 9000/9001.
void PRM_FILE_READ(int& status);
// The same with the file named explicitly.
void PRM_FILE_READ_FROM(const std::filesystem::path& file, int& status);

// The first line of the parameter file whose parameter now holds a value
// outside the range that line may give it (not a number included); 0 when
// there is none, as after every read of the file.
int PRM_LINE_OUT_OF_RANGE();

}  // namespace kelvora
