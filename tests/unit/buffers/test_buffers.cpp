// Typed arrays, the element helpers and the stream methods, where Python cannot see the
// details: spare-slot accounting, view offsets, byte-level packing, and streams that deliver
// data in pieces or report "nothing now" (EAGAIN).

#include <cmath>
#include <string>
#include <vector>

#include "py/binary.h"
#include "py/objarray.h"
#include "py/objstr.h"
#include "py/stream.h"
#include "tests/unit/zytest.h"

namespace {

zy_obj_t I(zy_int_t v) {
    return zy_obj_new_int(v);
}

zy_obj_t call_fun(const void *fun, std::initializer_list<zy_obj_t> args) {
    return zy_call_function_n_kw(ZY_OBJ_FROM_PTR(fun), args.size(), 0, args.begin());
}

// self.name(*args). A plain array: a raise jumps over this frame without destructors.
zy_obj_t call(zy_obj_t self, const char *name, std::initializer_list<zy_obj_t> args) {
    zy_obj_t a[8];
    zy_load_method(self, qstr_from_str(name), a);
    std::copy(args.begin(), args.end(), a + 2);
    return zy_call_method_n_kw(args.size(), 0, a);
}

zy_obj_array_t *A(zy_obj_t o) {
    return ZY_OBJ_TO_PTR<zy_obj_array_t>(o);
}

// The repr of what f returns, or "!TypeName" when it raises.
template <typename F> std::string eval(F &&f) {
    zy_obj_t result = ZY_OBJ_NULL;
    zy_obj_t exc = zy_test_catch([&] { result = f(); });
    if (exc != ZY_OBJ_NULL) {
        return std::string("!") + qstr_str(zy_obj_get_type_qstr(exc));
    }
    return zy_test_print(result, PRINT_REPR);
}

} // namespace

class Buffers : public ZyTest {};

TEST_F(Buffers, AppendGrowsByEightAndExtendReallocatesExactly) {
    zy_obj_t a = ZY_OBJ_FROM_PTR(array_new('i', 0));
    for (int i = 0; i < 9; i++) {
        array_append(a, I(i));
    }
    EXPECT_EQ(A(a)->len, 9u);
    EXPECT_EQ(A(a)->free, 7u);
    // Extending by itself reads the source again after the storage moved.
    array_extend(a, a);
    EXPECT_EQ(A(a)->len, 18u);
    EXPECT_EQ(A(a)->free, 0u);
    EXPECT_EQ(zy_test_print(a),
              "array('i', [0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8])");
    // Room to spare: extend uses it without reallocating.
    zy_obj_t b = ZY_OBJ_FROM_PTR(array_new(BYTEARRAY_TYPECODE, 0));
    array_append(b, I(1));
    void *items = A(b)->items;
    array_extend(b, zy_obj_new_bytes(reinterpret_cast<const uint8_t *>("abc"), 3));
    EXPECT_EQ(A(b)->items, items);
    EXPECT_EQ(A(b)->len, 4u);
    EXPECT_EQ(A(b)->free, 4u);
    // A value out of range leaves the array untouched.
    EXPECT_EQ(eval([&] { return array_append(b, I(256)); }), "!OverflowError");
    EXPECT_EQ(A(b)->len, 4u);
    EXPECT_EQ(A(b)->free, 4u);
}

TEST_F(Buffers, SliceAssignmentKeepsCounts) {
    zy_obj_t b = zy_obj_new_bytearray(6, "abcdef");
    zy_obj_t sl = zy_obj_new_slice(I(1), I(2), zy_const_none);
    // Growth past the spare slots reallocates to the exact size: free is 0 afterwards.
    zy_obj_subscr(b, sl, zy_obj_new_bytes(reinterpret_cast<const uint8_t *>("XYZ"), 3));
    EXPECT_EQ(zy_test_print(b), "bytearray(b'aXYZcdef')");
    EXPECT_EQ(A(b)->len, 8u);
    EXPECT_EQ(A(b)->free, 0u);
    // Shrinking turns the dropped elements into spare slots.
    zy_obj_subscr(b, zy_obj_new_slice(I(0), I(4), zy_const_none), zy_const_empty_bytes);
    EXPECT_EQ(zy_test_print(b), "bytearray(b'cdef')");
    EXPECT_EQ(A(b)->len, 4u);
    EXPECT_EQ(A(b)->free, 4u);
    // Assigning an array to a slice of itself works from a copy.
    zy_obj_subscr(b, zy_obj_new_slice(I(1), I(2), zy_const_none), b);
    EXPECT_EQ(zy_test_print(b), "bytearray(b'ccdefef')");
    EXPECT_EQ(A(b)->len + A(b)->free, 8u);
}

