#pragma once
// Reader and writer of the special protection scheme file (.sps): scheme
// lines "SPS name", one statement NAME = KEYWORD(arg, ...) per line, "END"
// closing each scheme, "!" starting a comment.

namespace kelvora {

// Replaces every scheme by those of the file open on unit; status 0, a
// statement-language status (already reported with its line), or 7000 for a
// line that cannot be read.
void SPS_DATA_READ(int unit, int& status);
// Writes every closed scheme so that SPS_DATA_READ takes it back.
void SPS_DATA_WRITE(int unit);

}  // namespace kelvora
