#pragma once
// Validation of the staged branch record that is to replace a stored branch:
// that branch is no duplicate of its own replacement.

namespace kelvora {

// BRANCH_VALIDATE(0, status), the stored branch `replaced` left out of the
// duplicate check.
void BRANCH_VALIDATE_REPLACING(int replaced, int& status);

}  // namespace kelvora
