// A test transport that plays the USB host: it submits request blocks to the device core and
// records their completions. The board's USB device is started with the default functions
// (or those a test chooses) before each test.
#pragma once

#include <cstring>
#include <vector>

#include "lib/usb/usbd.h"
#include "shared-module/usb_cdc/__init__.h"
#include "shared-module/usb_hid/__init__.h"
#include "shared-module/usb_midi/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "supervisor/shared/usb/usb.h"
#include "tests/unit/zytest.h"

using bytes_t = std::vector<uint8_t>;

struct result_t {
    usbd_urb_status_t status;
    bytes_t data; // IN: what the device sent
    uint32_t actual;
};

class UsbHost : public ZyTest {
  protected:
    usbd_transport_t transport = {on_complete, this};
    std::vector<usbd_urb_t *> done;
    uint32_t next_id = 1;

    static void on_complete(usbd_transport_t *t, usbd_urb_t *urb) {
        static_cast<UsbHost *>(t->context)->done.push_back(urb);
    }

    void SetUp() override {
        ZyTest::SetUp();
        usb_forget_port_heap(); // the port heap is new
    }

    // Chooses the functions, then starts the device and plugs the host in.
    void start(bool console = true, bool data = false, bool msc = true, bool hid = true,
               bool midi = true) {
        usb_set_defaults();
        shared_module_usb_cdc_enable(console, data);
        if (!msc) {
            common_hal_storage_unsafe_disable_usb_drive();
        }
        if (!hid) {
            shared_module_usb_hid_enable(0, nullptr, 0);
        }
        shared_module_usb_midi_set_enabled(midi);
        usb_init();
        ASSERT_TRUE(usbd_attach(&transport, USBD_SPEED_HIGH));
    }

    void TearDown() override {
        usbd_detach(&transport);
        for (usbd_urb_t *u : owned) {
            delete[] u->buffer;
            delete u;
        }
        ZyTest::TearDown();
    }

    std::vector<usbd_urb_t *> owned;

    usbd_urb_t *make(uint8_t ep, usbd_xfer_type_t type, uint32_t length, const uint8_t *data) {
        auto *u = new usbd_urb_t{};
        u->id = next_id++;
        u->endpoint = ep;
        u->type = type;
        u->buffer = new uint8_t[length + 1];
        u->length = length;
        if (data != nullptr) {
            memcpy(u->buffer, data, length);
        }
        owned.push_back(u);
        return u;
    }

    bool completed(usbd_urb_t *u) const {
        for (usbd_urb_t *d : done) {
            if (d == u) {
                return true;
            }
        }
        return false;
    }

    static result_t result_of(usbd_urb_t *u) {
        return {u->status, bytes_t(u->buffer, u->buffer + u->actual), u->actual};
    }

    // A whole control transfer; OUT data comes from `out`, IN data room is wLength.
    result_t control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                     const bytes_t &out = {}) {
        bool in = (type & 0x80) != 0;
        uint32_t room = in ? length : (uint32_t)out.size();
        usbd_urb_t *u = make(in ? 0x80 : 0x00, USBD_XFER_CONTROL, room, out.data());
        const uint8_t setup[8] = {type,
                                  request,
                                  (uint8_t)value,
                                  (uint8_t)(value >> 8),
                                  (uint8_t)index,
                                  (uint8_t)(index >> 8),
                                  (uint8_t)length,
                                  (uint8_t)(length >> 8)};
        memcpy(u->setup, setup, 8);
        EXPECT_TRUE(usbd_submit(&transport, u));
        EXPECT_TRUE(completed(u)) << "control transfers complete at once";
        return result_of(u);
    }

    bool halted(uint8_t ep) {
        result_t r = control(0x82, 0, 0, ep, 2);
        return r.status == USBD_URB_OK && r.data.size() == 2 && r.data[0] == 1;
    }

    void configure() {
        ASSERT_EQ(control(0x00, 5, 7, 0, 0).status, USBD_URB_OK);
        ASSERT_EQ(control(0x00, 9, 1, 0, 0).status, USBD_URB_OK);
        ASSERT_TRUE(usbd_mounted());
    }

    usbd_urb_t *bulk_out(uint8_t ep, const bytes_t &data, usbd_xfer_type_t type = USBD_XFER_BULK) {
        usbd_urb_t *u = make(ep, type, (uint32_t)data.size(), data.data());
        EXPECT_TRUE(usbd_submit(&transport, u));
        return u;
    }

    usbd_urb_t *bulk_in(uint8_t ep, uint32_t length, usbd_xfer_type_t type = USBD_XFER_BULK) {
        usbd_urb_t *u = make(ep, type, length, nullptr);
        EXPECT_TRUE(usbd_submit(&transport, u));
        return u;
    }
};

// Endpoints and interfaces of the default functions (console, drive, HID, MIDI).
enum : uint8_t {
    EP_CDC_NOTIFY = 0x81,
    EP_CDC_IN = 0x82,
    EP_CDC_OUT = 0x03,
    EP_MSC_IN = 0x84,
    EP_MSC_OUT = 0x05,
    EP_HID_IN = 0x86,
    EP_HID_OUT = 0x07,
    EP_MIDI_IN = 0x88,
    EP_MIDI_OUT = 0x09,
    ITF_CDC = 0,
    ITF_MSC = 2,
    ITF_HID = 3,
};
