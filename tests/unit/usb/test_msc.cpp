// The Bulk-Only Transport and its SCSI commands over a small in-memory drive: the normal
// commands, the cases where host and device disagree about the data stage, invalid command
// blocks and the reset recovery, and that no block reaches the drive unless a valid WRITE(10)
// asked for it and the host sent all of its data.

#include "tests/unit/usb/usb_host.h"

namespace {

constexpr uint32_t BLOCKS = 64;

struct fake_drive_t {
    uint8_t data[BLOCKS * 512];
    uint32_t writes;    // blocks written
    uint32_t completes; // write10_complete calls
    bool writable = true;
    uint8_t key, asc, ascq;
};
fake_drive_t drive;

const usbd_msc_callbacks_t fake_callbacks = {
    .get_maxlun = [] { return (uint8_t)1; },
    .inquiry =
        [](uint8_t, uint8_t v[8], uint8_t p[16], uint8_t r[4]) {
            memcpy(v, "Vendor  ", 8);
            memcpy(p, "Product         ", 16);
            memcpy(r, "1.0 ", 4);
        },
    .test_unit_ready = [](uint8_t) { return true; },
    .capacity =
        [](uint8_t, uint32_t *count, uint16_t *size) {
            *count = BLOCKS;
            *size = 512;
        },
    .read10 = [](uint8_t, uint32_t lba, uint32_t, void *buf, uint32_t size) -> int32_t {
        if (lba + size / 512 > BLOCKS) {
            return -1;
        }
        memcpy(buf, drive.data + lba * 512, size / 512 * 512);
        return (int32_t)(size / 512 * 512);
    },
    .write10 = [](uint8_t, uint32_t lba, uint32_t, const uint8_t *buf, uint32_t size) -> int32_t {
        EXPECT_LE(lba + size / 512, BLOCKS);
        memcpy(drive.data + lba * 512, buf, size / 512 * 512);
        drive.writes += size / 512;
        return (int32_t)(size / 512 * 512);
    },
    .write10_complete = [](uint8_t) { drive.completes++; },
    .is_writable = [](uint8_t) { return drive.writable; },
    .start_stop = [](uint8_t, uint8_t, bool, bool) { return true; },
    .prevent_allow =
        [](uint8_t, uint8_t, uint8_t) {
            drive.key = 5;
            drive.asc = 0x20;
            return false;
        },
    .scsi = [](uint8_t, const uint8_t *, void *, uint16_t) -> int32_t {
        drive.key = 5;
        drive.asc = 0x20;
        drive.ascq = 0;
        return -1;
    },
    .set_sense =
        [](uint8_t, uint8_t k, uint8_t a, uint8_t q) {
            drive.key = k;
            drive.asc = a;
            drive.ascq = q;
        },
    .get_sense =
        [](uint8_t, uint8_t *k, uint8_t *a, uint8_t *q) {
            *k = drive.key;
            *a = drive.asc;
            *q = drive.ascq;
        },
};

struct csw_t {
    usbd_urb_status_t urb;
    uint32_t tag;
    uint32_t residue;
    uint8_t status;
};

class UsbMsc : public UsbHost {
  protected:
    const usbd_msc_callbacks_t *saved = nullptr;
    uint32_t tag = 100;

    UsbMsc() { heap_size = 32768; }

    void SetUp() override {
        UsbHost::SetUp();
        start();
        configure();
        saved = usbd_msc_callbacks;
        usbd_msc_callbacks = &fake_callbacks;
        drive = fake_drive_t{};
        drive.writable = true;
        for (uint32_t i = 0; i < sizeof(drive.data); i++) {
            drive.data[i] = (uint8_t)(i * 7);
        }
    }
    void TearDown() override {
        usbd_msc_callbacks = saved;
        UsbHost::TearDown();
    }

    bytes_t cbw(uint32_t dtl, bool in, const bytes_t &cb, uint8_t lun = 0) {
        bytes_t b(31, 0);
        b[0] = 'U';
        b[1] = 'S';
        b[2] = 'B';
        b[3] = 'C';
        tag++;
        for (int i = 0; i < 4; i++) {
            b[4 + i] = (uint8_t)(tag >> (8 * i));
            b[8 + i] = (uint8_t)(dtl >> (8 * i));
        }
        b[12] = in ? 0x80 : 0x00;
        b[13] = lun;
        b[14] = (uint8_t)cb.size();
        memcpy(b.data() + 15, cb.data(), cb.size());
        return b;
    }

