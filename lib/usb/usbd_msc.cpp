// Bulk-Only Transport with the SCSI commands of a simple direct-access drive.
//
// Each command is a 31-byte command block (CBW) on the OUT endpoint, an optional data stage and
// a 13-byte status (CSW) on the IN endpoint. When the host's idea of the data stage (direction
// and length in the CBW) disagrees with the command's, the device moves what both agree on,
// halts the endpoint the host expected more from, and reports the rest as the residue; a data
// stage the device cannot take part in at all is a phase error. A CBW that is not valid halts
// both endpoints until the host's reset recovery (the class reset, then clearing both halts).
//
// Nothing reaches the drive unless a valid WRITE(10) inside the drive's capacity, on a
// writable medium, whose data stage the host sends in full, asks for it; the data is written
// one whole received block at a time.

#include <string.h>

#include "lib/usb/usbd_class.h"

const usbd_msc_callbacks_t *usbd_msc_callbacks;

namespace {

constexpr uint32_t CBW_SIGNATURE = 0x43425355;
constexpr uint32_t CSW_SIGNATURE = 0x53425355;
constexpr uint32_t BLOCK_MAX = 512;

enum : uint8_t {
    CSW_PASSED = 0,
    CSW_FAILED = 1,
    CSW_PHASE_ERROR = 2,
};

enum : uint8_t {
    SCSI_TEST_UNIT_READY = 0x00,
    SCSI_REQUEST_SENSE = 0x03,
    SCSI_INQUIRY = 0x12,
    SCSI_MODE_SENSE_6 = 0x1A,
    SCSI_START_STOP_UNIT = 0x1B,
    SCSI_PREVENT_ALLOW = 0x1E,
    SCSI_READ_FORMAT_CAPACITIES = 0x23,
    SCSI_READ_CAPACITY_10 = 0x25,
    SCSI_READ_10 = 0x28,
    SCSI_WRITE_10 = 0x2A,
    SCSI_MODE_SENSE_10 = 0x5A,
};

enum : uint8_t {
    SENSE_ILLEGAL_REQUEST = 0x05,
    SENSE_DATA_PROTECT = 0x07,
    SENSE_NOT_READY = 0x02,
};

enum class stage_t : uint8_t { CBW, DATA_IN, DATA_OUT, CSW };
enum class dir_t : uint8_t { NONE, IN, OUT };
// Where the IN data comes from.
enum class source_t : uint8_t { BUFFER, READ };

struct msc_t {
    bool open;
    uint8_t itf;
    uint8_t ep_in;
    uint8_t ep_out;
    uint16_t ep_in_size;
    bool need_reset; // an invalid CBW: halted until reset recovery
    stage_t stage;
    // The command.
    uint32_t tag;
    uint32_t dtl; // the host's data length
    uint8_t lun;
    uint8_t cb[16];
    uint8_t status;
    // The data stage.
    uint32_t device_length; // what the device moves in the data stage (never above dtl)
    uint32_t done;          // bytes moved so far
    source_t source;
    bool writing;
    bool wrote;
    uint32_t lba;
    uint16_t block_size;
    uint32_t staged_block; // READ(10): block held in buffer (UINT32_MAX: none)
    uint32_t staged_len;   // WRITE(10): bytes of the block being received
    uint8_t buffer[BLOCK_MAX];
};

msc_t m;

const usbd_msc_callbacks_t *cb() {
    return usbd_msc_callbacks;
}

uint16_t be16(const uint8_t *p) {
    return (uint16_t)((p[0] << 8) | p[1]);
}
uint32_t be32(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
void put_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void set_sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    if (cb() != nullptr && cb()->set_sense != nullptr) {
        cb()->set_sense(m.lun, key, asc, ascq);
    }
}

// A failed callback that left no sense gets the generic one.
void ensure_sense() {
    uint8_t key = 0, asc = 0, ascq = 0;
    if (cb() != nullptr && cb()->get_sense != nullptr) {
        cb()->get_sense(m.lun, &key, &asc, &ascq);
    }
    if (key == 0) {
        set_sense(SENSE_ILLEGAL_REQUEST, 0x20, 0x00);
    }
}

void finish_write() {
    if (m.wrote && cb() != nullptr && cb()->write10_complete != nullptr) {
        cb()->write10_complete(m.lun);
    }
    m.wrote = false;
    m.writing = false;
}

void msc_reset_state() {
    finish_write();
    m.stage = stage_t::CBW;
    m.need_reset = false;
}

bool capacity(uint32_t *blocks, uint16_t *size) {
    *blocks = 0;
    *size = 0;
    if (cb() != nullptr && cb()->capacity != nullptr) {
        cb()->capacity(m.lun, blocks, size);
    }
    return *size != 0 && *size <= BLOCK_MAX;
}

// Runs the command (or prepares its data stage). Returns the device's direction and sets
// m.device_length (its full data length) and m.status.
dir_t execute(uint32_t *length) {
    const usbd_msc_callbacks_t *c = cb();
    uint8_t op = m.cb[0];
    *length = 0;
    m.status = CSW_PASSED;
    m.source = source_t::BUFFER;
    if (c == nullptr) {
        set_sense(SENSE_NOT_READY, 0x3A, 0x00);
        m.status = CSW_FAILED;
        return dir_t::NONE;
    }
    switch (op) {
    case SCSI_TEST_UNIT_READY:
        if (!c->test_unit_ready(m.lun)) {
            ensure_sense();
            m.status = CSW_FAILED;
        }
        return dir_t::NONE;
    case SCSI_REQUEST_SENSE: {
        uint8_t key = 0, asc = 0, ascq = 0;
        c->get_sense(m.lun, &key, &asc, &ascq);
        uint8_t s[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
        memcpy(m.buffer, s, sizeof(s));
        *length = usbd_min(m.cb[4], sizeof(s));
        c->set_sense(m.lun, 0, 0, 0); // reported: cleared
        return dir_t::IN;
    }
    case SCSI_INQUIRY: {
        if (m.cb[1] & 0x01) {
            set_sense(SENSE_ILLEGAL_REQUEST, 0x24, 0x00); // no vital product data pages
            m.status = CSW_FAILED;
            return dir_t::NONE;
        }
        uint8_t *r = m.buffer;
        memset(r, 0, 36);
        r[1] = 0x80; // removable
        r[2] = 0x02;
        r[3] = 0x02;
        r[4] = 31;
        memset(r + 8, ' ', 28);
        c->inquiry(m.lun, r + 8, r + 16, r + 32);
        *length = usbd_min(be16(m.cb + 3), 36);
        return dir_t::IN;
    }
    case SCSI_MODE_SENSE_6:
    case SCSI_MODE_SENSE_10: {
        uint8_t wp = c->is_writable(m.lun) ? 0x00 : 0x80;
        if (op == SCSI_MODE_SENSE_6) {
            const uint8_t r[4] = {3, 0, wp, 0};
            memcpy(m.buffer, r, sizeof(r));
            *length = usbd_min(m.cb[4], sizeof(r));
        } else {
            const uint8_t r[8] = {0, 6, 0, wp, 0, 0, 0, 0};
            memcpy(m.buffer, r, sizeof(r));
            *length = usbd_min(be16(m.cb + 7), sizeof(r));
        }
        return dir_t::IN;
    }
    case SCSI_START_STOP_UNIT:
        if (!c->start_stop(m.lun, m.cb[4] >> 4, (m.cb[4] & 1) != 0, (m.cb[4] & 2) != 0)) {
            ensure_sense();
            m.status = CSW_FAILED;
        }
        return dir_t::NONE;
    case SCSI_PREVENT_ALLOW:
        if (!c->prevent_allow(m.lun, m.cb[4] & 3, m.cb[5])) {
            ensure_sense();
            m.status = CSW_FAILED;
        }
        return dir_t::NONE;
    case SCSI_READ_CAPACITY_10:
    case SCSI_READ_FORMAT_CAPACITIES: {
        uint32_t blocks;
        uint16_t size;
        if (!capacity(&blocks, &size) || blocks == 0) {
            set_sense(SENSE_NOT_READY, 0x3A, 0x00);
            m.status = CSW_FAILED;
            return dir_t::NONE;
        }
        if (op == SCSI_READ_CAPACITY_10) {
            put_be32(m.buffer, blocks - 1);
            put_be32(m.buffer + 4, size);
            *length = 8;
        } else {
            const uint8_t head[4] = {0, 0, 0, 8};
            memcpy(m.buffer, head, 4);
            put_be32(m.buffer + 4, blocks);
            put_be32(m.buffer + 8, size);
            m.buffer[8] = 0x02; // formatted media
            *length = usbd_min(be16(m.cb + 7), 12);
        }
        return dir_t::IN;
    }
    case SCSI_READ_10:
    case SCSI_WRITE_10: {
        bool write = op == SCSI_WRITE_10;
        uint32_t lba = be32(m.cb + 2);
        uint32_t count = be16(m.cb + 7);
        uint32_t blocks;
        uint16_t size;
        if (!capacity(&blocks, &size)) {
            set_sense(SENSE_NOT_READY, 0x3A, 0x00);
            m.status = CSW_FAILED;
            return dir_t::NONE;
        }
        if (lba > blocks || count > blocks - lba) {
            set_sense(SENSE_ILLEGAL_REQUEST, 0x21, 0x00); // out of range
            m.status = CSW_FAILED;
            return dir_t::NONE;
        }
        if (write && !c->is_writable(m.lun)) {
            set_sense(SENSE_DATA_PROTECT, 0x27, 0x00);
            m.status = CSW_FAILED;
            return dir_t::NONE;
        }
        m.lba = lba;
        m.block_size = size;
        m.staged_block = UINT32_MAX;
        m.staged_len = 0;
        m.source = source_t::READ;
        *length = count * size;
        if (count == 0) {
            return dir_t::NONE;
        }
        return write ? dir_t::OUT : dir_t::IN;
    }
    default: {
        uint16_t room = (uint16_t)usbd_min(m.dtl, BLOCK_MAX);
        int32_t n = c->scsi(m.lun, m.cb, m.buffer, room);
        if (n < 0) {
            ensure_sense();
            m.status = CSW_FAILED;
            return dir_t::NONE;
        }
        *length = usbd_min((uint32_t)n, room);
        return *length > 0 ? dir_t::IN : dir_t::NONE;
    }
    }
}

void halt_both() {
    usbd_ep_stall(m.ep_in);
    usbd_ep_stall(m.ep_out);
}

// A CBW arrived. Returns false when it is not valid (both endpoints are then halted).
bool command(const uint8_t *p, uint32_t len) {
    uint8_t maxlun = cb() != nullptr && cb()->get_maxlun != nullptr ? cb()->get_maxlun() : 1;
    if (len != 31 ||
        (uint32_t)(p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24)) != CBW_SIGNATURE) {
        return false;
    }
    uint8_t cblen = p[14] & 0x1F;
    if ((p[13] & 0x0F) >= maxlun || (p[13] & 0xF0) != 0 || (p[14] & 0xE0) != 0 || cblen < 1 ||
        cblen > 16 || (p[12] & 0x7F) != 0) {
        return false;
    }
    m.tag = (uint32_t)(p[4] | (p[5] << 8) | (p[6] << 16) | ((uint32_t)p[7] << 24));
    m.dtl = (uint32_t)(p[8] | (p[9] << 8) | (p[10] << 16) | ((uint32_t)p[11] << 24));
    m.lun = p[13] & 0x0F;
    memset(m.cb, 0, sizeof(m.cb));
    memcpy(m.cb, p + 15, cblen);
    m.done = 0;
    dir_t host = m.dtl == 0 ? dir_t::NONE : (p[12] & 0x80) ? dir_t::IN : dir_t::OUT;
    // A command with an OUT data stage only runs once its data is known to come.
    uint32_t length = 0;
    dir_t device;
    if (host != dir_t::OUT && m.cb[0] == SCSI_WRITE_10) {
        // The host will not send the blocks: nothing is written.
        uint32_t count = be16(m.cb + 7);
        device = count == 0 ? dir_t::NONE : dir_t::OUT;
        length = count;
        m.status = CSW_PASSED;
    } else {
        device = execute(&length);
    }
    m.device_length = 0;
    if (host == dir_t::NONE) {
        if (device != dir_t::NONE && length > 0) {
            m.status = CSW_PHASE_ERROR; // cases 2 and 3
        }
        m.stage = stage_t::CSW;
        return true;
    }
    if (host == dir_t::IN) {
        if (device == dir_t::IN && length > 0) {
            if (length > m.dtl) {
                m.status = CSW_PHASE_ERROR; // case 7: the host gets what it asked for
            }
            m.device_length = usbd_min(length, m.dtl);
            m.stage = stage_t::DATA_IN;
            return true;
        }
        if (device == dir_t::OUT) {
            m.status = CSW_PHASE_ERROR; // case 8
        }
        usbd_ep_stall(m.ep_in); // case 4 (and failed commands)
        m.stage = stage_t::CSW;
        return true;
    }
    // The host sends data.
    if (device == dir_t::OUT && length > 0) {
        if (length > m.dtl) {
            // Case 13: fewer bytes than the blocks need. Nothing is written.
            m.status = CSW_PHASE_ERROR;
            usbd_ep_stall(m.ep_out);
            m.stage = stage_t::CSW;
            return true;
        }
        m.device_length = length;
        m.writing = true;
        m.wrote = false;
        m.stage = stage_t::DATA_OUT;
        return true;
    }
    if (device == dir_t::IN) {
        m.status = CSW_PHASE_ERROR; // case 10
    }
    usbd_ep_stall(m.ep_out); // case 9 (and failed commands)
    m.stage = stage_t::CSW;
    return true;
}

// Fills an IN block of the data stage; returns the bytes placed.
uint32_t data_in(uint8_t *out, uint32_t room) {
    uint32_t placed = 0;
    while (placed < room && m.done < m.device_length) {
        uint32_t want = usbd_min(room - placed, m.device_length - m.done);
        if (m.source == source_t::BUFFER) {
            memcpy(out + placed, m.buffer + m.done, want);
            placed += want;
            m.done += want;
            continue;
        }
        uint32_t bs = m.block_size;
        uint32_t block = m.done / bs;
        uint32_t offset = m.done % bs;
        if (offset == 0 && want >= bs) {
            uint32_t n = want / bs * bs;
            int32_t got = cb()->read10(m.lun, m.lba + block, 0, out + placed, n);
            if (got < (int32_t)bs) {
                return UINT32_MAX;
            }
            n = usbd_min((uint32_t)got / bs * bs, n);
            placed += n;
            m.done += n;
            continue;
        }
        if (m.staged_block != block) {
            if (cb()->read10(m.lun, m.lba + block, 0, m.buffer, bs) < (int32_t)bs) {
                return UINT32_MAX;
            }
            m.staged_block = block;
        }
        uint32_t n = usbd_min(want, bs - offset);
        memcpy(out + placed, m.buffer + offset, n);
        placed += n;
        m.done += n;
    }
    return placed;
}

bool write_block(const uint8_t *block) {
    uint32_t index = m.done / m.block_size; // m.done counts whole blocks written before this
    m.wrote = true;
    int32_t n = cb()->write10(m.lun, m.lba + index, 0, block, m.block_size);
    return n >= (int32_t)m.block_size;
}

// Takes OUT data of the data stage; false when the drive refused a block.
bool data_out(usbd_urb_t *urb) {
    uint32_t bs = m.block_size;
    while (urb->actual < urb->length && m.done < m.device_length) {
        uint32_t want = usbd_min(urb->length - urb->actual, m.device_length - m.done);
        uint32_t n = usbd_min(want, bs - m.staged_len);
        if (m.staged_len == 0 && n == bs) {
            if (!write_block(urb->buffer + urb->actual)) {
                return false;
            }
        } else {
            memcpy(m.buffer + m.staged_len, urb->buffer + urb->actual, n);
            m.staged_len += n;
            if (m.staged_len < bs) {
                urb->actual += n;
                continue;
            }
            if (!write_block(m.buffer)) {
                return false;
            }
            m.staged_len = 0;
        }
        urb->actual += n;
        m.done += bs;
    }
    return true;
}

bool msc_open(const uint8_t *itf, uint8_t *instance) {
    if (itf[5] != 0x08 || itf[6] != 0x06 || itf[7] != 0x50 || m.open) {
        return false;
    }
    m.open = true;
    m.itf = itf[2];
    *instance = 0;
    msc_reset_state();
    return true;
}

void msc_open_endpoint(uint8_t, const uint8_t *, const uint8_t *ep) {
    if (ep[2] & 0x80) {
        m.ep_in = ep[2];
        m.ep_in_size = usbd_le16(ep + 4);
    } else {
        m.ep_out = ep[2];
    }
}

void msc_reset() {
    msc_reset_state();
    m.open = false;
    m.ep_in = m.ep_out = 0;
}

int32_t msc_control(uint8_t, const usbd_setup_t *s, uint8_t *data, uint32_t length) {
    if (((s->bmRequestType >> 5) & 3) != 1) {
        return USBD_CTRL_STALL;
    }
    bool in = (s->bmRequestType & 0x80) != 0;
    switch (s->bRequest) {
    case 0xFF: // Bulk-Only Mass Storage Reset
        if (in || s->wValue != 0 || s->wLength != 0) {
            return USBD_CTRL_STALL;
        }
        msc_reset_state();
        return 0;
    case 0xFE: { // Get Max LUN
        if (!in || s->wValue != 0 || s->wLength != 1) {
            return USBD_CTRL_STALL;
        }
        uint8_t n = cb() != nullptr && cb()->get_maxlun != nullptr ? cb()->get_maxlun() : 1;
        if (length < 1) {
            return 0;
        }
        data[0] = n > 0 ? (uint8_t)(n - 1) : 0;
        return 1;
    }
    default:
        return USBD_CTRL_STALL;
    }
}

void send_csw(usbd_urb_t *urb) {
    uint32_t residue = m.dtl - m.done;
    uint8_t csw[13];
    csw[0] = (uint8_t)CSW_SIGNATURE;
    csw[1] = (uint8_t)(CSW_SIGNATURE >> 8);
    csw[2] = (uint8_t)(CSW_SIGNATURE >> 16);
    csw[3] = (uint8_t)(CSW_SIGNATURE >> 24);
    for (int i = 0; i < 4; i++) {
        csw[4 + i] = (uint8_t)(m.tag >> (8 * i));
        csw[8 + i] = (uint8_t)(residue >> (8 * i));
    }
    csw[12] = m.status;
    uint32_t n = usbd_min(urb->length, sizeof(csw));
    memcpy(urb->buffer, csw, n);
    urb->actual = n;
    urb->status = n < sizeof(csw) ? USBD_URB_OVERFLOW : USBD_URB_OK;
    m.stage = stage_t::CBW;
}

bool msc_xfer(uint8_t, uint8_t ep, usbd_urb_t *urb) {
    if (m.need_reset) {
        usbd_ep_stall(ep);
        return true;
    }
    bool in = (ep & 0x80) != 0;
    switch (m.stage) {
    case stage_t::CBW:
        if (in) {
            return false;
        }
        if (!command(urb->buffer, urb->length)) {
            m.need_reset = true;
            urb->actual = urb->length;
            urb->status = USBD_URB_OK;
            halt_both();
            return true;
        }
        urb->actual = urb->length;
        urb->status = USBD_URB_OK;
        return true;
    case stage_t::DATA_IN: {
        if (!in) {
            return false;
        }
        uint32_t n = data_in(urb->buffer, urb->length);
        if (n == UINT32_MAX) {
            // The drive failed mid-way: the host's data stage ends with a halt.
            ensure_sense();
            m.status = CSW_FAILED;
            m.stage = stage_t::CSW;
            urb->actual = 0;
            urb->status = USBD_URB_STALL;
            return true;
        }
        urb->actual = n;
        urb->status = USBD_URB_OK;
        if (m.done < m.device_length) {
            return true; // more to come in the next block
        }
        m.stage = stage_t::CSW;
        if (m.done < m.dtl) {
            // The host expects more than there is: a short packet ends its transfer; data
            // ending on a packet boundary cannot, so the endpoint halts.
            uint16_t mps = m.ep_in_size != 0 ? m.ep_in_size : 512;
            if (n == urb->length || n % mps == 0) {
                urb->status = USBD_URB_STALL;
            }
        }
        return true;
    }
    case stage_t::DATA_OUT: {
        if (in) {
            return false;
        }
        if (!data_out(urb)) {
            ensure_sense();
            m.status = CSW_FAILED;
            finish_write();
            m.stage = stage_t::CSW;
            urb->status = USBD_URB_STALL;
            return true;
        }
        urb->status = USBD_URB_OK;
        if (m.done < m.device_length) {
            return true;
        }
        finish_write();
        m.stage = stage_t::CSW;
        // Data beyond the command's (case 11, or an overlong block) is refused.
        if (urb->actual < urb->length || m.done < m.dtl) {
            urb->status = USBD_URB_STALL;
        }
        return true;
    }
    case stage_t::CSW:
        if (!in) {
            return false;
        }
        send_csw(urb);
        return true;
    }
    return false;
}

void msc_clear_halt(uint8_t, uint8_t ep) {
    // After an invalid CBW only the reset recovery ends the halt.
    if (m.need_reset) {
        usbd_ep_stall(ep);
    }
}

} // namespace

const usbd_class_driver_t usbd_msc_driver = {
    .open = msc_open,
    .open_endpoint = msc_open_endpoint,
    .reset = msc_reset,
    .control = msc_control,
    .xfer = msc_xfer,
    .clear_halt = msc_clear_halt,
};
