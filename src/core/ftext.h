#pragma once
// The fixed-width text lives with the run time that reads and writes it.
#include "platform/rt/ftext.h"