    csw_t read_csw() {
        usbd_urb_t *u = bulk_in(EP_MSC_IN, 13);
        if (u->status == USBD_URB_STALL) {
            // The host's way: clear the halt, then ask again.
            control(0x02, 1, 0, EP_MSC_IN, 0);
            u = bulk_in(EP_MSC_IN, 13);
        }
        csw_t c = {u->status, 0, 0, 0xFF};
        if (u->actual == 13 && memcmp(u->buffer, "USBS", 4) == 0) {
            memcpy(&c.tag, u->buffer + 4, 4);
            memcpy(&c.residue, u->buffer + 8, 4);
            c.status = u->buffer[12];
        }
        return c;
    }

    // A command with an IN data stage of `dtl` bytes (0: none).
    bytes_t command_in(const bytes_t &cb, uint32_t dtl, csw_t *csw,
                       usbd_urb_status_t *data_status = nullptr) {
        EXPECT_EQ(bulk_out(EP_MSC_OUT, cbw(dtl, true, cb))->status, USBD_URB_OK);
        bytes_t got;
        if (dtl > 0) {
            usbd_urb_t *d = bulk_in(EP_MSC_IN, dtl);
            got = result_of(d).data;
            if (data_status != nullptr) {
                *data_status = d->status;
            }
            if (d->status == USBD_URB_STALL) {
                control(0x02, 1, 0, EP_MSC_IN, 0);
            }
        }
        *csw = read_csw();
        EXPECT_EQ(csw->tag, tag);
        return got;
    }

    csw_t command_out(const bytes_t &cb, const bytes_t &data,
                      usbd_urb_status_t *data_status = nullptr) {
        EXPECT_EQ(bulk_out(EP_MSC_OUT, cbw((uint32_t)data.size(), false, cb))->status, USBD_URB_OK);
        if (!data.empty()) {
            usbd_urb_t *d = bulk_out(EP_MSC_OUT, data);
            if (data_status != nullptr) {
                *data_status = d->status;
            }
            if (d->status == USBD_URB_STALL) {
                control(0x02, 1, 0, EP_MSC_OUT, 0);
            }
        }
        return read_csw();
    }

