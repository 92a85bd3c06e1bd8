// The drive's NBD server. One thread accepts connections and one thread per client does the
// socket I/O with plain blocking calls, so a slow or stuck client holds up only itself. What
// touches the drive runs on the main thread: a client thread puts a job on the queue and
// pokes the interrupt thread, whose handler queues the background callback that runs the jobs
// between bytecodes; the client thread sleeps until its job is done.
//
// The protocol's view of the mass-storage device: a client connecting is the host configuring
// the device (the first one mounts, the last one leaving unmounts); choosing the export is the
// host's first look at the medium (TEST UNIT READY, READ CAPACITY, the writable query, which
// takes the host's write lock); READ and WRITE are READ(10) and WRITE(10) in chunks followed,
// for a write, by the completion that may start an auto-reload; FLUSH is a START STOP UNIT stop
// without eject, which flushes the drive.

#include "ports/host/host_nbd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ports/host/host_board.h"
#include "ports/host/host_irq.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/usb/usb_msc.h"

namespace {

// ---- protocol constants ----

constexpr uint64_t NBD_MAGIC = 0x4e42444d41474943ull;      // "NBDMAGIC"
constexpr uint64_t NBD_OPTS_MAGIC = 0x49484156454F5054ull; // "IHAVEOPT"
constexpr uint64_t NBD_REP_MAGIC = 0x0003e889045565a9ull;
constexpr uint32_t NBD_REQUEST_MAGIC = 0x25609513;
constexpr uint32_t NBD_SIMPLE_REPLY_MAGIC = 0x67446698;

constexpr uint16_t NBD_FLAG_FIXED_NEWSTYLE = 1 << 0;
constexpr uint16_t NBD_FLAG_NO_ZEROES = 1 << 1;
constexpr uint32_t NBD_FLAG_C_FIXED_NEWSTYLE = 1 << 0;
constexpr uint32_t NBD_FLAG_C_NO_ZEROES = 1 << 1;

// Transmission flags.
constexpr uint16_t NBD_FLAG_HAS_FLAGS = 1 << 0;
constexpr uint16_t NBD_FLAG_READ_ONLY = 1 << 1;
constexpr uint16_t NBD_FLAG_SEND_FLUSH = 1 << 2;
constexpr uint16_t NBD_FLAG_SEND_FUA = 1 << 3;
constexpr uint16_t NBD_FLAG_CAN_MULTI_CONN = 1 << 8;

enum : uint32_t {
    NBD_OPT_EXPORT_NAME = 1,
    NBD_OPT_ABORT = 2,
    NBD_OPT_LIST = 3,
    NBD_OPT_INFO = 6,
    NBD_OPT_GO = 7,
};

enum : uint32_t {
    NBD_REP_ACK = 1,
    NBD_REP_SERVER = 2,
    NBD_REP_INFO = 3,
    NBD_REP_ERR_UNSUP = 0x80000001u,
    NBD_REP_ERR_INVALID = 0x80000003u,
    NBD_REP_ERR_UNKNOWN = 0x80000006u,
};

enum : uint16_t {
    NBD_INFO_EXPORT = 0,
    NBD_INFO_BLOCK_SIZE = 3,
};

enum : uint16_t {
    NBD_CMD_READ = 0,
    NBD_CMD_WRITE = 1,
    NBD_CMD_DISC = 2,
    NBD_CMD_FLUSH = 3,
};
constexpr uint16_t NBD_CMD_FLAG_FUA = 1 << 0;

// Error numbers of the protocol (its own fixed values).
constexpr uint32_t NBD_EPERM = 1;
constexpr uint32_t NBD_EIO = 5;
constexpr uint32_t NBD_EINVAL = 22;
constexpr uint32_t NBD_ENOSPC = 28;

constexpr uint32_t BLOCK = 512;
// Largest request payload: far more than the whole drive, so only a broken client meets it.
constexpr uint32_t MAX_PAYLOAD = 1u << 20;
// Largest option payload the handshake reads (names are at most 4096 bytes).
constexpr uint32_t MAX_OPTION = 8192;
// Blocks handed to one READ(10) call, as a USB transfer comes in chunks. Writes go one block
// per WRITE(10) call: the callback compares only a chunk's first block with the FAT library's
// window sector, and a stale window would hide the host's change from Python code (and be
// written back over it).
constexpr uint32_t CHUNK_BLOCKS = 32;
constexpr uint32_t WRITE_CHUNK_BLOCKS = 1;
constexpr int MAX_CLIENTS = 16;
// The interrupt controller's watch slot for the job queue's wake-up pipe (0 is the console).
constexpr int NBD_IRQ_SLOT = 1;

// ---- jobs for the main thread ----

enum job_kind_t : uint8_t { JOB_CONNECT, JOB_DISCONNECT, JOB_OPEN, JOB_READ, JOB_WRITE, JOB_FLUSH };

struct job_t {
    job_kind_t kind;
    uint16_t flags;  // command flags (FUA)
    uint64_t offset; // bytes
    uint32_t length; // bytes
    uint8_t *data;   // READ: filled; WRITE: the payload
    // results
    uint32_t error; // the protocol's error number, 0 for success
    bool ready;     // JOB_OPEN: the medium is there
    bool writable;  // JOB_OPEN: the host may write
    uint64_t size;  // JOB_OPEN: bytes
    bool done;
    job_t *next;
};

pthread_mutex_t job_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t job_done = PTHREAD_COND_INITIALIZER;
job_t *job_head;
job_t *job_tail;
int wake_pipe[2] = {-1, -1};
background_callback_t jobs_callback;

int clients; // connected clients (under job_lock)
int hosts;   // clients the main thread counts as configured hosts (main thread only)

// Jobs run on the calling thread (host_nbd_serve_connection on the main thread).
bool jobs_inline;

int listen_fd = -1;
char socket_path[sizeof(sockaddr_un::sun_path)];
dev_t socket_dev;
ino_t socket_ino;

// TEST UNIT READY, asked a second time when the first answer was the one-time report of a
// medium change (the host has now seen it); false while the medium is really not there.
bool unit_ready() {
    return usb_msc_test_unit_ready(0) || usb_msc_test_unit_ready(0);
}

uint64_t export_size() {
    uint32_t count = 0;
    uint16_t size = 0;
    usb_msc_capacity(0, &count, &size);
    return (uint64_t)count * size;
}

// The blocks covering [offset, offset + length) go into buf (room for all of them).
bool read_blocks(uint32_t lba, uint32_t count, uint8_t *buf) {
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < CHUNK_BLOCKS ? count - done : CHUNK_BLOCKS;
        if (usb_msc_read10(0, lba + done, 0, buf + done * BLOCK, n * BLOCK) !=
            (int32_t)(n * BLOCK)) {
            return false;
        }
        done += n;
    }
    return true;
}

