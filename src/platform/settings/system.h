#pragma once
// System wrappers: the current directory and the computer's name.

#include <string>
#include <string_view>

namespace kelvora {

// 0 done, 1 no such directory, 2 the name is not a directory.
int DIRECTORY_CHANGE(std::string_view name);
// The computer name, blank-padded to the length of the field.
void COMPUTER_NAME_GET(std::string& field, int length);

}  // namespace kelvora