    static bytes_t rw10(uint8_t op, uint32_t lba, uint16_t count) {
        return {op,           0, (uint8_t)(lba >> 24),  (uint8_t)(lba >> 16), (uint8_t)(lba >> 8),
                (uint8_t)lba, 0, (uint8_t)(count >> 8), (uint8_t)count,       0};
    }
};

TEST_F(UsbMsc, GetMaxLunAndIdentity) {
    EXPECT_EQ(control(0xA1, 0xFE, 0, ITF_MSC, 1).data, bytes_t{0});
    csw_t csw;
    bytes_t inq = command_in({0x12, 0, 0, 0, 36, 0}, 36, &csw);
    ASSERT_EQ(inq.size(), 36u);
    EXPECT_EQ(csw.status, 0);
    EXPECT_EQ(inq[1], 0x80); // removable
    EXPECT_EQ(std::string(inq.begin() + 8, inq.begin() + 16), "Vendor  ");
    bytes_t cap = command_in({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, &csw);
    EXPECT_EQ(cap, (bytes_t{0, 0, 0, BLOCKS - 1, 0, 0, 2, 0}));
    drive.writable = false;
    EXPECT_EQ(command_in({0x1A, 0, 0x3F, 0, 192, 0}, 192, &csw), (bytes_t{3, 0, 0x80, 0}));
    EXPECT_EQ(csw.residue, 188u);
    EXPECT_EQ(csw.status, 0);
}

TEST_F(UsbMsc, ReadAndWriteBlocks) {
    csw_t csw;
    bytes_t got = command_in(rw10(0x28, 3, 2), 1024, &csw);
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(bytes_t(drive.data + 3 * 512, drive.data + 5 * 512), got);
    EXPECT_EQ(csw.status, 0);
    EXPECT_EQ(csw.residue, 0u);

    // The data may come in pieces that split blocks.
    EXPECT_EQ(bulk_out(EP_MSC_OUT, cbw(1536, false, rw10(0x2A, 10, 3)))->status, USBD_URB_OK);
    bytes_t data(1536);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = (uint8_t)(i ^ 0x5A);
    }
    for (size_t at = 0; at < data.size(); at += 700) {
        size_t n = std::min<size_t>(700, data.size() - at);
        EXPECT_EQ(bulk_out(EP_MSC_OUT, bytes_t(data.begin() + at, data.begin() + at + n))->status,
                  USBD_URB_OK);
    }
    csw = read_csw();
    EXPECT_EQ(csw.status, 0);
    EXPECT_EQ(drive.writes, 3u);
    EXPECT_EQ(drive.completes, 1u);
    EXPECT_EQ(bytes_t(drive.data + 10 * 512, drive.data + 13 * 512), data);
}

TEST_F(UsbMsc, FailedCommandsSetTheSense) {
    csw_t csw;
    struct case_t {
        bytes_t cb;
        uint32_t dtl;
        bool in;
        uint8_t key, asc;
    };
    const case_t cases[] = {
        {rw10(0x28, BLOCKS - 1, 2), 1024, true, 5, 0x21},      // past the last block
        {{0x4A, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true, 5, 0x20}, // unknown command
        {{0x1E, 0, 0, 0, 1, 0}, 0, false, 5, 0x20},            // prevent medium removal
        {{0x12, 1, 0x80, 0, 36, 0}, 36, true, 5, 0x24},        // vital product data
    };
    for (const case_t &c : cases) {
        drive.key = drive.asc = 0;
        if (c.in) {
            usbd_urb_status_t st;
            command_in(c.cb, c.dtl, &csw, &st);
            EXPECT_EQ(st, USBD_URB_STALL);
        } else {
            csw = command_out(c.cb, {});
        }
        EXPECT_EQ(csw.status, 1) << (int)c.cb[0];
        EXPECT_EQ(csw.residue, c.dtl);
        bytes_t sense = command_in({0x03, 0, 0, 0, 18, 0}, 18, &csw);
        ASSERT_EQ(sense.size(), 18u);
        EXPECT_EQ(sense[0], 0x70);
        EXPECT_EQ(sense[2], c.key);
        EXPECT_EQ(sense[12], c.asc) << (int)c.cb[0];
    }
    // A write-protected medium takes no data.
    drive.writable = false;
    usbd_urb_status_t st;
    csw = command_out(rw10(0x2A, 0, 1), bytes_t(512, 1), &st);
    EXPECT_EQ(st, USBD_URB_STALL);
    EXPECT_EQ(csw.status, 1);
    EXPECT_EQ(drive.key, 7);
    EXPECT_EQ(drive.writes, 0u);
}

// The thirteen cases of host and device expectations (Hn/Hi/Ho against Dn/Di/Do).
TEST_F(UsbMsc, HostAndDeviceDisagree) {
    csw_t csw;
    usbd_urb_status_t st;
    const bytes_t tur = {0, 0, 0, 0, 0, 0};
    const bytes_t inquiry36 = {0x12, 0, 0, 0, 36, 0};

    // 1: Hn = Dn.
    csw = command_out(tur, {});
    EXPECT_EQ(csw.status, 0);
    // 2: Hn < Di; 3: Hn < Do.
    EXPECT_EQ(command_out(inquiry36, {}).status, 2);
    EXPECT_EQ(command_out(rw10(0x2A, 0, 1), {}).status, 2);
    // 4: Hi > Dn: the IN endpoint halts, the residue is all of it.
    command_in(tur, 64, &csw, &st);
    EXPECT_EQ(st, USBD_URB_STALL);
    EXPECT_EQ(csw.status, 0);
    EXPECT_EQ(csw.residue, 64u);
    // 5: Hi > Di: a short transfer, the rest as residue.
    bytes_t got = command_in(inquiry36, 100, &csw, &st);
    EXPECT_EQ(got.size(), 36u);
    EXPECT_EQ(st, USBD_URB_OK);
    EXPECT_EQ(csw.residue, 64u);
    EXPECT_EQ(csw.status, 0);
    // ...and data ending on a packet boundary cannot be short: the endpoint halts after it.
    got = command_in(rw10(0x28, 0, 1), 2048, &csw, &st);
    EXPECT_EQ(got.size(), 512u);
    EXPECT_EQ(st, USBD_URB_STALL);
    EXPECT_EQ(csw.residue, 1536u);
    // 7: Hi < Di: the host gets what it asked for, and a phase error.
    got = command_in(rw10(0x28, 0, 2), 512, &csw, &st);
    EXPECT_EQ(got.size(), 512u);
    EXPECT_EQ(csw.status, 2);
    // 8: Hi <> Do.
    command_in(rw10(0x2A, 0, 1), 512, &csw, &st);
    EXPECT_EQ(st, USBD_URB_STALL);
    EXPECT_EQ(csw.status, 2);
    // 9: Ho > Dn; 10: Ho <> Di.
    csw = command_out(tur, bytes_t(31, 0), &st);
    EXPECT_EQ(st, USBD_URB_STALL);
    EXPECT_EQ(csw.status, 0);
    EXPECT_EQ(csw.residue, 31u);
    csw = command_out(inquiry36, bytes_t(36, 0), &st);
    EXPECT_EQ(st, USBD_URB_STALL);
    EXPECT_EQ(csw.status, 2);
    EXPECT_EQ(drive.writes, 0u);
    // 11: Ho > Do: the blocks the command names are written, the rest refused.
    csw = command_out(rw10(0x2A, 5, 1), bytes_t(1024, 0xEE), &st);
    EXPECT_EQ(st, USBD_URB_STALL);
    EXPECT_EQ(csw.status, 0);
    EXPECT_EQ(csw.residue, 512u);
    EXPECT_EQ(drive.writes, 1u);
    // 13: Ho < Do: nothing is written.
    csw = command_out(rw10(0x2A, 6, 2), bytes_t(512, 0xDD), &st);
    EXPECT_EQ(st, USBD_URB_STALL);
    EXPECT_EQ(csw.status, 2);
    EXPECT_EQ(drive.writes, 1u);
    EXPECT_NE(drive.data[6 * 512], 0xDD);
}

TEST_F(UsbMsc, InvalidCommandBlocksNeedResetRecovery) {
    const bytes_t bad[] = {
        bytes_t(31, 0),                       // no signature
        bytes_t(30, 'U'),                     // short
        cbw(0, false, {0, 0, 0, 0, 0, 0}, 1), // no LUN 1
        [this] {                              // command length 0
            bytes_t b = cbw(0, false, {0});
            b[14] = 0;
            return b;
        }(),
    };
    for (const bytes_t &b : bad) {
        bulk_out(EP_MSC_OUT, b);
        EXPECT_TRUE(halted(EP_MSC_IN));
        EXPECT_TRUE(halted(EP_MSC_OUT));
        // Clearing a halt alone does not end it.
        control(0x02, 1, 0, EP_MSC_IN, 0);
        EXPECT_TRUE(halted(EP_MSC_IN));
        EXPECT_EQ(control(0x21, 0xFF, 0, ITF_MSC, 0).status, USBD_URB_OK);
        control(0x02, 1, 0, EP_MSC_IN, 0);
        control(0x02, 1, 0, EP_MSC_OUT, 0);
        EXPECT_FALSE(halted(EP_MSC_IN));
        csw_t csw = command_out({0, 0, 0, 0, 0, 0}, {});
        EXPECT_EQ(csw.status, 0);
    }
    EXPECT_EQ(drive.writes, 0u);
}

TEST_F(UsbMsc, ResetInTheMiddleOfAWrite) {
    bulk_out(EP_MSC_OUT, cbw(1024, false, rw10(0x2A, 0, 2)));
    bulk_out(EP_MSC_OUT, bytes_t(700, 0x11)); // one block and a part
    EXPECT_EQ(drive.writes, 1u);
    EXPECT_EQ(control(0x21, 0xFF, 0, ITF_MSC, 0).status, USBD_URB_OK);
    EXPECT_EQ(drive.completes, 1u); // the drive hears that the transfer ended
    // The rest of the old data is now a (invalid) command block, not drive data.
    bulk_out(EP_MSC_OUT, bytes_t(324, 0x11));
    EXPECT_EQ(drive.writes, 1u);
}

} // namespace
