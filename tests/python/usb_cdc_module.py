# usb_cdc on a board with no USB host: the channel choice, names and the Serial settings.
import usb_cdc

print([n for n in dir(usb_cdc) if not n.startswith("__")])
s = usb_cdc.console
print(type(s).__name__, usb_cdc.data)
print(s.timeout, s.write_timeout, s.connected, s.in_waiting, s.out_waiting)
s.timeout = 0
print(s.timeout, s.read(10), s.read(0))
s.timeout = 1
print(type(s.timeout).__name__, s.timeout)
s.timeout = None
s.write_timeout = 0.5
print(s.timeout, s.write_timeout)
s.write_timeout = None
# Without a host the text has nowhere to go: it is dropped, not queued.
print(s.write(b"hello"), s.out_waiting)
s.reset_input_buffer()
s.reset_output_buffer()
s.flush()

usb_cdc.enable(console=False, data=True)
print(usb_cdc.console, type(usb_cdc.data).__name__)
usb_cdc.enable(console=True, data=True)
print(usb_cdc.console is s, type(usb_cdc.data).__name__)
usb_cdc.disable()
print(usb_cdc.console, usb_cdc.data)
usb_cdc.enable()
print(usb_cdc.console is s, usb_cdc.data)
try:
    usb_cdc.enable(True)
except TypeError:
    print("TypeError: keywords only")

for bad in (b"", b"x" * 127, 5):
    try:
        usb_cdc.set_names(console_control_interface_name=bad)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
usb_cdc.set_names(data_data_interface_name=b"x" * 126, console_data_interface_name="serial")
try:
    usb_cdc.set_names(data_control_interface_name=b"")
except ValueError as e:
    print("ValueError", e)
