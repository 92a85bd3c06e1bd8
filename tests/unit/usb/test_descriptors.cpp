// The device, configuration and string descriptors the host reads, for the combinations of
// functions boot.py can choose. The expected bytes are written out by hand from the layout of
// each function's contribution, not computed.

#include <string>

#include "tests/unit/usb/usb_host.h"

namespace {

bytes_t hex(const char *text) {
    bytes_t out;
    for (const char *p = text; *p != '\0';) {
        if (*p == ' ' || *p == '\n') {
            p++;
            continue;
        }
        out.push_back((uint8_t)std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return out;
}

bytes_t string_descriptor(const std::string &text) {
    bytes_t d = {(uint8_t)(2 + 2 * text.size()), 0x03};
    for (char c : text) {
        d.push_back((uint8_t)c);
        d.push_back(0);
    }
    return d;
}

const char console_cdc[] = "08 0B 00 02 02 02 00 00"
                           "09 04 00 00 01 02 02 00 04"
                           "05 24 00 10 01"
                           "05 24 01 01 01"
                           "04 24 02 02"
                           "05 24 06 00 01"
                           "07 05 81 03 40 00 10"
                           "09 04 01 00 02 0A 00 00 05"
                           "07 05 03 02 00 02 00"
                           "07 05 82 02 00 02 00";

class UsbDescriptors : public UsbHost {
  protected:
    UsbDescriptors() { heap_size = 32768; }

    result_t get(uint8_t type, uint8_t index, uint16_t length = 1024) {
        return control(0x80, 6, (uint16_t)(type << 8 | index), type == 3 ? 0x0409 : 0, length);
    }
    bytes_t configuration() { return get(2, 0).data; }
};

TEST_F(UsbDescriptors, DefaultFunctions) {
    start();
    EXPECT_EQ(get(1, 0).data, hex("12 01 00 02 00 00 00 40 56 04 90 B6 00 01 01 02 03 01"));
    std::string want = std::string("09 02 DA 00 06 01 00 A0 32") + console_cdc +
                       // Mass storage: interface 2, endpoints 4 and 5, string 6.
                       "09 04 02 00 02 08 06 50 06"
                       "07 05 84 02 00 02 00"
                       "07 05 05 02 00 02 00"
                       // HID: interface 3, report descriptors 67 + 64 + 25 bytes.
                       "09 04 03 00 02 03 00 00 07"
                       "09 21 11 01 00 01 22 9C 00"
                       "07 05 86 03 40 00 08"
                       "07 05 07 03 40 00 08"
                       // MIDI: interfaces 4 and 5, endpoints 8 and 9, strings 8 to 11.
                       "09 04 04 00 00 01 01 00 08"
                       "09 24 01 00 01 09 00 01 05"
                       "09 04 05 00 02 01 03 00 09"
                       "07 24 01 00 01 25 00"
                       "06 24 02 01 01 0A"
                       "06 24 02 02 02 00"
                       "09 24 03 01 03 01 02 01 0B"
                       "09 24 03 02 04 01 01 01 00"
                       "07 05 09 02 00 02 00"
                       "05 25 01 01 01"
                       "07 05 88 02 00 02 00"
                       "05 25 01 01 03";
    EXPECT_EQ(configuration(), hex(want.c_str()));
    // The host reads the header first, then as much as it names.
    EXPECT_EQ(get(2, 0, 9).data, hex("09 02 DA 00 06 01 00 A0 32"));

    EXPECT_EQ(get(3, 0).data, hex("04 03 09 04"));
    const char *names[] = {"Analog Devices",
                           "APARD32690",
                           nullptr,
                           "Zarnic CDC control",
                           "Zarnic CDC data",
                           "Zarnic Mass Storage",
                           "Zarnic HID",
                           "Zarnic Audio",
                           "Zarnic MIDI",
                           "Zarnic usb_midi.ports[0]",
                           "Zarnic usb_midi.ports[0]"};
    for (uint8_t i = 1; i <= 11; i++) {
        if (names[i - 1] != nullptr) {
            EXPECT_EQ(get(3, i).data, string_descriptor(names[i - 1])) << "string " << (int)i;
        }
    }
    // The serial number: the unique id as 24 uppercase hexadecimal digits.
    bytes_t serial = get(3, 3).data;
    ASSERT_EQ(serial.size(), 2u + 48u);
    for (size_t i = 2; i < serial.size(); i += 2) {
        char c = (char)serial[i];
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
        EXPECT_EQ(serial[i + 1], 0);
    }
    EXPECT_EQ(get(3, 12).status, USBD_URB_STALL);
}

TEST_F(UsbDescriptors, DataChannelAlone) {
    start(false, true, false, false, false);
    std::string want = std::string("09 02 4B 00 02 01 00 A0 32") + console_cdc;
    EXPECT_EQ(configuration(), hex(want.c_str()));
    EXPECT_EQ(get(3, 4).data, string_descriptor("Zarnic CDC2 control"));
    EXPECT_EQ(get(3, 5).data, string_descriptor("Zarnic CDC2 data"));
}

TEST_F(UsbDescriptors, BothChannelsAndTheDrive) {
    start(true, true, true, false, false);
    std::string want = std::string("09 02 A4 00 05 01 00 A0 32") + console_cdc +
                       "08 0B 02 02 02 02 00 00"
                       "09 04 02 00 01 02 02 00 06"
                       "05 24 00 10 01"
                       "05 24 01 01 03"
                       "04 24 02 02"
                       "05 24 06 02 03"
                       "07 05 84 03 40 00 10"
                       "09 04 03 00 02 0A 00 00 07"
                       "07 05 06 02 00 02 00"
                       "07 05 85 02 00 02 00"
                       "09 04 04 00 02 08 06 50 08"
                       "07 05 87 02 00 02 00"
                       "07 05 08 02 00 02 00";
    EXPECT_EQ(configuration(), hex(want.c_str()));
}

TEST_F(UsbDescriptors, BootKeyboardOnInterfaceZero) {
    usb_set_defaults();
    const usb_hid_device_obj_t *keyboard[] = {&usb_hid_device_keyboard_obj};
    shared_module_usb_hid_enable(1, keyboard, 1);
    shared_module_usb_cdc_enable(false, false);
    common_hal_storage_unsafe_disable_usb_drive();
    shared_module_usb_midi_set_enabled(false);
    usb_init();
    ASSERT_TRUE(usbd_attach(&transport, USBD_SPEED_HIGH));
    EXPECT_EQ(configuration(), hex("09 02 29 00 01 01 00 A0 32"
                                   "09 04 00 00 02 03 01 01 04"
                                   "09 21 11 01 00 01 22 43 00"
                                   "07 05 81 03 40 00 08"
                                   "07 05 02 03 40 00 08"));
}

TEST_F(UsbDescriptors, CustomNamesAreUsedWithoutThePrefix) {
    std::string name(126, 'n');
    zy_obj_t arg = zy_obj_new_bytes(reinterpret_cast<const uint8_t *>(name.data()), name.size());
    usb_set_interface_name_arg(arg, ZY_QSTR_interface_name, &custom_usb_hid_interface_name);
    start();
    EXPECT_EQ(get(3, 7).data, string_descriptor(name));
    port_free(custom_usb_hid_interface_name);
    custom_usb_hid_interface_name = nullptr;
}

TEST_F(UsbDescriptors, QualifierAndOtherSpeed) {
    start();
    EXPECT_EQ(get(6, 0).data, hex("0A 06 00 02 00 00 00 40 01 00"));
    bytes_t other = get(7, 0).data;
    bytes_t cfg = configuration();
    ASSERT_EQ(other.size(), cfg.size());
    EXPECT_EQ(other[1], 7);
    // The drive's bulk endpoints (at 9 + 66 + 9 and + 7) have 64-byte packets at full speed.
    EXPECT_EQ(other[9 + 66 + 9 + 4], 64);
    EXPECT_EQ(other[9 + 66 + 9 + 5], 0);
    EXPECT_EQ(other[9 + 66 + 16 + 4], 64);
}

} // namespace