uint32_t do_read(job_t *job) {
    if (!unit_ready()) {
        return NBD_EIO;
    }
    uint64_t size = export_size();
    if (job->offset > size || job->length > size - job->offset) {
        return NBD_EINVAL;
    }
    uint32_t lba = (uint32_t)(job->offset / BLOCK);
    uint32_t head = (uint32_t)(job->offset % BLOCK);
    uint32_t count = (head + job->length + BLOCK - 1) / BLOCK;
    if (head == 0 && job->length % BLOCK == 0) {
        return read_blocks(lba, count, job->data) ? 0 : NBD_EIO;
    }
    uint8_t *buf = static_cast<uint8_t *>(malloc((size_t)count * BLOCK));
    if (buf == nullptr) {
        return NBD_EIO;
    }
    bool ok = read_blocks(lba, count, buf);
    if (ok) {
        memcpy(job->data, buf + head, job->length);
    }
    free(buf);
    return ok ? 0 : NBD_EIO;
}

uint32_t write_error() {
    usb_msc_sense_t sense = usb_msc_get_sense(0);
    return sense.key == USB_MSC_SENSE_DATA_PROTECT ? NBD_EPERM : NBD_EIO;
}

uint32_t do_write(job_t *job) {
    if (!unit_ready()) {
        return NBD_EIO;
    }
    uint64_t size = export_size();
    if (job->offset > size || job->length > size - job->offset) {
        return NBD_ENOSPC;
    }
    if (!usb_msc_is_writable(0)) {
        return NBD_EPERM;
    }
    uint32_t lba = (uint32_t)(job->offset / BLOCK);
    uint32_t head = (uint32_t)(job->offset % BLOCK);
    uint32_t count = (head + job->length + BLOCK - 1) / BLOCK;
    uint8_t *buf = job->data;
    uint8_t *merged = nullptr;
    if (head != 0 || job->length % BLOCK != 0) {
        // A write of part of a block: the rest of its first and last blocks is read first.
        merged = static_cast<uint8_t *>(malloc((size_t)count * BLOCK));
        if (merged == nullptr) {
            return NBD_EIO;
        }
        bool ok = read_blocks(lba, 1, merged) &&
                  (count == 1 || read_blocks(lba + count - 1, 1, merged + (count - 1) * BLOCK));
        if (!ok) {
            free(merged);
            return NBD_EIO;
        }
        memcpy(merged + head, job->data, job->length);
        buf = merged;
    }
    uint32_t error = 0;
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < WRITE_CHUNK_BLOCKS ? count - done : WRITE_CHUNK_BLOCKS;
        if (usb_msc_write10(0, lba + done, 0, buf + done * BLOCK, n * BLOCK) !=
            (int32_t)(n * BLOCK)) {
            error = write_error();
            break;
        }
        done += n;
    }
    // The transfer ends here however it went, like a USB host's last chunk.
    usb_msc_write10_complete(0);
    free(merged);
    if (error == 0 && (job->flags & NBD_CMD_FLAG_FUA) && !usb_msc_start_stop(0, 0, false, false)) {
        error = NBD_EIO;
    }
    return error;
}

