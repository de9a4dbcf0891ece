#pragma once
// The run-control words live with the run slot that tests them.
#include "platform/threads/run_flags.h"
