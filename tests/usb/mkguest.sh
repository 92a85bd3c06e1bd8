#!/bin/sh
# Builds the Linux guest the USB tests plug the simulated board into: Debian's amd64 kernel
# package with a busybox initramfs holding the USB, storage, HID, sound and network modules,
# the usbip client and fsck.fat. Usage: mkguest.sh DIR. DIR/vmlinuz and DIR/initrd.cpio.gz are
# made once and kept (a stamp file records that they are complete).
set -e
PATH=$PATH:/usr/sbin:/sbin
out=$1
[ -n "$out" ] || { echo "usage: mkguest.sh DIR" >&2; exit 2; }
[ -f "$out/done" ] && exit 0
mkdir -p "$out"
cd "$out"
if [ ! -d kimg ]; then
    rm -rf deb && mkdir deb
    kernel_pkg() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}'; }
    pkg=$(kernel_pkg)
    if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -q >/dev/null
        pkg=$(kernel_pkg)
    fi
    [ -n "$pkg" ] || { echo "mkguest: no kernel package found (apt-get update?)" >&2; exit 1; }
    (cd deb && apt-get download "$pkg" >/dev/null)
    dpkg-deb -x deb/linux-image-*.deb kimg.tmp
    mv kimg.tmp kimg
fi
KV=$(ls kimg/lib/modules | head -1)
depmod -b kimg "$KV"
rm -rf initfs
mkdir -p initfs/bin initfs/sbin initfs/proc initfs/sys initfs/dev initfs/tmp initfs/mnt \
    initfs/var/run initfs/usr/sbin initfs/lib64 initfs/lib/x86_64-linux-gnu \
    "initfs/lib/modules/$KV"
cp /bin/busybox initfs/bin/
for a in $(initfs/bin/busybox --list); do
    [ -e "initfs/bin/$a" ] || ln -s busybox "initfs/bin/$a"
done
MODS="usb-storage uas sd_mod vfat nls_cp437 nls_iso8859-1 nls_ascii nls_utf8 cdc-acm usbhid
      hid-generic evdev snd-usb-audio snd-rawmidi snd-seq-midi vhci-hcd xhci-pci ehci-pci
      uhci-hcd e1000 usbmon"
for m in $MODS; do
    modprobe -d kimg -S "$KV" --show-depends "$m" 2>/dev/null || true
done | awk '$1 == "insmod" {print $2}' | sort -u | while read -r f; do
    rel=${f#*/lib/modules/$KV/}
    mkdir -p "initfs/lib/modules/$KV/$(dirname "$rel")"
    cp "$f" "initfs/lib/modules/$KV/$rel"
done
cp kimg/lib/modules/"$KV"/modules.order kimg/lib/modules/"$KV"/modules.builtin* \
    "initfs/lib/modules/$KV/"
depmod -b initfs "$KV"
# Programs from this machine (amd64, like the guest) with the libraries they load.
for p in /usr/sbin/usbip /sbin/fsck.fat /usr/bin/sg_start; do
    cp "$p" initfs/usr/sbin/
    for lib in $(ldd "$p" | awk '/=>/ {print $3} /ld-linux/ && !/=>/ {print $1}'); do
        case $lib in
        */ld-linux*) cp -L "$lib" initfs/lib64/ ;;
        *) cp -L "$lib" initfs/lib/x86_64-linux-gnu/ ;;
        esac
    done
done
ln -sf fsck.fat initfs/usr/sbin/fsck.vfat
cat > initfs/init <<'EOI'
#!/bin/sh
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev; mount -t tmpfs tmp /tmp
echo "T_INIT $(cut -d' ' -f1 /proc/uptime)"
if [ -x /test.sh ]; then /test.sh; echo "T_DONE $(cut -d' ' -f1 /proc/uptime)"; poweroff -f; fi
exec setsid cttyhack sh
EOI
chmod +x initfs/init
(cd initfs && find . | cpio -o -H newc 2>/dev/null | gzip -1) > initrd.cpio.gz
cp kimg/boot/vmlinuz-* vmlinuz
rm -rf initfs
touch done
echo "mkguest: built the USB test guest for $KV"
