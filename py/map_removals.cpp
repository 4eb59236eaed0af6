// The count of keys that left maps, alone in its file: the collector bumps
// it too, and linking the collector must not pull in the whole map code.
#include "py/map.h"

uint64_t ql_map_removals;
