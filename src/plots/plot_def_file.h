#pragma once
// The plot-definition file (.plv): the curves a simulation records, the
// plot-sample file whose curves show beside them, and the graphs.

namespace kelvora {

// Writes the file on an open unit.
void PLOT_DEF_WRITE(int unit);
// Reads it from an open unit, replacing every curve definition and graph.
// Status: 0; 7000 a line that cannot be read; 6500 a curve number below 1 or
// a curve the catalogue does not resolve; 9500 a full curve table; 7200 a
// plot-sample file that does not exist.
void PLOT_DEF_READ(int unit, int& status);

}  // namespace kelvora
