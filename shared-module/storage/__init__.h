#pragma once
// What the storage module needs from the USB side: the device's connection and the mass-storage
// bridge's hold on the internal drive. The USB code defines these; until a build has it, weak
// stand-ins in __init__.cpp describe a board whose USB is never connected.

struct fs_user_mount_t;

// Detaches the USB device from the bus.
void usb_disconnect();
// True when the USB host holds the write lock of vfs (the drive it shows as LUN 0).
bool usb_msc_holds_lock(fs_user_mount_t *vfs);
// Lets the host see a medium change of vfs, so that it reads the drive afresh.
void usb_msc_remount(fs_user_mount_t *vfs);
// Releases the host's write lock on the internal drive, if it holds it.
void usb_msc_release_zarnic_lock();
