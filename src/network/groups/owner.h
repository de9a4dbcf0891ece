#pragma once
// Owners named by the case: number and 8-character name, in order of first
// appearance.

#include <cstdint>
#include <string_view>

#include "core/ftext.h"
#include "core/table.h"

namespace kelvora {

struct OwnRecord {
  std::int32_t NUMBER = 0;  // owner number
  FText<8> NAME;            // owner name
};

extern Table<OwnRecord> OWN;
int OWN_COUNT();

void OWN_STORE(int n, std::string_view name, int& status);
int OWN_INDEX_OF(int n);
void OWN_ALLOC(int n, int& status);
void OWN_GROW(int& status);
void OWN_BACKUP(int& status);
void OWN_RESTORE(int& status);
void OWN_FREE(int& status);
void OWNT_ALLOC(int n, int& status);
void OWNT_FREE(int& status);

}  // namespace kelvora
