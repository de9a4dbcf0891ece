#pragma once
// The plot-sample file (.plt): the recorded curves written as text, and read
// back as the external curves shown beside a new simulation's.

#include <string_view>

namespace kelvora {

// Reads the plot-sample file into the external curve set: the titles, and
// with with_samples every row. True when the file was read whole; false with
// the read's status (an iostat, 9000 when memory ran out) otherwise.
bool PLOT_EXT_DATA_READ(bool with_samples, std::string_view name, int& status);

// Writes the time-domain curves (every definition, every recorded row) as a
// plot-sample file. A name that is not a .plt file: an error line, nothing
// written, status 0. A file that cannot be opened: 7100.
void PLOT_DATA_SAVE(std::string_view name, int& status);

}  // namespace kelvora
