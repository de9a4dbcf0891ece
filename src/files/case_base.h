#pragma once
// The case base lives with the network tables.
#include "network/case_base.h"
