// The device core through the transport interface: standard requests and their refusals,
// endpoint halts, bus reset, detach and unlink, and the class functions (serial channel, HID,
// MIDI). The mass-storage transport has its own file.

#include "tests/unit/usb/usb_host.h"

namespace {

class UsbCore : public UsbHost {
  protected:
    UsbCore() { heap_size = 32768; }
};

TEST_F(UsbCore, StandardRequestsAndRefusals) {
    start();
    EXPECT_FALSE(usbd_mounted());
    // The first read of the device descriptor asks for 8 bytes (or 64) only.
    result_t r = control(0x80, 6, 0x0100, 0, 8);
    EXPECT_EQ(r.status, USBD_URB_OK);
    EXPECT_EQ(r.actual, 8u);
    EXPECT_EQ(control(0x80, 6, 0x0100, 0, 64).actual, 18u);
    configure();
    EXPECT_EQ(control(0x80, 8, 0, 0, 1).data, bytes_t{1});
    EXPECT_EQ(control(0x80, 0, 0, 0, 2).data, (bytes_t{0, 0}));
    EXPECT_EQ(control(0x81, 10, 0, ITF_MSC, 1).data, bytes_t{0});

    struct refused_t {
        uint8_t type, request;
        uint16_t value, index, length;
    };
    const refused_t refused[] = {
        {0x00, 9, 2, 0, 0},           // no configuration 2
        {0x80, 6, 0x0400, 0, 9},      // interface descriptors are not read alone
        {0x80, 6, 0x0300 | 40, 0, 4}, // no such string
        {0x00, 5, 200, 0, 0},         // address out of range
        {0x00, 3, 2, 0, 0},           // test mode
        {0x01, 11, 1, ITF_MSC, 0},    // no alternate settings
        {0x81, 10, 0, 9, 1},          // no interface 9
        {0x82, 0, 0, 0x8E, 2},        // no endpoint 14
        {0x40, 1, 0, 0, 0},           // vendor request
        {0x21, 0x20, 0, ITF_MSC, 0},  // a CDC request at the drive
        {0xA1, 0x21, 0, 1, 7},        // line coding at the CDC data interface
        {0x00, 0x55, 0, 0, 0},        // unknown standard request
    };
    for (const refused_t &c : refused) {
        EXPECT_EQ(control(c.type, c.request, c.value, c.index, c.length).status, USBD_URB_STALL)
            << "request " << (int)c.request << " value " << c.value;
    }
    // A data stage that does not match the setup packet is refused.
    usbd_urb_t *u = make(0x00, USBD_XFER_CONTROL, 3, nullptr);
    const uint8_t setup[8] = {0x21, 0x20, 0, 0, 0, 0, 7, 0}; // 7 bytes of line coding...
    memcpy(u->setup, setup, 8);
    usbd_submit(&transport, u); // ...but 3 sent
    EXPECT_EQ(u->status, USBD_URB_STALL);
    // A request block for an endpoint that does not exist, or of the wrong type.
    EXPECT_EQ(bulk_in(0x8C, 64)->status, USBD_URB_ERROR);
    EXPECT_EQ(bulk_in(EP_CDC_IN, 64, USBD_XFER_INTERRUPT)->status, USBD_URB_ERROR);
    EXPECT_TRUE(usbd_mounted()); // none of it upset the device
}

TEST_F(UsbCore, EndpointHaltAndClearHalt) {
    start();
    configure();
    usbd_urb_t *waiting = bulk_in(EP_CDC_IN, 64);
    EXPECT_FALSE(completed(waiting));
    EXPECT_EQ(control(0x02, 3, 0, EP_CDC_IN, 0).status, USBD_URB_OK); // SET_FEATURE halt
    EXPECT_EQ(waiting->status, USBD_URB_STALL);
    EXPECT_EQ(control(0x82, 0, 0, EP_CDC_IN, 2).data, (bytes_t{1, 0}));
    EXPECT_EQ(bulk_in(EP_CDC_IN, 64)->status, USBD_URB_STALL);
    EXPECT_EQ(control(0x02, 1, 0, EP_CDC_IN, 0).status, USBD_URB_OK); // CLEAR_FEATURE halt
    EXPECT_EQ(control(0x82, 0, 0, EP_CDC_IN, 2).data, (bytes_t{0, 0}));
    usbd_urb_t *again = bulk_in(EP_CDC_IN, 64);
    usbd_cdc_write(0, "hi", 2);
    usbd_cdc_write_flush(0);
    EXPECT_EQ(result_of(again).data, (bytes_t{'h', 'i'}));
}

TEST_F(UsbCore, ResetDetachAndUnlinkCancelWaitingBlocks) {
    start();
    configure();
    usbd_urb_t *a = bulk_in(EP_CDC_IN, 64);
    usbd_urb_t *b = bulk_in(EP_HID_IN, 64, USBD_XFER_INTERRUPT);
    EXPECT_TRUE(usbd_unlink(&transport, a->id));
    EXPECT_EQ(a->status, USBD_URB_CANCELLED);
    EXPECT_FALSE(usbd_unlink(&transport, a->id));
    usbd_bus_reset(&transport);
    EXPECT_EQ(b->status, USBD_URB_CANCELLED);
    EXPECT_FALSE(usbd_mounted());
    // After a reset the endpoints are gone until the host configures again.
    EXPECT_EQ(bulk_in(EP_CDC_IN, 64)->status, USBD_URB_ERROR);
    configure();
    usbd_urb_t *c = bulk_in(EP_CDC_IN, 64);
    usbd_suspend(&transport);
    EXPECT_FALSE(usb_connected());
    usbd_resume(&transport);
    EXPECT_TRUE(usb_connected());
    usbd_detach(&transport);
    EXPECT_EQ(c->status, USBD_URB_CANCELLED);
    EXPECT_FALSE(usbd_submit(&transport, make(0x80, USBD_XFER_CONTROL, 0, nullptr)));
    // A second host cannot attach while one is plugged in.
    usbd_transport_t other = {on_complete, this};
    EXPECT_TRUE(usbd_attach(&transport, USBD_SPEED_HIGH));
    EXPECT_FALSE(usbd_attach(&other, USBD_SPEED_HIGH));
}

// ---- the serial channel ----

struct cdc_events_t {
    int wanted = 0;
    int breaks = 0;
    uint16_t break_ms = 0;
    bool dtr = false;
};
cdc_events_t cdc_events;

const usbd_cdc_callbacks_t recording_cdc = {
    .wanted_char = [](uint8_t, char) { cdc_events.wanted++; },
    .line_state = [](uint8_t, bool dtr, bool) { cdc_events.dtr = dtr; },
    .line_coding = nullptr,
    .send_break =
        [](uint8_t, uint16_t ms) {
            cdc_events.breaks++;
            cdc_events.break_ms = ms;
        },
    .rx = nullptr,
};

TEST_F(UsbCore, SerialChannel) {
    start();
    configure();
    cdc_events = {};
    const usbd_cdc_callbacks_t *saved = usbd_cdc_callbacks;
    usbd_cdc_callbacks = &recording_cdc;

    bytes_t coding = {0xB0, 0x04, 0, 0, 0, 0, 8}; // 1200 baud, 8N1
    EXPECT_EQ(control(0x21, 0x20, 0, ITF_CDC, 7, coding).status, USBD_URB_OK);
    EXPECT_EQ(control(0xA1, 0x21, 0, ITF_CDC, 7).data, coding);
    EXPECT_EQ(usbd_cdc_get_line_coding(0).bit_rate, 1200u);
    EXPECT_FALSE(usbd_cdc_connected(0));
    EXPECT_EQ(control(0x21, 0x22, 3, ITF_CDC, 0).status, USBD_URB_OK);
    EXPECT_TRUE(cdc_events.dtr);
    EXPECT_TRUE(usbd_cdc_connected(0));
    EXPECT_EQ(control(0x21, 0x23, 250, ITF_CDC, 0).status, USBD_URB_OK);
    EXPECT_EQ(cdc_events.breaks, 1);
    EXPECT_EQ(cdc_events.break_ms, 250);

    // Received bytes wait in the ring; the wanted character is reported as it arrives.
    usbd_urb_t *out = bulk_out(EP_CDC_OUT, {'a', 3, 'b'});
    EXPECT_EQ(out->status, USBD_URB_OK);
    EXPECT_EQ(cdc_events.wanted, 1);
    uint8_t got[8];
    EXPECT_EQ(usbd_cdc_read(0, got, sizeof(got)), 3u);
    EXPECT_EQ(got[2], 'b');

    // A full ring holds the host back until the device reads.
    bytes_t big(USBD_CDC_BUFFER_SIZE + 100, 'x');
    usbd_urb_t *held = bulk_out(EP_CDC_OUT, big);
    EXPECT_FALSE(completed(held));
    EXPECT_EQ(usbd_cdc_available(0), USBD_CDC_BUFFER_SIZE);
    uint8_t sink[200];
    EXPECT_EQ(usbd_cdc_read(0, sink, sizeof(sink)), sizeof(sink));
    EXPECT_EQ(held->status, USBD_URB_OK);
    EXPECT_EQ(usbd_cdc_available(0), USBD_CDC_BUFFER_SIZE - 100);
    usbd_cdc_read_flush(0);

    // Transmission: what fits in the ring, sent as the host asks for it.
    EXPECT_EQ(usbd_cdc_write_available(0), USBD_CDC_BUFFER_SIZE);
    usbd_cdc_write(0, "hello", 5);
    usbd_urb_t *in = bulk_in(EP_CDC_IN, 3);
    EXPECT_EQ(result_of(in).data, (bytes_t{'h', 'e', 'l'}));
    EXPECT_EQ(result_of(bulk_in(EP_CDC_IN, 512)).data, (bytes_t{'l', 'o'}));
    // The notification endpoint stays quiet.
    EXPECT_FALSE(completed(bulk_in(EP_CDC_NOTIFY, 16, USBD_XFER_INTERRUPT)));
    usbd_cdc_callbacks = saved;
}

// Ctrl-C and BREAK on the console channel interrupt the program, when an interrupt character
// is set; Ctrl-C also discards what waits unread.
TEST_F(UsbCore, ConsoleInterrupts) {
    start();
    configure();
    zy_hal_set_interrupt_char(3);
    bulk_out(EP_CDC_OUT, {'x', 'y', 3, 'z'});
    EXPECT_TRUE(zy_hal_is_interrupted());
    EXPECT_EQ(usbd_cdc_available(0), 0u);
    ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
    control(0x21, 0x23, 100, ITF_CDC, 0); // BREAK of 100 ms
    EXPECT_TRUE(zy_hal_is_interrupted());
    ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
    control(0x21, 0x23, 0, ITF_CDC, 0); // no duration: nothing
    EXPECT_FALSE(zy_hal_is_interrupted());
    zy_hal_set_interrupt_char(-1);
    bulk_out(EP_CDC_OUT, {3});
    control(0x21, 0x23, 100, ITF_CDC, 0);
    EXPECT_FALSE(zy_hal_is_interrupted());
    EXPECT_EQ(usbd_cdc_available(0), 1u); // an ordinary byte now
}

// ---- HID ----

TEST_F(UsbCore, HidRequestsAndReports) {
    start();
    usb_setup_with_vm(); // the report buffers
    configure();
    // The report descriptor, by the interface's GET_DESCRIPTOR.
    result_t r = control(0x81, 6, 0x2200, ITF_HID, 200);
    ASSERT_EQ(r.actual, 156u);
    EXPECT_EQ(r.data[7], 0x01); // the keyboard's report ID comes first
    EXPECT_EQ(control(0x81, 6, 0x2100, ITF_HID, 9).data[1], 0x21);
    // Without a boot device the protocol requests are refused.
    EXPECT_EQ(control(0x21, 0x0B, 0, ITF_HID, 0).status, USBD_URB_STALL);
    EXPECT_EQ(control(0x21, 0x0A, 0x0400, ITF_HID, 0).status, USBD_URB_OK);
    EXPECT_EQ(control(0xA1, 0x02, 0, ITF_HID, 1).data, bytes_t{4});

    // An LED report by SET_REPORT reaches the keyboard once; a wrong length does not.
    usb_hid_device_obj_t *keyboard = &hid_devices[0];
    EXPECT_EQ(control(0x21, 0x09, 0x0201, ITF_HID, 2, {1, 0x05}).status, USBD_URB_OK);
    EXPECT_EQ(zy_test_print(shared_module_usb_hid_device_get_last_received_report(keyboard, 0)),
              "b'\\x05'");
    EXPECT_EQ(shared_module_usb_hid_device_get_last_received_report(keyboard, 0), zy_const_none);
    control(0x21, 0x09, 0x0201, ITF_HID, 3, {1, 0x05, 0x06});
    EXPECT_EQ(shared_module_usb_hid_device_get_last_received_report(keyboard, 0), zy_const_none);
    // And on the interrupt OUT endpoint, ID first.
    EXPECT_EQ(bulk_out(EP_HID_OUT, {1, 0x02}, USBD_XFER_INTERRUPT)->status, USBD_URB_OK);
    EXPECT_EQ(zy_test_print(shared_module_usb_hid_device_get_last_received_report(keyboard, 0)),
              "b'\\x02'");

    // An input report goes out with its ID; GET_REPORT returns the last one sent.
    usbd_urb_t *in = bulk_in(EP_HID_IN, 64, USBD_XFER_INTERRUPT);
    const uint8_t keys[8] = {0, 0, 4, 0, 0, 0, 0, 0};
    shared_module_usb_hid_device_send_report(keyboard, keys, 8, 0);
    EXPECT_EQ(result_of(in).data, (bytes_t{1, 0, 0, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(control(0xA1, 0x01, 0x0101, ITF_HID, 8).data, (bytes_t{0, 0, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(control(0xA1, 0x01, 0x0109, ITF_HID, 8).status, USBD_URB_STALL); // no ID 9
    // A report of the wrong length is refused before anything is sent.
    zy_obj_t exc =
        zy_test_catch([&] { shared_module_usb_hid_device_send_report(keyboard, keys, 7, 0); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_ValueError)) << zy_test_exc(exc);
}

TEST_F(UsbCore, HidBootProtocol) {
    usb_set_defaults();
    const usb_hid_device_obj_t *devices[] = {&usb_hid_device_keyboard_obj,
                                             &usb_hid_device_mouse_obj};
    shared_module_usb_hid_enable(2, devices, 1);
    shared_module_usb_cdc_enable(false, false);
    common_hal_storage_unsafe_disable_usb_drive();
    shared_module_usb_midi_set_enabled(false);
    usb_init();
    ASSERT_TRUE(usbd_attach(&transport, USBD_SPEED_HIGH));
    usb_setup_with_vm();
    configure();
    EXPECT_EQ(control(0xA1, 0x03, 0, 0, 1).data, bytes_t{1});
    EXPECT_EQ(control(0x21, 0x0B, 0, 0, 0).status, USBD_URB_OK); // boot protocol
    EXPECT_EQ(shared_module_usb_hid_get_boot_device(), 1);
    // The mouse says nothing; the keyboard's report goes out without its ID.
    usbd_urb_t *in = bulk_in(0x81, 64, USBD_XFER_INTERRUPT);
    const uint8_t move[4] = {0, 5, 5, 0};
    shared_module_usb_hid_device_send_report(&hid_devices[1], move, 4, 0);
    EXPECT_FALSE(completed(in));
    const uint8_t keys[8] = {0, 0, 4, 0, 0, 0, 0, 0};
    shared_module_usb_hid_device_send_report(&hid_devices[0], keys, 8, 0);
    EXPECT_EQ(result_of(in).data, bytes_t(keys, keys + 8));
    // A bus reset returns to the report protocol.
    usbd_bus_reset(&transport);
    EXPECT_EQ(shared_module_usb_hid_get_boot_device(), 0);
}

// ---- MIDI ----

TEST_F(UsbCore, MidiEventPackets) {
    start();
    configure();
    // Note on (cable 0), a packet of cable 1 (ignored), a two-byte program change.
    bulk_out(EP_MIDI_OUT, {0x09, 0x90, 0x3C, 0x64, 0x19, 0x90, 0x40, 0x40, 0x0C, 0xC0, 0x05, 0x00});
    uint8_t got[16];
    ASSERT_EQ(usbd_midi_stream_read(got, sizeof(got)), 5u);
    EXPECT_EQ(bytes_t(got, got + 5), (bytes_t{0x90, 0x3C, 0x64, 0xC0, 0x05}));
    EXPECT_EQ(usbd_midi_stream_read(got, sizeof(got)), 0u);

    // Sending: messages packed by code index, running status, system exclusive, real time.
    const uint8_t out[] = {0x80, 0x3C, 0x00, 0x3E, 0x00, 0xF8, 0xF0, 0x7E, 0x01, 0x02, 0xF7};
    EXPECT_EQ(usbd_midi_stream_write(out, sizeof(out)), sizeof(out));
    usbd_urb_t *in = bulk_in(EP_MIDI_IN, 64);
    EXPECT_EQ(result_of(in).data,
              (bytes_t{0x08, 0x80, 0x3C, 0x00, 0x08, 0x80, 0x3E, 0x00, 0x0F, 0xF8,
                       0x00, 0x00, 0x04, 0xF0, 0x7E, 0x01, 0x06, 0x02, 0xF7, 0x00}));
}

} // namespace
