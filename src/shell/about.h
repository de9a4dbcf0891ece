#pragma once
// Help > About: a small dialog whose labels show the program's version block.

#include <string>
#include <string_view>

namespace kelvora {

inline constexpr int ABOUT_DIALOG_RESOURCE = 103;
// The five labels, each named by its text until the version block replaces it.
inline constexpr int ABOUT_ITEM_FIRST = 400;
inline constexpr int ABOUT_ITEM_LAST = 404;
// Pixel height of the font the values taken from the version block get.
inline constexpr int ABOUT_VALUE_FONT_PX = 14;

// The value stored under a path of the program's version block, such as
// "\StringFileInfo\080904B0\CompanyName"; names are compared without regard
// to case. False when the block holds no such value.
bool VERSION_BLOCK_QUERY(std::string_view path, std::string& value);

// Runs the About dialog modally.
void ABOUT_DLG_OPEN();

}  // namespace kelvora
