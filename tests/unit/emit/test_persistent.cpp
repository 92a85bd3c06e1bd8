// Precompiled modules: the header checks, string and object entries, truncated files, a save
// and load round trip, and the disassembler on good and damaged code.

#include <vector>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/persistentcode.h"
#include "supervisor/shared/translate/translate.h"
#include "tests/unit/emit/emit_rig.h"

// Builds module files as byte vectors, loads them from memory and checks either the resulting
// tables and code or the text of the error. file_of joins the parts in the order the loader reads
// them, and load turns a raised exception into a plain result, so one test can run through many
// bad files. The round trip starts from emitted code instead: it saves, loads and compares entries
// by index, because bytecode refers to names and constants by position. The last test skips the
// loader and hands damaged code straight to the disassembler.
typedef std::vector<uint8_t> bytes_t;

// A minimal root raw code: sig 00, size 02 (n_info 1), name index 0, LOAD_CONST_NONE, RETURN.
static const bytes_t tiny_code = {0x28, 0x00, 0x02, 0x00, 0x51, 0x63};

// The default tables are two zero counts, for no names and no objects. Name entries come before
// object entries whenever the counts are not zero.
static bytes_t file_of(bytes_t header, bytes_t tables = {0x00, 0x00}, bytes_t code = tiny_code) {
    header.insert(header.end(), tables.begin(), tables.end());
    header.insert(header.end(), code.begin(), code.end());
    return header;
}

// exc is ZY_OBJ_NULL after a successful load; check it before using cm.
struct Loaded {
    zy_obj_t exc;
    zy_compiled_module_t cm;
};

static Loaded load(const bytes_t &f) {
    Loaded l{};
    // The context must exist before the call, because the loader fills in its constant tables. It
    // starts zeroed.
    l.cm.context = static_cast<zy_module_context_t *>(m_malloc0(sizeof(zy_module_context_t)));
    l.exc = zy_test_catch([&] { zy_raw_code_load_mem(f.data(), f.size(), &l.cm); });
    return l;
}

// Renders the expected message through the same path as a caught exception, so the tests compare
// whole strings without spelling out the message text.
static std::string msg_of(const compressed_string *msg) {
    zy_obj_t e = zy_obj_new_exception_msg(&zy_type_ValueError, msg);
    return zy_test_exc(e);
}

TEST_F(EmitTest, ZycHeaderChecks) {
    std::string incompatible = msg_of(ZY_MSG(zyc_incompatible));
    struct {
        bytes_t header;
        std::string result; // "" for a file that loads
    } cases[] = {
        {{0x5A, 0x06, 0x03, 0x1F}, ""},
        {{0x5A, 0x06, 0x00, 0x1F}, ""}, // bytecode only: sub-version ignored
        {{0x5A, 0x06, 0x03, 0x20}, incompatible},
        {{0x5A, 0x05, 0x03, 0x1F}, incompatible},
        {{0x5B, 0x06, 0x03, 0x1F}, incompatible},
        {{0x59, 0x06, 0x03, 0x1F}, msg_of(ZY_MSG(zyc_foreign_origin))},
        {{0x5A, 0x06, 0x1F, 0x1F}, msg_of(ZY_MSG(zyc_native_unsupported))},
        {{0x5A, 0x06, 0x80 | 0x03, 0x1F}, msg_of(ZY_MSG(zyc_native_unsupported))},
        {{0x5A, 0x06, 0x1C, 0x1F}, incompatible}, // machine code, wrong sub-version
        {{0x5A, 0x06, 0x40, 0x1F}, incompatible}, // architecture flags follow
    };
    for (const auto &c : cases) {
        Loaded l = load(file_of(c.header));
        if (c.result.empty()) {
            EXPECT_EQ(l.exc, ZY_OBJ_NULL) << zy_test_exc(l.exc);
            ASSERT_NE(l.cm.rc, nullptr);
            EXPECT_EQ(l.cm.rc->kind, ZY_CODE_BYTECODE);
            // Five rather than six: the leading kind and length byte is not part of the function
            // data.
            EXPECT_EQ(l.cm.rc->fun_data_len, 5u);
        } else {
            EXPECT_EQ(zy_test_exc(l.exc), c.result) << (int)c.header[0] << " " << (int)c.header[2];
        }
    }
    // If the two messages were equal, the foreign-origin row could not show which check had fired.
    EXPECT_NE(msg_of(ZY_MSG(zyc_foreign_origin)), incompatible);
}

