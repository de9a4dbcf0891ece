#pragma once
// The lines of a text case file read whole before it is parsed, as the
// readers of the foreign formats do.

#include <string>
#include <vector>

namespace kelvora {

// Reads every line left on the unit, without its line end: files written on
// other systems carry a carriage return per line, some an end-of-file mark.
// False when a line could not be read (the lines before it are kept).
bool READ_TEXT_LINES(int unit, std::vector<std::string>& lines);

}  // namespace kelvora
