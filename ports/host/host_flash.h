#pragma once
// The simulated board's flash drive: the 128 KiB filesystem region of the chip's flash kept in
// a file on this computer (the drive file), holding exactly the bytes the flash would hold.

#include <cstddef>

// Opens the drive file: path (--flash) or, when null, the default one (host_flash_default_path).
// A missing file is created blank (erased flash, mode 0600). Every page write replaces the file
// whole (see commit_page in internal_flash.cpp), so a killed run leaves it complete. The file
// is locked for this program: when the
// default drive file is in use by another zarnic, the board runs on a copy in memory (said on
// standard error); for an explicit path that is an error. A file of the wrong size is kept
// untouched and the board has no working flash. False after printing a one-line reason on
// standard error.
bool host_flash_open(const char *path);
// The default drive file: $XDG_DATA_HOME/zarnic/drive.img, else
// $HOME/.local/share/zarnic/drive.img. Writes it into buf and returns buf, or null (with a
// reason in buf) when neither variable is set.
const char *host_flash_default_path(char *buf, size_t len);