TEST_F(Buffers, ArraySizesThatOverflowAreMemoryErrors) {
    EXPECT_EQ(eval([] { return ZY_OBJ_FROM_PTR(array_new('i', 0x40000000u)); }), "!MemoryError");
    EXPECT_EQ(eval([] { return ZY_OBJ_FROM_PTR(array_new('q', SIZE_MAX / 4)); }), "!MemoryError");
    EXPECT_EQ(eval([] { return ZY_OBJ_FROM_PTR(array_new('x', 1)); }), "!ValueError");
    // Adoption by reference keeps the very buffer.
    uint8_t *data = static_cast<uint8_t *>(m_malloc(4));
    memcpy(data, "wxyz", 4);
    zy_obj_t b = zy_obj_new_bytearray_by_ref(4, data);
    EXPECT_EQ(A(b)->items, data);
    EXPECT_EQ(zy_test_print(b), "bytearray(b'wxyz')");
}

TEST_F(Buffers, MemoryviewOffsetsAndCasts) {
    zy_obj_t b = zy_obj_new_bytearray(8, "\x01\x02\x03\x04\x05\x06\x07\x08");
    zy_obj_t m = call_fun(&zy_type_memoryview, {b});
    EXPECT_TRUE(A(m)->typecode & ZY_OBJ_ARRAY_TYPECODE_FLAG_RW);
    // A slice of a slice keeps the storage head and adds the offsets.
    zy_obj_t s1 =
        zy_obj_subscr(m, zy_obj_new_slice(I(2), zy_const_none, zy_const_none), ZY_OBJ_SENTINEL);
    zy_obj_t s2 =
        zy_obj_subscr(s1, zy_obj_new_slice(I(2), zy_const_none, zy_const_none), ZY_OBJ_SENTINEL);
    EXPECT_EQ(A(s2)->items, A(b)->items);
    EXPECT_EQ(A(s2)->free, 4u);
    EXPECT_EQ(A(s2)->len, 4u);
    // memoryview(view) keeps the head pointer and offset too.
    zy_obj_t s3 = call_fun(&zy_type_memoryview, {s2});
    EXPECT_EQ(A(s3)->items, A(b)->items);
    EXPECT_EQ(A(s3)->free, 4u);
    // The offset is rescaled to the new element size.
    zy_obj_t c = call(s2, "cast", {ZY_OBJ_NEW_QSTR(qstr_from_str("i"))});
    EXPECT_EQ(A(c)->free, 1u);
    EXPECT_EQ(A(c)->len, 1u);
    EXPECT_EQ(zy_test_print(zy_obj_subscr(c, I(0), ZY_OBJ_SENTINEL)), "134678021");
    EXPECT_TRUE(A(c)->typecode & ZY_OBJ_ARRAY_TYPECODE_FLAG_RW);
    // A view starting off the new element boundary cannot keep its start: refused.
    EXPECT_EQ(eval([&] { return call(s1, "cast", {ZY_OBJ_NEW_QSTR(qstr_from_str("q"))}); }),
              "!TypeError");
    // Views of bytes are read-only.
    zy_obj_t ro = call_fun(&zy_type_memoryview,
                           {zy_obj_new_bytes(reinterpret_cast<const uint8_t *>("ab"), 2)});
    EXPECT_FALSE(A(ro)->typecode & ZY_OBJ_ARRAY_TYPECODE_FLAG_RW);
    zy_buffer_info_t bi;
    EXPECT_FALSE(zy_get_buffer(ro, &bi, ZY_BUFFER_WRITE));
    EXPECT_TRUE(zy_get_buffer(s2, &bi, ZY_BUFFER_RW));
    EXPECT_EQ(bi.buf, static_cast<uint8_t *>(A(b)->items) + 4);
    EXPECT_EQ(bi.len, 4u);
}

