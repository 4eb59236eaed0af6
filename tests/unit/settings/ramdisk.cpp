// The FAT kit's RAM disk, built into this program too.
#include "tests/unit/fat/fat_ramdisk.cpp"
