#pragma once
// The network matrix store and its block LU live in numerics, below the
// power flow that borrows them; the simulation includes them from here.

#include "numerics/netmatrix.h"