TEST_F(Buffers, ViewOffsetsAreLimitedTo24Bits) {
    // A large view over memory that is never touched: only the offset arithmetic runs.
    static uint8_t fake[4];
    zy_obj_t m = zy_obj_new_memoryview('B', 0x2000000, fake);
    zy_obj_t ok = zy_obj_subscr(m, zy_obj_new_slice(I(0xFFFFFF), zy_const_none, zy_const_none),
                                ZY_OBJ_SENTINEL);
    EXPECT_EQ(A(ok)->free, 0xFFFFFFu);
    EXPECT_EQ(eval([&] {
                  return zy_obj_subscr(m,
                                       zy_obj_new_slice(I(0x1000000), I(0x1000001), zy_const_none),
                                       ZY_OBJ_SENTINEL);
              }),
              "!OverflowError");
    // The sum of two offsets is checked too.
    EXPECT_EQ(eval([&] {
                  return zy_obj_subscr(ok, zy_obj_new_slice(I(1), I(2), zy_const_none),
                                       ZY_OBJ_SENTINEL);
              }),
              "!OverflowError");
}

TEST_F(Buffers, IntegerHelpers) {
    uint8_t buf[8];
    // A wide destination is sign-filled and the value sits at its least significant end.
    zy_binary_set_int(8, buf, 4, -2, true);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
    zy_binary_set_int(8, buf, 4, 0x01020304, false);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{4, 3, 2, 1, 0, 0, 0, 0}));
    zy_binary_set_int(2, buf, 4, 0x1234, true);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[1], 0x34);
    const uint8_t neg[3] = {0x80, 0x00, 0x01};
    EXPECT_EQ(zy_binary_get_int(3, true, true, neg), -0x7FFFFF);
    EXPECT_EQ(zy_binary_get_int(3, false, true, neg), 0x800001);
    EXPECT_EQ(zy_binary_get_int(3, true, false, neg), 0x010080);
    EXPECT_EQ(
        zy_binary_get_int(8, true, false,
                          reinterpret_cast<const uint8_t *>("\xff\xff\xff\xff\xff\xff\xff\xff")),
        -1);
    size_t align;
    EXPECT_EQ(zy_binary_get_size('@', 'd', &align), 8u);
    EXPECT_EQ(align, 8u);
    EXPECT_EQ(zy_binary_get_size('<', 'd', &align), 8u);
    EXPECT_EQ(align, 1u);
    EXPECT_EQ(eval([] { return I((zy_int_t)zy_binary_get_size('=', 'i', nullptr)); }),
              "!ValueError");
    EXPECT_EQ(eval([] { return I((zy_int_t)zy_binary_get_size('@', 'P', nullptr)); }),
              "!ValueError");
}

TEST_F(Buffers, HalfPrecision) {
    // Expected bits as IEEE 754 binary16 gives them (round half up on the dropped bits).
    struct Case {
        float f;
        uint16_t h;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},           {-2.0f, 0xC000},          {65504.0f, 0x7BFF},  {65520.0f, 0x7C00},
        {1e6f, 0x7C00},           {INFINITY, 0x7C00},       {-INFINITY, 0xFC00}, {0.0f, 0x0000},
        {-0.0f, 0x8000},          {6.1035156e-05f, 0x0400}, // smallest normal
        {3.0517578e-05f, 0x0200},                           // 2**-15: a subnormal half
        {5.9604645e-08f, 0x0001},                           // smallest subnormal
        {2.9802322e-08f, 0x0001},                           // half of it rounds up
        {1e-10f, 0x0000},         {1e-40f, 0x0000},         // float subnormals are far below
        {1.0009766f, 0x3C01},     {1.00048828125f, 0x3C01}, // a tie rounds up
        {0.33325195f, 0x3555},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zy_binary_float_to_half(c.f), c.h) << c.f;
    }
    EXPECT_EQ(zy_binary_half_to_float(0x0001), 5.9604645e-08f);
    EXPECT_EQ(zy_binary_half_to_float(0x03FF), 6.0975552e-05f);
    EXPECT_EQ(zy_binary_half_to_float(0xC000), -2.0f);
    EXPECT_TRUE(std::isinf(zy_binary_half_to_float(0x7C00)));
    EXPECT_TRUE(std::isnan(zy_binary_half_to_float(0x7E00)));
    EXPECT_EQ(zy_binary_half_to_float(0x8000), 0.0f);
    EXPECT_TRUE(std::signbit(zy_binary_half_to_float(0x8000)));
}

