#pragma once
// Model types the dynamic data reader still refuses by name, for the tests of
// that refusal: they pass over it once every type is built.

#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"

namespace kelvora::refusedtest {

// A registry family's type without its routine, nullptr when none is left.
inline const DynModelType* family_type() {
  int n = 0;
  const DynModelType* types = DYN_MODEL_TYPES(n);
  for (int i = 0; i < n; ++i)
    if (types[i].category != 0 && types[i].routine == nullptr) return &types[i];
  return nullptr;
}

// Any type the reader refuses by name: a registry family's first, else a
// relay type without its model (every relay type has one now); nullptr when
// none is left.
inline const DynModelType* any_type() {
  if (const DynModelType* t = family_type()) return t;
  int n = 0;
  const DynModelType* types = DYN_MODEL_TYPES(n);
  for (int i = 0; i < n; ++i) {
    if (types[i].type < 100 || types[i].type > 199) continue;
    const ProtModelType* r = PROT_MODEL_TYPE_OF(types[i].type);
    if (r != nullptr && r->routine == nullptr) return &types[i];
  }
  return nullptr;
}

}  // namespace kelvora::refusedtest
