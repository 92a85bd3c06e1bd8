# usb_hid on a board with no USB host: devices, custom report descriptors and their checks.
import usb_hid

Device = usb_hid.Device
print([n for n in dir(usb_hid) if not n.startswith("__")])
print([n for n in dir(Device) if not n.startswith("__")])
print(len(usb_hid.devices), [(d.usage_page, d.usage) for d in usb_hid.devices])
for d in (Device.KEYBOARD, Device.MOUSE, Device.CONSUMER_CONTROL):
    print(d.usage_page, d.usage)
print(usb_hid.get_boot_device())

# Report lengths are checked before anything is sent.
for dev, report in ((Device.KEYBOARD, b"1234567"), (Device.MOUSE, bytes(5))):
    try:
        dev.send_report(report)
    except ValueError as e:
        print("ValueError", e)
try:
    Device.KEYBOARD.send_report(bytes(8), report_id=2)
except ValueError as e:
    print("ValueError", e)
print(Device.KEYBOARD.get_last_received_report())

pad = Device(report_descriptor=b"\x05\x01\x09\x05", usage_page=1, usage=5,
             report_ids=(4, 5), in_report_lengths=(3, 2), out_report_lengths=(0, 1))
print(pad.usage_page, pad.usage, pad.get_last_received_report(5))
for rid in (None, 6):
    try:
        pad.get_last_received_report(rid)
    except ValueError as e:
        print("ValueError", e)
try:
    pad.usage = 3
except AttributeError:
    print("AttributeError: read-only")

def attempt(**kw):
    args = dict(report_descriptor=b"", usage_page=1, usage=1, report_ids=(1,),
                in_report_lengths=(1,), out_report_lengths=(0,))
    args.update(kw)
    try:
        Device(**args)
        print("ok")
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)

attempt(report_ids=(0, 1), in_report_lengths=(1, 1), out_report_lengths=(0, 0))
attempt(report_ids=(0,))
attempt(in_report_lengths=(1, 1))
attempt(report_ids=(), in_report_lengths=(), out_report_lengths=())
attempt(report_ids=(1, 2, 3, 4, 5, 6, 7), in_report_lengths=(1,) * 7, out_report_lengths=(0,) * 7)
attempt(report_ids=(256,))
attempt(in_report_lengths=(-1,))
attempt(usage_page=0)
attempt(usage_page=65536)
attempt(usage=65536)
attempt(report_descriptor=5)
try:
    Device(usage_page=1)
except TypeError:
    print("TypeError: all keywords required")

for args in (((pad, 1),), ((pad,) * 9,)):
    try:
        usb_hid.enable(*args)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
try:
    usb_hid.enable((pad,), boot_device=3)
except ValueError as e:
    print("ValueError", e)
usb_hid.enable((Device.KEYBOARD, pad))
print(len(usb_hid.devices), usb_hid.devices[1].usage, usb_hid.devices[0] is Device.KEYBOARD)
usb_hid.enable([Device.MOUSE], boot_device=2)
print(len(usb_hid.devices), usb_hid.get_boot_device())
usb_hid.disable()
print(usb_hid.devices)

for name in (b"", b"x" * 127, None):
    try:
        usb_hid.set_interface_name(name)
    except ValueError as e:
        print("ValueError", e)
usb_hid.set_interface_name(b"Gamepad")