void run_job(job_t *job) {
    job->error = 0;
    switch (job->kind) {
    case JOB_CONNECT:
        if (hosts++ == 0) {
            usb_msc_mount();
        }
        break;
    case JOB_DISCONNECT:
        if (hosts > 0 && --hosts == 0) {
            usb_msc_umount();
        }
        break;
    case JOB_OPEN:
        job->ready = unit_ready();
        job->size = job->ready ? export_size() : 0;
        job->writable = job->ready && usb_msc_is_writable(0);
        break;
    case JOB_READ:
        job->error = do_read(job);
        break;
    case JOB_WRITE:
        job->error = do_write(job);
        break;
    case JOB_FLUSH:
        job->error = usb_msc_start_stop(0, 0, false, false) ? 0 : NBD_EIO;
        break;
    }
}

// Background callback on the main thread: every queued job, in order.
void run_jobs(void *) {
    for (;;) {
        pthread_mutex_lock(&job_lock);
        job_t *job = job_head;
        if (job != nullptr) {
            job_head = job->next;
            if (job_head == nullptr) {
                job_tail = nullptr;
            }
        }
        pthread_mutex_unlock(&job_lock);
        if (job == nullptr) {
            return;
        }
        run_job(job);
        pthread_mutex_lock(&job_lock);
        job->done = true;
        pthread_cond_broadcast(&job_done);
        pthread_mutex_unlock(&job_lock);
    }
}

// Interrupt handler: jobs are waiting.
void on_jobs_queued(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof(buf)) > 0) {
    }
    background_callback_add(&jobs_callback, run_jobs, nullptr);
}

// Runs job on the main thread and waits until it is done (client threads only).
void run_on_main_thread(job_t *job) {
    if (jobs_inline) {
        run_job(job);
        return;
    }
    job->done = false;
    job->next = nullptr;
    pthread_mutex_lock(&job_lock);
    if (job_tail != nullptr) {
        job_tail->next = job;
    } else {
        job_head = job;
    }
    job_tail = job;
    pthread_mutex_unlock(&job_lock);
    char c = 0;
    ssize_t n = write(wake_pipe[1], &c, 1);
    (void)n; // a full pipe has already woken the handler
    pthread_mutex_lock(&job_lock);
    while (!job->done) {
        pthread_cond_wait(&job_done, &job_lock);
    }
    pthread_mutex_unlock(&job_lock);
}

