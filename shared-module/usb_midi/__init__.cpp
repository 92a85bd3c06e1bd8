// The USB MIDI function: choices, descriptor contribution and the two ports.

#include "shared-module/usb_midi/__init__.h"

#include <cstring>

#include "shared-bindings/usb_midi/__init__.h"
#include "supervisor/shared/usb/usb.h"

const usb_midi_port_obj_t midi_portin_obj = {{&usb_midi_portin_type}};
const usb_midi_port_obj_t midi_portout_obj = {{&usb_midi_portout_type}};

namespace {

struct ports_tuple_t {
    zy_obj_base_t base;
    size_t len;
    zy_obj_t items[2];
};
const ports_tuple_t midi_ports_tuple = {
    {&zy_type_tuple}, 2, {ZY_ROM_PTR(&midi_portin_obj), ZY_ROM_PTR(&midi_portout_obj)}};

// clang-format off
const uint8_t midi_descriptor_template[88] = {
    // Audio control interface*: no endpoints, audio / control, string*.
    0x09, 0x04, 0xFF, 0x00, 0x00, 0x01, 0x01, 0x00, 0xFF,
    // Audio control header 1.00, total length 9, one streaming interface*.
    0x09, 0x24, 0x01, 0x00, 0x01, 0x09, 0x00, 0x01, 0xFF,
    // MIDI streaming interface*: 2 endpoints, audio / MIDI streaming, string*.
    0x09, 0x04, 0xFF, 0x00, 0x02, 0x01, 0x03, 0x00, 0xFF,
    // MIDI streaming header 1.00, class-specific length 0x25.
    0x07, 0x24, 0x01, 0x00, 0x01, 0x25, 0x00,
    // MIDI IN jack, embedded, ID 1, string*.
    0x06, 0x24, 0x02, 0x01, 0x01, 0xFF,
    // MIDI IN jack, external, ID 2.
    0x06, 0x24, 0x02, 0x02, 0x02, 0x00,
    // MIDI OUT jack, embedded, ID 3, from jack 2 pin 1, string*.
    0x09, 0x24, 0x03, 0x01, 0x03, 0x01, 0x02, 0x01, 0xFF,
    // MIDI OUT jack, external, ID 4, from jack 1 pin 1.
    0x09, 0x24, 0x03, 0x02, 0x04, 0x01, 0x01, 0x01, 0x00,
    // Bulk OUT endpoint*, 512 bytes; its embedded jack 1.
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,
    0x05, 0x25, 0x01, 0x01, 0x01,
    // Bulk IN endpoint*; its embedded jack 3.
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,
    0x05, 0x25, 0x01, 0x01, 0x03,
};
// clang-format on

enum : size_t {
    MIDI_AUDIO_CONTROL_INTERFACE_NUMBER = 2,
    MIDI_AUDIO_CONTROL_INTERFACE_STRING = 8,
    MIDI_STREAMING_INTERFACE_NUMBER_XREF = 17,
    MIDI_STREAMING_INTERFACE_NUMBER = 20,
    MIDI_STREAMING_INTERFACE_STRING = 26,
    MIDI_IN_JACK_STRING = 39,
    MIDI_OUT_JACK_STRING = 54,
    MIDI_OUT_ENDPOINT = 66,
    MIDI_IN_ENDPOINT = 78,
};

} // namespace

bool usb_midi_is_enabled = true;
char *custom_usb_midi_streaming_interface_name;
char *custom_usb_midi_audio_control_interface_name;
char *custom_usb_midi_in_jack_name;
char *custom_usb_midi_out_jack_name;

zy_obj_t usb_midi_ports_tuple() {
    return ZY_OBJ_FROM_PTR(&midi_ports_tuple);
}

void usb_midi_set_defaults() {
    usb_midi_is_enabled = true;
}

bool usb_midi_enabled() {
    return usb_midi_is_enabled;
}

bool shared_module_usb_midi_set_enabled(bool enabled) {
    if (usb_connected()) {
        return false;
    }
    usb_midi_is_enabled = enabled;
    return true;
}

size_t usb_midi_descriptor_length() {
    return sizeof(midi_descriptor_template);
}

size_t usb_midi_add_descriptor(uint8_t *descriptor_buf, descriptor_counts_t *counts,
                               uint8_t *current_interface_string) {
    uint8_t *d = descriptor_buf;
    memcpy(d, midi_descriptor_template, sizeof(midi_descriptor_template));
    uint8_t control = counts->current_interface;
    d[MIDI_AUDIO_CONTROL_INTERFACE_NUMBER] = control;
    d[MIDI_STREAMING_INTERFACE_NUMBER_XREF] = (uint8_t)(control + 1);
    d[MIDI_STREAMING_INTERFACE_NUMBER] = (uint8_t)(control + 1);
    counts->current_interface += 2;

    d[MIDI_IN_ENDPOINT] = (uint8_t)(0x80 | counts->current_endpoint);
    counts->num_in_endpoints++;
    d[MIDI_OUT_ENDPOINT] = (uint8_t)(counts->current_endpoint + 1);
    counts->num_out_endpoints++;
    counts->current_endpoint += 2;

    const struct {
        size_t offset;
        const char *custom;
        const char *suffix;
    } names[] = {
        {MIDI_AUDIO_CONTROL_INTERFACE_STRING, custom_usb_midi_audio_control_interface_name,
         "Audio"},
        {MIDI_STREAMING_INTERFACE_STRING, custom_usb_midi_streaming_interface_name, "MIDI"},
        {MIDI_IN_JACK_STRING, custom_usb_midi_in_jack_name, "usb_midi.ports[0]"},
        {MIDI_OUT_JACK_STRING, custom_usb_midi_out_jack_name, "usb_midi.ports[0]"},
    };
    for (const auto &n : names) {
        usb_add_interface_name(*current_interface_string, n.custom, n.suffix);
        d[n.offset] = *current_interface_string;
        (*current_interface_string)++;
    }
    return sizeof(midi_descriptor_template);
}

void usb_midi_setup_ports() {
    usb_midi_set_ports_entry(usb_midi_is_enabled ? usb_midi_ports_tuple() : zy_const_empty_tuple);
}
