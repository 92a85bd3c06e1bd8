#pragma once
// The USB MIDI function: whether it exists, its names, its part of the configuration
// descriptor and its two ports.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct descriptor_counts_t;

struct usb_midi_port_obj_t {
    zy_obj_base_t base;
};

extern const usb_midi_port_obj_t midi_portin_obj;
extern const usb_midi_port_obj_t midi_portout_obj;
// (PortIn, PortOut)
zy_obj_t usb_midi_ports_tuple();

extern bool usb_midi_is_enabled;
extern char *custom_usb_midi_streaming_interface_name;
extern char *custom_usb_midi_audio_control_interface_name;
extern char *custom_usb_midi_in_jack_name;
extern char *custom_usb_midi_out_jack_name;

void usb_midi_set_defaults();
bool usb_midi_enabled();
size_t usb_midi_descriptor_length();
size_t usb_midi_add_descriptor(uint8_t *descriptor_buf, descriptor_counts_t *counts,
                               uint8_t *current_interface_string);
void usb_midi_setup_ports();
// Records the choice; false when the USB device is already connected to a host.
bool shared_module_usb_midi_set_enabled(bool enabled);