// ---- socket I/O ----

bool read_full(int fd, void *buf, size_t len) {
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = read(fd, p, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
    }
    return true;
}

// Reads and drops len bytes.
bool skip(int fd, uint64_t len) {
    uint8_t buf[4096];
    while (len > 0) {
        size_t n = len < sizeof(buf) ? (size_t)len : sizeof(buf);
        if (!read_full(fd, buf, n)) {
            return false;
        }
        len -= n;
    }
    return true;
}

bool write_full(int fd, const void *buf, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
    }
    return true;
}

void put_be16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
void put_be32(uint8_t *p, uint32_t v) {
    put_be16(p, (uint16_t)(v >> 16));
    put_be16(p + 2, (uint16_t)v);
}
void put_be64(uint8_t *p, uint64_t v) {
    put_be32(p, (uint32_t)(v >> 32));
    put_be32(p + 4, (uint32_t)v);
}
uint16_t get_be16(const uint8_t *p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}
uint32_t get_be32(const uint8_t *p) {
    return (uint32_t)get_be16(p) << 16 | get_be16(p + 2);
}
uint64_t get_be64(const uint8_t *p) {
    return (uint64_t)get_be32(p) << 32 | get_be32(p + 4);
}

bool option_reply(int fd, uint32_t option, uint32_t type, const void *data, uint32_t len) {
    uint8_t head[20];
    put_be64(head, NBD_REP_MAGIC);
    put_be32(head + 8, option);
    put_be32(head + 12, type);
    put_be32(head + 16, len);
    return write_full(fd, head, sizeof(head)) && (len == 0 || write_full(fd, data, len));
}

bool option_error(int fd, uint32_t option, uint32_t type, const char *message) {
    return option_reply(fd, option, type, message, (uint32_t)strlen(message));
}

uint16_t transmission_flags(const job_t &open) {
    uint16_t flags =
        NBD_FLAG_HAS_FLAGS | NBD_FLAG_SEND_FLUSH | NBD_FLAG_SEND_FUA | NBD_FLAG_CAN_MULTI_CONN;
    if (!open.writable) {
        flags |= NBD_FLAG_READ_ONLY;
    }
    return flags;
}

// The drive's one export is the default one (the empty name).
bool known_export(const uint8_t *name, uint32_t len) {
    (void)name;
    return len == 0;
}

// NBD_OPT_INFO and NBD_OPT_GO. Returns false when the connection must close; *go is set when
// transmission starts.
bool option_info(int fd, uint32_t option, const uint8_t *data, uint32_t len, bool *go,
                 uint16_t *flags_out) {
    if (len < 6) {
        return option_error(fd, option, NBD_REP_ERR_INVALID, "the request is too short");
    }
    uint32_t name_len = get_be32(data);
    if (name_len > len - 6) {
        return option_error(fd, option, NBD_REP_ERR_INVALID,
                            "the export name runs past the request");
    }
    uint16_t n_req = get_be16(data + 4 + name_len);
    if (6 + name_len + 2ull * n_req != len) {
        return option_error(fd, option, NBD_REP_ERR_INVALID, "the request has the wrong length");
    }
    if (!known_export(data + 4, name_len)) {
        return option_error(fd, option, NBD_REP_ERR_UNKNOWN,
                            "no such export: the drive is the default export \"\"");
    }
    bool want_block_size = false;
    for (uint16_t k = 0; k < n_req; k++) {
        if (get_be16(data + 6 + name_len + 2 * k) == NBD_INFO_BLOCK_SIZE) {
            want_block_size = true;
        }
    }
    job_t open = {};
    open.kind = JOB_OPEN;
    run_on_main_thread(&open);
    if (!open.ready) {
        return option_error(fd, option, NBD_REP_ERR_UNKNOWN, "the drive is not available now");
    }
    uint8_t info[12];
    put_be16(info, NBD_INFO_EXPORT);
    put_be64(info + 2, open.size);
    put_be16(info + 10, transmission_flags(open));
    if (!option_reply(fd, option, NBD_REP_INFO, info, sizeof(info))) {
        return false;
    }
    if (want_block_size) {
        // Any size and alignment works (parts of blocks are merged on the board's side);
        // whole blocks are best.
        uint8_t bs[14];
        put_be16(bs, NBD_INFO_BLOCK_SIZE);
        put_be32(bs + 2, 1);
        put_be32(bs + 6, BLOCK);
        put_be32(bs + 10, MAX_PAYLOAD);
        if (!option_reply(fd, option, NBD_REP_INFO, bs, sizeof(bs))) {
            return false;
        }
    }
    if (!option_reply(fd, option, NBD_REP_ACK, nullptr, 0)) {
        return false;
    }
    if (option == NBD_OPT_GO) {
        *go = true;
        *flags_out = transmission_flags(open);
    }
    return true;
}

