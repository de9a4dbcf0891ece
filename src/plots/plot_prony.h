#pragma once
// The Prony analysis of a plotted curve: a double click on a plot window
// picks the internal curve under the pointer and analyses all its samples.

namespace kelvora {

// Graph g, client point (x, y). A point outside the plotting area, or 4
// pixels or more from every internal curve of the graph, does nothing.
// Otherwise the time column and the curve's samples (every recorded row, the
// window's zoom aside) go to the analysis, from the time of the last event of
// the current contingency on. status: 0, or a severe status (9000) for the
// caller's box.
void PRONY_RUN_ON_CURVE(int g, int x, int y, int& status);

}  // namespace kelvora
