// Board mode's drive: brought up once at boot and put back at the root of every fresh
// interpreter. Python code on the board sees this drive and nothing of the host's files.

#include "ports/host/host_board.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/filesystem.h"

bool board_storage_init() {
    // A blank drive is formatted only on a normal start: in safe mode the user's files (if any
    // are still readable) must not be replaced.
    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        return false;
    }
    // Until boot.py remounts it, the USB host may write the drive and Python code may not.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    return true;
}

void board_storage_mount_vm() {
    // Mounts made by the previous interpreter went with its heap; the drive's own record is
    // static and becomes the whole table again, and the current directory starts at "/".
    zy_vfs_mount_t *drive = filesystem_zarnic_mount_record();
    ZY_STATE_VM(vfs_mount_table) = drive;
    ZY_STATE_VM(vfs_cur) = drive;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir("/");
        nlr_pop();
    }
}