// The handshake: true when the client chose the export and transmission starts.
bool handshake(int fd, uint16_t *flags_out) {
    uint8_t hello[18];
    put_be64(hello, NBD_MAGIC);
    put_be64(hello + 8, NBD_OPTS_MAGIC);
    put_be16(hello + 16, NBD_FLAG_FIXED_NEWSTYLE | NBD_FLAG_NO_ZEROES);
    uint8_t cflags_buf[4];
    if (!write_full(fd, hello, sizeof(hello)) || !read_full(fd, cflags_buf, 4)) {
        return false;
    }
    uint32_t cflags = get_be32(cflags_buf);
    if (cflags & ~(NBD_FLAG_C_FIXED_NEWSTYLE | NBD_FLAG_C_NO_ZEROES)) {
        return false; // flags this server does not know: the protocol says to close
    }
    bool no_zeroes = (cflags & NBD_FLAG_C_NO_ZEROES) != 0;
    static thread_local uint8_t data[MAX_OPTION];
    for (;;) {
        uint8_t head[16];
        if (!read_full(fd, head, sizeof(head)) || get_be64(head) != NBD_OPTS_MAGIC) {
            return false;
        }
        uint32_t option = get_be32(head + 8);
        uint32_t len = get_be32(head + 12);
        if (len > MAX_OPTION) {
            if (len > MAX_PAYLOAD || !skip(fd, len) ||
                !option_error(fd, option, NBD_REP_ERR_INVALID, "the option is too long")) {
                return false;
            }
            continue;
        }
        if (!read_full(fd, data, len)) {
            return false;
        }
        switch (option) {
        case NBD_OPT_EXPORT_NAME: {
            // No way to report an error here but closing the connection.
            if (!known_export(data, len)) {
                return false;
            }
            job_t open = {};
            open.kind = JOB_OPEN;
            run_on_main_thread(&open);
            if (!open.ready) {
                return false;
            }
            uint8_t reply[10 + 124] = {};
            put_be64(reply, open.size);
            put_be16(reply + 8, transmission_flags(open));
            *flags_out = transmission_flags(open);
            return write_full(fd, reply, no_zeroes ? 10 : sizeof(reply));
        }
        case NBD_OPT_ABORT:
            option_reply(fd, option, NBD_REP_ACK, nullptr, 0);
            return false;
        case NBD_OPT_LIST: {
            if (len != 0) {
                if (!option_error(fd, option, NBD_REP_ERR_INVALID, "LIST takes no data")) {
                    return false;
                }
                break;
            }
            static const char description[] = "the ZARNIC drive of the simulated board";
            uint8_t entry[4 + sizeof(description)];
            put_be32(entry, 0); // the name: ""
            memcpy(entry + 4, description, sizeof(description) - 1);
            if (!option_reply(fd, option, NBD_REP_SERVER, entry, sizeof(entry) - 1) ||
                !option_reply(fd, option, NBD_REP_ACK, nullptr, 0)) {
                return false;
            }
            break;
        }
        case NBD_OPT_INFO:
        case NBD_OPT_GO: {
            bool go = false;
            if (!option_info(fd, option, data, len, &go, flags_out)) {
                return false;
            }
            if (go) {
                return true;
            }
            break;
        }
        default:
            // TLS, structured replies, metadata contexts and anything newer.
            if (!option_error(fd, option, NBD_REP_ERR_UNSUP, "not supported by this server")) {
                return false;
            }
            break;
        }
    }
}

