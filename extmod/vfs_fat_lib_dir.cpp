// The FAT library is part of the portable core (the board needs it as much as the host): its
// sources are compiled here, one unit per library file, so that programs linking both the core
// and the stand-alone library (the unit tests) find the same objects in each.
#include "lib/fat/zyfat_dir.cpp"
