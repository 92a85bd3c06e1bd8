# usb_midi on a board with no USB host: the ports as streams, names, enable and disable.
import usb_midi
import select

print([n for n in dir(usb_midi) if not n.startswith("__")])
print([type(p).__name__ for p in usb_midi.ports])
p_in, p_out = usb_midi.ports
print([n for n in dir(p_in) if not n.startswith("__")], [n for n in dir(p_out) if not n.startswith("__")])
print(p_in.read(0), p_in.read(3), p_in.readinto(bytearray(4)))
# Nothing can be sent while no host has the port.
print(p_out.write(b"\x90\x3c\x64"))
poll = select.poll()
poll.register(p_in, select.POLLIN)
poll.register(p_out, select.POLLOUT)
print(poll.poll(0))
print(isinstance(usb_midi.ports, tuple), usb_midi.PortIn is type(p_in))

for kw in ("streaming_interface_name", "audio_control_interface_name", "in_jack_name",
           "out_jack_name"):
    try:
        usb_midi.set_names(**{kw: b""})
    except ValueError as e:
        print("ValueError", e)
usb_midi.set_names(in_jack_name=b"keys", out_jack_name="synth" * 25)
try:
    usb_midi.set_names(b"x")
except TypeError:
    print("TypeError: keywords only")
usb_midi.disable()
usb_midi.enable()