TEST_F(EmitTest, ZycTableEntries) {
    // Strings: static name 5 ("*"), "abc"; objects: b"", (None, True), int, float, str, ....
    bytes_t tables = {0x02, 0x07, 0x0B, 0x06, 'a',  'b', 'c',  0x00, 0x06, 0x00, 0x00, 0x0A,
                      0x02, 0x01, 0x03, 0x07, 0x04, '-', '1',  '2',  '3',  0x08, 0x03, '2',
                      '.',  '5',  0x05, 0x02, 'h',  'i', 0x00, 0x04, 0x09, 0x02, '3',  'j'};
    // The first two bytes count 2 names and 7 objects. A name entry is length << 1 followed by
    // text and a zero byte, or number << 1 | 1 for a static name with no text: 0x0B is 5 << 1 | 1.
    // An object starts with its type; a tuple (0x0A) then has an item count and nested entries.
    // Number text has a length but no closing zero.
    Loaded l = load(file_of({0x5A, 0x06, 0x03, 0x1F}, tables));
    ASSERT_EQ(l.exc, ZY_OBJ_NULL) << zy_test_exc(l.exc);
    const zy_module_constants_t &c = l.cm.context->constants;
    EXPECT_EQ(c.qstr_table[0], ZY_QSTR__star_);
    // The number itself is stored in files, so renumbering the static names would change what
    // existing files mean.
    EXPECT_EQ(c.qstr_table[0], 5u);
    EXPECT_EQ(c.qstr_table[1], qstr_from_str("abc"));
    EXPECT_EQ(c.obj_table[0], zy_const_empty_bytes);
    EXPECT_EQ(zy_test_print(c.obj_table[1]), "(None, True)");
    EXPECT_EQ(c.obj_table[2], ZY_OBJ_NEW_SMALL_INT(-123));
    EXPECT_EQ(c.obj_table[3], zy_obj_new_float(2.5f));
    EXPECT_EQ(zy_test_print(c.obj_table[4]), "'hi'");
    EXPECT_EQ(c.obj_table[5], zy_const_ellipsis);
    EXPECT_EQ(zy_test_print(c.obj_table[6]), "3j");
    EXPECT_EQ(l.cm.n_qstr, 2u);
    EXPECT_EQ(l.cm.n_obj, 7u);

    // In the name rows, 0x83, 0x33 decodes to 3 * 128 + 51 = 435, which is static number 217, and
    // a lone 0x01 is static number 0. Both ends of the range must be refused before any lookup.
    std::string incompatible = msg_of(ZY_MSG(zyc_incompatible));
    // Object type 0 and types above 10; static string numbers outside the pool.
    for (bytes_t bad : {bytes_t{0x00, 0x01, 0x00}, bytes_t{0x00, 0x01, 0x0B},
                        bytes_t{0x01, 0x00, 0x83, 0x33}, bytes_t{0x01, 0x00, 0x01}}) {
        EXPECT_EQ(zy_test_exc(load(file_of({0x5A, 0x06, 0x03, 0x1F}, bad)).exc), incompatible);
    }
    // Raw code kinds other than bytecode.
    EXPECT_EQ(zy_test_exc(
                  load(file_of({0x5A, 0x06, 0x03, 0x1F}, {0, 0}, {0x29, 0, 2, 0, 0x51, 0x63})).exc),
              incompatible);
    // Malformed number text raises the literal parser's ValueError.
    Loaded bad_int = load(file_of({0x5A, 0x06, 0x03, 0x1F}, {0x00, 0x01, 0x07, 0x02, '1', 'x'}));
    EXPECT_TRUE(zy_test_exc_is(bad_int.exc, &zy_type_ValueError));
}