// ---- a scripted stream ----

namespace {

// Each step of the script is either a run of bytes (served across as many reads as the reader
// asks for) or the marker "\x01EAGAIN" (one read fails with EAGAIN).
struct fake_stream_t {
    zy_obj_base_t base;
    const std::vector<std::string> *script;
    size_t step;
    size_t pos;
    size_t write_room; // bytes accepted before writes report EAGAIN
    size_t reads;      // read calls made
    std::string *written;
};

const char *const kEagain = "\x01"
                            "EAGAIN";

zy_uint_t fake_read(zy_obj_t o, void *buf, zy_uint_t size, int *errcode) {
    fake_stream_t *s = ZY_OBJ_TO_PTR<fake_stream_t>(o);
    s->reads++;
    if (s->step >= s->script->size()) {
        return 0;
    }
    const std::string &cur = (*s->script)[s->step];
    if (cur == kEagain) {
        s->step++;
        *errcode = ZY_EAGAIN;
        return ZY_STREAM_ERROR;
    }
    size_t n = std::min<size_t>(size, cur.size() - s->pos);
    memcpy(buf, cur.data() + s->pos, n);
    s->pos += n;
    if (s->pos == cur.size()) {
        s->step++;
        s->pos = 0;
    }
    return n;
}

zy_uint_t fake_write(zy_obj_t o, const void *buf, zy_uint_t size, int *errcode) {
    fake_stream_t *s = ZY_OBJ_TO_PTR<fake_stream_t>(o);
    if (s->write_room == 0) {
        *errcode = ZY_EAGAIN;
        return ZY_STREAM_ERROR;
    }
    size_t n = std::min<size_t>(size, s->write_room);
    s->written->append(static_cast<const char *>(buf), n);
    s->write_room -= n;
    return n;
}

zy_uint_t fake_ioctl(zy_obj_t o, zy_uint_t request, uintptr_t arg, int *errcode) {
    (void)o;
    (void)arg;
    *errcode = request == ZY_STREAM_FLUSH ? ZY_EIO : ZY_EINVAL;
    return ZY_STREAM_ERROR;
}

const zy_stream_p_t fake_text_p = {.name = ZY_PROTOCOL_STREAM,
                                   .read = fake_read,
                                   .write = fake_write,
                                   .ioctl = fake_ioctl,
                                   .is_text = true};
const zy_stream_p_t fake_bin_p = {
    .name = ZY_PROTOCOL_STREAM, .read = fake_read, .write = fake_write, .ioctl = fake_ioctl};
const zy_stream_p_t fake_no_write_p = {.name = ZY_PROTOCOL_STREAM, .read = fake_read};

ZY_DEFINE_CONST_OBJ_TYPE(fake_text_type, ZY_QSTR_FakeTextStream, ZY_TYPE_FLAG_NONE, protocol,
                         &fake_text_p);
ZY_DEFINE_CONST_OBJ_TYPE(fake_bin_type, ZY_QSTR_FakeStream, ZY_TYPE_FLAG_NONE, protocol,
                         &fake_bin_p);
ZY_DEFINE_CONST_OBJ_TYPE(fake_ro_type, ZY_QSTR_FakeStream, ZY_TYPE_FLAG_NONE, protocol,
                         &fake_no_write_p);

} // namespace

class Streams : public ZyTest {
  protected:
    std::vector<std::string> script;
    std::string written;

    zy_obj_t make(const zy_obj_type_t *type, std::vector<std::string> steps,
                  size_t write_room = 0) {
        script = std::move(steps);
        fake_stream_t *s = zy_obj_malloc<fake_stream_t>(type);
        s->script = &script;
        s->step = 0;
        s->pos = 0;
        s->write_room = write_room;
        s->reads = 0;
        s->written = &written;
        return ZY_OBJ_FROM_PTR(s);
    }
    static fake_stream_t *F(zy_obj_t o) { return ZY_OBJ_TO_PTR<fake_stream_t>(o); }
};

