#pragma once
// The host volume: the host computer's own filesystem served through the virtual file system
// interface. Only direct mode mounts it; in board mode Python sees the board's drive alone.

// Mounts the host volume at "/" and makes it the current mount, so relative paths resolve
// against the process's working directory. Call inside a running interpreter (may raise).
void zarnic_host_vfs_mount_root();
