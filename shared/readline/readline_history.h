// The editor's view of the history.
#pragma once

#include <stddef.h>

// Entry `index` (0 newest), or null if there is none.
const char *readline_history_entry(size_t index);