TEST_F(Streams, TextReadCountsCharactersAcrossSplitReads) {
    // é (two bytes) arrives split over two reads; the third character is a 3-byte one split too.
    zy_obj_t s = make(&fake_text_type, {"a\xc3", "\xa9", "\xe2\x82", "\xac", "tail"});
    EXPECT_EQ(eval([&] {
                  return call_fun(&zy_stream_read_obj, {s, I(3)});
              }),
              "'a\xc3\xa9\xe2\x82\xac'");
    // Nothing beyond the three characters was consumed.
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_read_obj, {s}); }), "'tail'");
}

TEST_F(Streams, NonBlockingReads) {
    zy_obj_t s = make(&fake_bin_type, {kEagain, "ab", kEagain, "cd"});
    // EAGAIN before anything: None.
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_read_obj, {s, I(5)}); }), "None");
    // EAGAIN after some bytes: a short result.
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_read_obj, {s, I(5)}); }), "b'ab'");
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_read_obj, {s}); }), "b'cd'");

    zy_obj_t t = make(&fake_text_type, {kEagain, "x\ny", kEagain, "z\n"});
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_unbuffered_readline_obj, {t}); }), "None");
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_unbuffered_readline_obj, {t}); }), "'x\\n'");
    // readline takes one byte per read, so it never runs past the line.
    EXPECT_EQ(F(t)->reads, 3u);
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_unbuffered_readline_obj, {t}); }), "'y'");
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_unbuffered_readline_obj, {t}); }), "'z\\n'");

    zy_obj_t r = make(&fake_text_type, {kEagain});
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_read_obj, {r}); }), "None");
    zy_obj_t r2 = make(&fake_text_type, {"ab", kEagain, "cd"});
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_read_obj, {r2}); }), "'ab'");
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_read_obj, {r2, I(1)}); }), "'c'");

    // readinto: None when nothing arrived.
    zy_obj_t ri = make(&fake_bin_type, {kEagain, "xyz"});
    zy_obj_t ba = zy_obj_new_bytearray(2, "..");
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_readinto_obj, {ri, ba}); }), "None");
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_readinto_obj, {ri, ba}); }), "2");
    EXPECT_EQ(zy_test_print(ba), "bytearray(b'xy')");
}

TEST_F(Streams, NonBlockingWrites) {
    zy_obj_t s = make(&fake_bin_type, {}, 3);
    zy_obj_t data = zy_obj_new_bytes(reinterpret_cast<const uint8_t *>("hello"), 5);
    // Part accepted, then EAGAIN: the count of what went.
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_write_obj, {s, data}); }), "3");
    // Nothing accepted: None.
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_write_obj, {s, data}); }), "None");
    EXPECT_EQ(written, "hel");
    // The ONCE flag returns after one call.
    F(s)->write_room = 10;
    int err;
    EXPECT_EQ(zy_stream_rw(s, const_cast<char *>("abcdef"), 6, &err,
                           ZY_STREAM_RW_WRITE | ZY_STREAM_RW_ONCE),
              6u);
    EXPECT_EQ(err, 0);
}

TEST_F(Streams, ErrorsBecomeOSError) {
    zy_obj_t s = make(&fake_bin_type, {});
    zy_obj_t exc = zy_test_catch([&] { call_fun(&zy_stream_flush_obj, {s}); });
    ASSERT_TRUE(zy_test_exc_is(exc, &zy_type_OSError));
    EXPECT_EQ(zy_test_print(exc, PRINT_REPR).find("5") != std::string::npos, true);
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_tell_obj, {s}); }), "!OSError");
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_seek_obj, {s, I(-1)}); }), "!OSError");
    // A missing operation, or no stream at all.
    zy_obj_t ro = make(&fake_ro_type, {});
    EXPECT_EQ(eval([&] {
                  return call_fun(&zy_stream_write_obj, {ro, zy_const_empty_bytes});
              }),
              "!OSError");
    EXPECT_EQ(eval([&] { return call_fun(&zy_stream_read_obj, {I(5)}); }), "!OSError");
    EXPECT_EQ(zy_get_stream(I(5)), nullptr);
    EXPECT_EQ(zy_get_stream(ro), &fake_no_write_p);
}