TEST_F(EmitTest, ZycTruncatedFilesAreRejected) {
    // One name and one tuple holding an integer, so the cuts below land in the header, the counts,
    // a string, a nested object and the code.
    bytes_t good = file_of({0x5A, 0x06, 0x03, 0x1F},
                           {0x01, 0x01, 0x06, 'a', 'b', 'c', 0x00, 0x0A, 0x01, 0x07, 0x01, '7'});
    // The uncut file must load, or the failures below would prove nothing about truncation.
    ASSERT_EQ(load(good).exc, ZY_OBJ_NULL);
    std::string incompatible = msg_of(ZY_MSG(zyc_incompatible));
    // Starts at 0, so empty input is covered too.
    for (size_t n = 0; n < good.size(); ++n) {
        bytes_t cut(good.begin(), good.begin() + n);
        EXPECT_EQ(zy_test_exc(load(cut).exc), incompatible) << "cut at " << n;
    }
    // A varuint that never ends (every byte has bit 7 set) stops at the end of the data.
    bytes_t endless = {0x5A, 0x06, 0x03, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(zy_test_exc(load(endless).exc), incompatible);
}

TEST_F(EmitTest, ZycSaveLoadRoundTrip) {
    EmitRig rig;
    rig.add_param("x");
    qstr x = qstr_from_str("x");
    scope_t child{};
    // The child is given finished bytecode by hand, so only the outer function goes through the
    // emitter.
    child.raw_code = zy_emit_glue_new_raw_code();
    // A generator: its signature carries F bit 0 in a second byte, which the loader reads.
    static const uint8_t gen_code[] = {0x80, 0x40, 0x02, 0x00, 0x51, 0x63};
    zy_emit_glue_assign_bytecode(child.raw_code, gen_code, sizeof(gen_code), nullptr, 0,
                                 ZY_SCOPE_FLAG_GENERATOR);
    zy_obj_t items[] = {zy_const_none, ZY_OBJ_NEW_SMALL_INT(-7), zy_obj_new_float(0.1f)};
    rig.run([&](emit_t *e) {
        zy_emit_bc_load_local(e, x, 0, ZY_EMIT_IDOP_LOCAL_FAST);
        zy_emit_bc_load_const_obj(e, zy_obj_new_tuple(3, items));
        zy_emit_bc_load_const_obj(e, zy_obj_new_bytes((const uint8_t *)"\x00\x01", 2));
        zy_emit_bc_load_const_obj(e, zy_obj_new_float(-0.0f));
        zy_emit_bc_load_const_str(e, qstr_from_str("__name__")); // a static-pool name
        zy_emit_bc_make_function(e, &child, 0, 0);
        // Six values are on the stack by now: the local, three constant objects, the string and
        // the function.
        zy_emit_bc_build(e, 6, ZY_EMIT_BUILD_TUPLE);
        zy_emit_bc_return_value(e);
    });
    zy_emit_common_t &ec = rig.ec;
    size_t n_qstr = ec.qstr_map.used;
    // The emitter maps names to indices, while the saver needs an array ordered by index. The loop
    // inverts the map, skipping empty slots, since the map's storage may be larger than its number
    // of entries.
    std::vector<qstr_short_t> qtab(n_qstr);
    for (size_t i = 0; i < ec.qstr_map.alloc; ++i) {
        if (zy_map_slot_is_filled(&ec.qstr_map, i)) {
            qtab[ZY_OBJ_SMALL_INT_VALUE(ec.qstr_map.table[i].value)] =
                (qstr_short_t)ZY_OBJ_QSTR_VALUE(ec.qstr_map.table[i].key);
        }
    }
    zy_module_context_t ctx{};
    // The context borrows both arrays, so qtab must not be resized and the rig must stay alive
    // while ctx is in use.
    ctx.constants.qstr_table = qtab.data();
    ctx.constants.obj_table = ec.const_obj_list.items;
    zy_compiled_module_t cm = {&ctx, rig.scope.raw_code, n_qstr, ec.const_obj_list.len};

    vstr_t out;
    vstr_init(&out, 64);
    ASSERT_EQ(zy_test_catch([&] { zy_raw_code_save(&cm, &out); }), ZY_OBJ_NULL);
    bytes_t file(out.buf, out.buf + out.len);
    EXPECT_EQ(hex(bytes_t(file.begin(), file.begin() + 4)), "5A 06 03 1F");
    // "test.py" is written as text; "__name__" (static 23) as (23 << 1) | 1.
    EXPECT_EQ(file[6], 7u << 1);
    bool found_static = false;
    for (size_t i = 0; i + 1 < file.size(); ++i) {
        // Looks for the pair because 0x2F alone could occur elsewhere. The static name is the last
        // one, so the object table follows it directly.
        found_static |= file[i] == 0x2F && file[i + 1] == 0x0A; // then the tuple entry
    }
    EXPECT_TRUE(found_static);

    Loaded l = load(file);
    ASSERT_EQ(l.exc, ZY_OBJ_NULL) << zy_test_exc(l.exc);
    ASSERT_EQ(l.cm.n_qstr, n_qstr);
    ASSERT_EQ(l.cm.n_obj, cm.n_obj);
    for (size_t i = 0; i < n_qstr; ++i) {
        // Names are interned, so equal text gives the same number in this process and the numbers
        // can be compared directly.
        EXPECT_EQ(l.cm.context->constants.qstr_table[i], qtab[i]);
    }
    for (size_t i = 0; i < cm.n_obj; ++i) {
        // Loaded constants can be new objects, so their printed forms are compared.
        EXPECT_EQ(zy_test_print(l.cm.context->constants.obj_table[i]),
                  zy_test_print(ctx.constants.obj_table[i]));
    }
    // A comparison of float values would accept 0.0 here, because it equals -0.0; comparing the
    // objects also catches a lost sign.
    EXPECT_EQ(l.cm.context->constants.obj_table[2], zy_obj_new_float(-0.0f));
    zy_obj_t t = l.cm.context->constants.obj_table[0];
    // 0.1 has no exact binary form, so this fails if the saved text has too few digits to restore
    // the same float.
    EXPECT_EQ(ZY_OBJ_TO_PTR<zy_obj_tuple_t>(t)->items[2], zy_obj_new_float(0.1f));
    const zy_raw_code_t *rc = l.cm.rc;
    // Byte equality is possible only because both tables keep their order; a moved entry would
    // leave the indices in the code pointing at the wrong name or constant.
    EXPECT_EQ(hex(bytes_t(rc->fun_data, rc->fun_data + rc->fun_data_len)), hex(rig.fun_data()));
    ASSERT_EQ(rc->n_children, 1);
    EXPECT_TRUE(rc->children[0]->is_generator);
    EXPECT_EQ(rc->children[0]->fun_data_len, 6u);

    // The disassembly resolves names and constants and shows every byte.
    vstr_t dis;
    zy_print_t print;
    vstr_init_print(&dis, 256, &print);
    zy_raw_code_print(&print, &l.cm);
    std::string text(dis.buf, dis.len);
    EXPECT_NE(text.find("fun_data: " + hex(rig.fun_data())), std::string::npos) << text;
    EXPECT_NE(text.find("LOAD_CONST_OBJ 1 (b'\\x00\\x01')"), std::string::npos) << text;
    EXPECT_NE(text.find("LOAD_CONST_STRING 3 (__name__)"), std::string::npos) << text;
    // The child's prelude holds name index 0, which is looked up in the module's shared name
    // table, and that table begins with test.py.
    EXPECT_NE(text.find("MAKE_FUNCTION 0 (code test.py)"), std::string::npos) << text;
    EXPECT_NE(text.find("child 0:"), std::string::npos) << text;
}

TEST_F(EmitTest, DisassemblerReportsDamage) {
    // Unknown opcodes, a jump past the end and a truncated operand: all reported, none overrun.
    const uint8_t code[] = {0x00, 0x02, 0x00, 0x00, 0xFA, 0x42, 0x7F, 0x22, 0x81};
    zy_raw_code_t rc{};
    zy_emit_glue_assign_bytecode(&rc, code, sizeof(code), nullptr, 0, 0);
    // The prelude refers to name index 0, so the table needs one entry even for damaged code.
    qstr_short_t qtab[1] = {(qstr_short_t)qstr_from_str("m.py")};
    zy_module_context_t ctx{};
    ctx.constants.qstr_table = qtab;
    zy_compiled_module_t cm = {&ctx, &rc, 1, 0};
    vstr_t dis;
    zy_print_t print;
    vstr_init_print(&dis, 256, &print);
    zy_raw_code_print(&print, &cm);
    std::string text(dis.buf, dis.len);
    EXPECT_NE(text.find("<unknown opcode 0x00>"), std::string::npos) << text;
    EXPECT_NE(text.find("<unknown opcode 0xfa>"), std::string::npos) << text;
    // Offsets count from the end of the prelude. The jump occupies 2 and 3, its operand 0x7F means
    // 127 - 64 = 63, and the target is counted from the next instruction: 4 + 63 = 67.
    EXPECT_NE(text.find("JUMP 63 (to 67)"), std::string::npos) << text;
    EXPECT_NE(text.find("LOAD_CONST_SMALL_INT <truncated operand>"), std::string::npos) << text;

    // A prelude cut short.
    const uint8_t cut[] = {0x80, 0x80};
    zy_emit_glue_assign_bytecode(&rc, cut, sizeof(cut), nullptr, 0, 0);
    // Clears the first listing so that the search below sees only the second one.
    vstr_reset(&dis);
    zy_raw_code_print(&print, &cm);
    EXPECT_NE(std::string(dis.buf, dis.len).find("truncated prelude"), std::string::npos);
}

// Float and imaginary constants are saved as text: a float object's text reads back as the
// same object word, and an imaginary part, which keeps all 32 bits, reads back bit for bit.
TEST_F(EmitTest, ZycFloatConstantsKeepTheirValues) {
    auto from_bits = [](uint32_t u) {
        float f;
        memcpy(&f, &u, sizeof(f));
        return f;
    };
    const uint32_t patterns[] = {0x3DCCCCCD, 0x4707C040, 0x3F800001, 0x7F7FFFFF, 0x00000001,
                                 0x00000007, 0x007FFFFF, 0x00800000, 0xBEAAAAAB, 0x4B800003};
    std::vector<zy_obj_t> consts;
    for (uint32_t u : patterns) {
        consts.push_back(zy_obj_new_float(from_bits(u)));
        consts.push_back(zy_obj_new_complex(0.0f, from_bits(u)));
    }
    EmitRig rig;
    rig.run([&](emit_t *e) {
        for (zy_obj_t o : consts) {
            zy_emit_bc_load_const_obj(e, o);
        }
        zy_emit_bc_build(e, consts.size(), ZY_EMIT_BUILD_TUPLE);
        zy_emit_bc_return_value(e);
    });
    zy_emit_common_t &ec = rig.ec;
    std::vector<qstr_short_t> qtab(ec.qstr_map.used);
    for (size_t i = 0; i < ec.qstr_map.alloc; ++i) {
        if (zy_map_slot_is_filled(&ec.qstr_map, i)) {
            qtab[ZY_OBJ_SMALL_INT_VALUE(ec.qstr_map.table[i].value)] =
                (qstr_short_t)ZY_OBJ_QSTR_VALUE(ec.qstr_map.table[i].key);
        }
    }
    zy_module_context_t ctx{};
    ctx.constants.qstr_table = qtab.data();
    ctx.constants.obj_table = ec.const_obj_list.items;
    zy_compiled_module_t cm = {&ctx, rig.scope.raw_code, qtab.size(), ec.const_obj_list.len};
    vstr_t out;
    vstr_init(&out, 64);
    ASSERT_EQ(zy_test_catch([&] { zy_raw_code_save(&cm, &out); }), ZY_OBJ_NULL);
    Loaded l = load(bytes_t(out.buf, out.buf + out.len));
    ASSERT_EQ(l.exc, ZY_OBJ_NULL) << zy_test_exc(l.exc);
    ASSERT_EQ(l.cm.n_obj, cm.n_obj);
    for (size_t i = 0; i < cm.n_obj; ++i) {
        zy_obj_t want = ctx.constants.obj_table[i];
        zy_obj_t got = l.cm.context->constants.obj_table[i];
        if (zy_obj_is_float(want)) {
            EXPECT_EQ(got, want) << zy_test_print(want);
        } else {
            float re, im, want_re, want_im;
            zy_obj_complex_get(want, &want_re, &want_im);
            zy_obj_complex_get(got, &re, &im);
            EXPECT_EQ(memcmp(&im, &want_im, sizeof(im)), 0) << zy_test_print(want);
            EXPECT_EQ(re, 0.0f);
        }
    }
}
