#pragma once
// The `os` module: paths made absolute against the current directory and served by the mount
// that holds them, settings lookups and hardware random bytes, and the native operations behind
// them, which the supervisor and other modules call too.
//
// The current directory is the text ZY_STATE_VM(cwd_path) (a heap string, null until first
// set) together with the current mount ZY_STATE_VM(vfs_cur). While no directory was set, it is
// the current mount's own when that mount is "/" (the host's working directory in direct mode),
// else "/".

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct zy_obj_module_t;
extern const zy_obj_module_t os_module;

// The absolute form of path against the current directory, ".." components resolved (a new
// heap string; "." components and repeated slashes stay unless a ".." is present).
const char *common_hal_os_path_abspath(const char *path);

void common_hal_os_chdir(const char *path);
zy_obj_t common_hal_os_getcwd();
zy_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
zy_obj_t common_hal_os_stat(const char *path);
zy_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, zy_obj_t times);
// The settings value of key as a str, or default_val when it is missing or unreadable.
zy_obj_t common_hal_os_getenv(const char *key, zy_obj_t default_val);
// Fills buffer from the hardware random source; false when the source fails.
bool common_hal_os_urandom(uint8_t *buffer, uint32_t length);
