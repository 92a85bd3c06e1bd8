// The one global state record.

#include "py/zystate.h"

zy_state_ctx_t zy_state_ctx;