bool simple_reply(int fd, uint32_t error, uint64_t handle, const uint8_t *data, uint32_t len) {
    uint8_t head[16];
    put_be32(head, NBD_SIMPLE_REPLY_MAGIC);
    put_be32(head + 4, error);
    put_be64(head + 8, handle);
    return write_full(fd, head, sizeof(head)) &&
           (error != 0 || len == 0 || write_full(fd, data, len));
}

// The transmission phase, until the client disconnects or breaks the protocol.
void transmission(int fd, uint16_t export_flags) {
    uint8_t *buf = static_cast<uint8_t *>(malloc(MAX_PAYLOAD));
    if (buf == nullptr) {
        return;
    }
    for (;;) {
        uint8_t req[28];
        if (!read_full(fd, req, sizeof(req)) || get_be32(req) != NBD_REQUEST_MAGIC) {
            break;
        }
        uint16_t flags = get_be16(req + 4);
        uint16_t type = get_be16(req + 6);
        uint64_t handle = get_be64(req + 8);
        uint64_t offset = get_be64(req + 16);
        uint32_t length = get_be32(req + 24);
        if (type == NBD_CMD_DISC) {
            break;
        }
        uint32_t error = 0;
        bool known_flags = (flags & ~NBD_CMD_FLAG_FUA) == 0;
        if (type == NBD_CMD_WRITE) {
            // The payload is read in any case, so that the next request is found.
            if (length > MAX_PAYLOAD) {
                if (!skip(fd, length)) {
                    break;
                }
                error = NBD_EINVAL;
            } else if (!read_full(fd, buf, length)) {
                break;
            } else if (!known_flags || length == 0) {
                error = NBD_EINVAL;
            } else if (export_flags & NBD_FLAG_READ_ONLY) {
                error = NBD_EPERM;
            } else {
                job_t job = {};
                job.kind = JOB_WRITE;
                job.flags = flags;
                job.offset = offset;
                job.length = length;
                job.data = buf;
                run_on_main_thread(&job);
                error = job.error;
            }
            if (!simple_reply(fd, error, handle, nullptr, 0)) {
                break;
            }
            continue;
        }
        if (type == NBD_CMD_READ) {
            if (!known_flags || length == 0 || length > MAX_PAYLOAD) {
                error = NBD_EINVAL;
            } else {
                job_t job = {};
                job.kind = JOB_READ;
                job.offset = offset;
                job.length = length;
                job.data = buf;
                run_on_main_thread(&job);
                error = job.error;
            }
            if (!simple_reply(fd, error, handle, buf, length)) {
                break;
            }
            continue;
        }
        if (type == NBD_CMD_FLUSH && flags == 0) {
            job_t job = {};
            job.kind = JOB_FLUSH;
            run_on_main_thread(&job);
            error = job.error;
        } else {
            // Not offered by this server (trim, zeroes, cache, block status, ...): refused.
            error = NBD_EINVAL;
        }
        if (!simple_reply(fd, error, handle, nullptr, 0)) {
            break;
        }
    }
    free(buf);
}

// One client from its greeting to its end; closes fd.
void serve(int fd) {
    job_t connect = {};
    connect.kind = JOB_CONNECT;
    run_on_main_thread(&connect);
    uint16_t flags = 0;
    if (handshake(fd, &flags)) {
        transmission(fd, flags);
    }
    close(fd);
    job_t disconnect = {};
    disconnect.kind = JOB_DISCONNECT;
    run_on_main_thread(&disconnect);
}

