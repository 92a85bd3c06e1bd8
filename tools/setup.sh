#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing.
# As root it runs apt-get itself; otherwise it prints the one command to run and fails.
set -e

PACKAGES="g++ g++-multilib cmake ninja-build python3 googletest lib32z1-dev zlib1g-dev \
gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib \
mtools dosfstools sigrok-cli python3-serial picocom tio tmux \
libnbd-bin python3-libnbd qemu-utils \
xz-utils qemu-system-x86 busybox-static usbip cpio kmod sg3-utils"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "zarnic: missing build packages:$missing" >&2
    echo "zarnic: install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
    exit 1
fi

echo "zarnic: installing build packages:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
