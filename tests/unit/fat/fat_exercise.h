// Driving a possibly damaged volume through every operation.  Used by the
// damaged-volume tests and the fuzzer, so no test framework here.
#pragma once

#include "tests/unit/fat/fat_ramdisk.h"

namespace fat_test {

// Fills a fresh volume with the tree exercise_volume expects to meet.
FRESULT populate_sample(fat_volume_t &vol);

// Lists, reads, writes, renames and removes across the volume.  Any result
// is acceptable except a value outside the result codes or a listed name
// without its terminator; returns false on those.
bool exercise_volume(fat_volume_t &vol);

}  // namespace fat_test