void *client_thread(void *arg) {
    serve((int)(intptr_t)arg);
    pthread_mutex_lock(&job_lock);
    clients--;
    pthread_mutex_unlock(&job_lock);
    return nullptr;
}

// Starts a thread with every signal blocked: the host's signals belong to the main thread.
bool start_thread(void *(*fun)(void *), void *arg) {
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    bool ok = pthread_create(&t, &attr, fun, arg) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    return ok;
}

void *accept_thread(void *) {
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE) {
                    usleep(100000);
                }
                continue;
            }
            return nullptr;
        }
        pthread_mutex_lock(&job_lock);
        bool room = clients < MAX_CLIENTS;
        if (room) {
            clients++;
        }
        pthread_mutex_unlock(&job_lock);
        if (!room || !start_thread(client_thread, (void *)(intptr_t)fd)) {
            if (room) {
                pthread_mutex_lock(&job_lock);
                clients--;
                pthread_mutex_unlock(&job_lock);
            }
            close(fd);
        }
    }
}

// Power-off removes the socket file (a reset keeps it: the restarted board serves on).
void remove_socket_file() {
    if (host_is_resetting() || socket_path[0] == '\0') {
        return;
    }
    struct stat st;
    if (lstat(socket_path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socket_dev &&
        st.st_ino == socket_ino) {
        unlink(socket_path);
    }
}

// A new listening socket at path; -1 after printing why not.
int make_listener(const char *path) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path, strlen(path));
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            fprintf(stderr, "zarnic: --nbd %s: the path exists and is not a socket\n", path);
            return -1;
        }
        // A socket nobody listens on any more is left over from an earlier board.
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool live = probe >= 0 && connect(probe, (sockaddr *)&addr, sizeof(addr)) == 0;
        if (probe >= 0) {
            close(probe);
        }
        if (live) {
            fprintf(stderr, "zarnic: --nbd %s: another program is serving on this socket\n", path);
            return -1;
        }
        unlink(path);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "zarnic: --nbd %s: %s\n", path, strerror(errno));
        return -1;
    }
    // The socket file is made with the user's permissions only, from the start.
    mode_t old = umask(0177);
    int r = bind(fd, (sockaddr *)&addr, sizeof(addr));
    int bind_errno = errno;
    umask(old);
    if (r != 0 || chmod(path, 0600) != 0 || listen(fd, 16) != 0) {
        fprintf(stderr, "zarnic: --nbd %s: %s\n", path, strerror(r != 0 ? bind_errno : errno));
        if (r == 0) {
            unlink(path);
        }
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool host_nbd_open(const char *path) {
    size_t len = strlen(path);
    if (len == 0 || len >= sizeof(socket_path)) {
        fprintf(stderr, "zarnic: --nbd needs a socket path of 1 to %zu bytes\n",
                sizeof(socket_path) - 1);
        return false;
    }
    int fd = host_reset_kept_fd("ZARNIC_NBD_FD");
    if (fd < 0) {
        fd = make_listener(path);
        if (fd < 0) {
            return false;
        }
    }
    memcpy(socket_path, path, len + 1);
    struct stat st;
    if (stat(path, &st) == 0) {
        socket_dev = st.st_dev;
        socket_ino = st.st_ino;
    }
    listen_fd = fd;
    host_keep_fd_across_reset("ZARNIC_NBD_FD", fd);
    host_at_power_off(remove_socket_file);
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "zarnic: --nbd: %s\n", strerror(errno));
        return false;
    }
    host_irq_init();
    host_irq_watch_fd(NBD_IRQ_SLOT, wake_pipe[0], on_jobs_queued);
    if (!start_thread(accept_thread, nullptr)) {
        fprintf(stderr, "zarnic: --nbd: cannot start the server thread\n");
        return false;
    }
    return true;
}

void host_nbd_serve_connection(int fd) {
    jobs_inline = true;
    serve(fd);
    jobs_inline = false;
}
