// Argument checking and parsing, validators, and the non-local exit with jump callbacks.

#include <functional>

#include "tests/unit/zytest.h"
#include "py/pystack.h"

// Drives the argument-count check, the table-based argument parser, the validators and the
// non-local jump. In the argument tests the calls run inside zy_test_catch, which gives the raised
// exception or ZY_OBJ_NULL, and zy_test_exc turns that into "Type: message" text that a case can
// compare. The jump tests push handlers with nlr_push themselves and record callback order in
// callback_log and callback_count, so a test must reset the count before it raises.
class Args : public ZyTest {};

static zy_obj_t I(zy_int_t v) {
    return ZY_OBJ_NEW_SMALL_INT(v);
}
static zy_obj_t Q(qstr q) {
    return ZY_OBJ_NEW_QSTR(q);
}

// The wording depends on the signature: equal min and max give "takes 1 positional arguments but 2
// were given", while a range gives "missing" below min and "expected at most" above max. Keywords
// are refused even when the positional count, here 0 of 0-1, is fine.
TEST_F(Args, CheckNumSig) {
    struct {
        size_t n_args, n_kw, min, max;
        bool kw;
        const char *exc; // nullptr: accepted
    } cases[] = {
        {1, 0, 1, 1, false, nullptr},
        {0, 1, 0, 1, false, "TypeError: function doesn't take keyword arguments"},
        {2, 0, 1, 1, false, "TypeError: function takes 1 positional arguments but 2 were given"},
        {0, 0, 2, 3, false, "TypeError: function missing 2 required positional arguments"},
        {4, 0, 2, 3, false, "TypeError: function expected at most 3 arguments, got 4"},
        {70000, 2, 0, ZY_OBJ_FUN_ARGS_MAX, true, nullptr},
    };
    for (auto &c : cases) {
        zy_obj_t e = zy_test_catch([&] { zy_arg_check_num(c.n_args, c.n_kw, c.min, c.max, c.kw); });
        if (c.exc == nullptr) {
            EXPECT_EQ(e, ZY_OBJ_NULL) << zy_test_exc(e);
        } else {
            EXPECT_EQ(zy_test_exc(e), c.exc);
        }
    }
    // The signature packs the keyword flag in bit 0, max from bit 1 and min from bit 17, which
    // leaves 16 bits for max. For (2, 3, true) that is 262144 + 6 + 1 = 262151.
    EXPECT_EQ(ZY_OBJ_FUN_MAKE_SIG(2, 3, true), (2u << 17) | (3u << 1) | 1u);
}

// The order of rows is both the positional order and the index into the output: key lands in
// out[0], value in out[1], reverse in out[2]. The third member is the default for an argument that
// is not passed.
static const zy_arg_t ab_args[] = {
    {ZY_QSTR_key, ZY_ARG_OBJ | ZY_ARG_REQUIRED, {.u_obj = ZY_OBJ_NULL}},
    {ZY_QSTR_value, ZY_ARG_INT, {.u_int = 7}},
    {ZY_QSTR_reverse, ZY_ARG_BOOL | ZY_ARG_KW_ONLY, {.u_bool = false}},
};

// args holds n_pos values followed by n_kw name/value pairs, and out needs room for one entry per
// row of ab_args. Success reads as "(no exception)".
static std::string parse(size_t n_pos, size_t n_kw, const zy_obj_t *args, zy_arg_val_t *out) {
    return zy_test_exc(zy_test_catch([&] {
        zy_arg_parse_all_kw_array(n_pos, n_kw, args, ZY_ARRAY_SIZE(ab_args), ab_args, out);
    }));
}

TEST_F(Args, ParseAll) {
    zy_arg_val_t out[3];
    zy_obj_t a1[] = {I(1)};
    EXPECT_EQ(parse(1, 0, a1, out), "(no exception)");
    EXPECT_EQ(out[0].u_obj, I(1));
    EXPECT_EQ(out[1].u_int, 7);
    EXPECT_FALSE(out[2].u_bool);

    // Four words, but n_kw is 1 because a pair counts once. The 5 given for reverse is reduced to
    // true by its bool kind.
    zy_obj_t a2[] = {I(1), I(2), Q(ZY_QSTR_reverse), I(5)};
    EXPECT_EQ(parse(2, 1, a2, out), "(no exception)");
    EXPECT_EQ(out[1].u_int, 2);
    EXPECT_TRUE(out[2].u_bool);

    // Keywords may come in another order than the table, and True given for an int parameter is
    // stored as 1.
    zy_obj_t a3[] = {Q(ZY_QSTR_value), zy_const_true, Q(ZY_QSTR_key), I(4)};
    EXPECT_EQ(parse(0, 2, a3, out), "(no exception)");
    EXPECT_EQ(out[0].u_obj, I(4));
    EXPECT_EQ(out[1].u_int, 1);

    EXPECT_EQ(parse(0, 0, nullptr, out), "TypeError: 'key' argument required");
    // The third value would fall on reverse, which is keyword only, so two positionals are the
    // limit although the table has three rows.
    zy_obj_t a4[] = {I(1), I(2), I(3)};
    EXPECT_EQ(parse(3, 0, a4, out), "TypeError: extra positional arguments given");
    zy_obj_t a5[] = {I(1), I(2), I(3), I(4)};
    EXPECT_EQ(parse(4, 0, a5, out), "TypeError: extra positional arguments given");
    // f(1, key=2): the keyword names a parameter already given by position.
    zy_obj_t a6[] = {I(1), Q(ZY_QSTR_key), I(2)};
    EXPECT_EQ(parse(1, 1, a6, out), "TypeError: unexpected keyword argument 'key'");
    zy_obj_t a7[] = {I(1), Q(ZY_QSTR_count), I(2)};
    EXPECT_EQ(parse(1, 1, a7, out), "TypeError: unexpected keyword argument 'count'");
    // The array has contents but both counts are 0, so the parser must not look at it and reports
    // key as missing.
    zy_obj_t a8[] = {Q(ZY_QSTR_value), Q(ZY_QSTR_append)};
    EXPECT_EQ(parse(0, 0, a8, out), "TypeError: 'key' argument required");
}

// std::function lets rows with unrelated calls share one table. A bad index raises IndexError,
// whereas bad values and lengths raise ValueError and wrong types TypeError.
TEST_F(Args, Validators) {
    struct {
        std::function<void()> f;
        const char *exc;
    } cases[] = {
        {[] { zy_arg_validate_int(3, 3, ZY_QSTR_count); }, nullptr},
        {[] { zy_arg_validate_int(2, 3, ZY_QSTR_count); }, "ValueError: count must be 3"},
        {[] { zy_arg_validate_int_min(-1, 0, ZY_QSTR_count); }, "ValueError: count must be >= 0"},
        {[] { zy_arg_validate_int_range(9, 0, 8, ZY_QSTR_count); },
         "ValueError: count must be 0-8"},
        {[] { zy_arg_validate_length(2, 3, ZY_QSTR_key); }, "ValueError: key length must be 3"},
        {[] { zy_arg_validate_length_min(2, 3, ZY_QSTR_key); },
         "ValueError: key length must be >= 3"},
        {[] { zy_arg_validate_length_max(4, 3, ZY_QSTR_key); },
         "ValueError: key length must be <= 3"},
        {[] { zy_arg_validate_length_range(9, 1, 3, ZY_QSTR_key); },
         "ValueError: key length must be 1-3"},
        {[] { zy_arg_validate_index_range(5, 0, 4, ZY_QSTR_index); },
         "IndexError: index out of range"},
        {[] { zy_arg_validate_type(zy_const_empty_tuple, &zy_type_list, ZY_QSTR_key); },
         "TypeError: key must be of type list, not tuple"},
        {[] { zy_arg_validate_type_string(ZY_OBJ_NEW_QSTR(ZY_QSTR_key), ZY_QSTR_key); }, nullptr},
        {[] { zy_arg_validate_type_string(ZY_OBJ_NEW_SMALL_INT(1), ZY_QSTR_key); },
         "TypeError: key must be of type str, not int"},
        {[] { zy_arg_error_invalid(ZY_QSTR_key); }, "ValueError: invalid key"},
        {[] { zy_arg_error_unimpl_kw(); },
         "NotImplementedError: keyword argument(s) not implemented - use normal args instead"},
    };
    for (auto &c : cases) {
        zy_obj_t e = zy_test_catch(c.f);
        EXPECT_EQ(zy_test_exc(e), c.exc ? c.exc : "(no exception)");
    }
    // The validators hand back the value they checked, so a caller can validate and assign in one
    // expression.
    EXPECT_EQ(zy_arg_validate_int_range(5, 0, 8, ZY_QSTR_count), 5);
    EXPECT_EQ(zy_arg_validate_length_range(2, 1, 3, ZY_QSTR_key), 2u);
}

// ---- non-local exit ----

static int callback_log[8];
// Next free slot of callback_log. log_callback does not check the bound, so a test may log eight
// entries at most between resets.
static int callback_count;

// node has to stay the first member: registration passes &n.node, and log_callback casts the
// pointer it gets straight to the whole struct.
struct logging_node_t {
    nlr_jump_callback_node_t node;
    int tag;
};
static void log_callback(void *ctx) {
    callback_log[callback_count++] = static_cast<logging_node_t *>(ctx)->tag;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Each level registers a node in its own stack frame before going deeper, so deep_raise(2)
// registers tags 2, 1, 0 and then raises with all three still registered.
static void deep_raise(int depth) {
    logging_node_t n;
    n.tag = depth;
    nlr_push_jump_callback(&n.node, log_callback);
    if (depth == 0) {
        zy_raise_msg(&zy_type_ValueError, nullptr);
    }
    deep_raise(depth - 1);
    nlr_pop_jump_callback(false);
}
#pragma GCC diagnostic pop

class Nlr : public ZyTest {};

// The handler is pushed in a deeper frame than the outer callback node, as real code does.
static void catch_deep_raise(uint8_t *pystack_before) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is installed. A later jump makes it return a second time
    // with a nonzero value, and nlr.ret_val then holds the exception.
    if (nlr_push(&nlr) == 0) {
        zy_pystack_alloc(64); // abandoned frames' Python stack is released by the jump
        deep_raise(2);
        ADD_FAILURE() << "no jump";
        nlr_pop();
    } else {
        // There is no nlr_pop in this branch because the jump has already removed the handler;
        // popping belongs to the normal path only.
        EXPECT_TRUE(zy_test_exc_is(ZY_OBJ_FROM_PTR(nlr.ret_val), &zy_type_ValueError));
    }
    EXPECT_EQ(ZY_STATE_THREAD(pystack_cur), pystack_before);
}

TEST_F(Nlr, JumpRunsCallbacksOfAbandonedFramesNewestFirst) {
    callback_count = 0;
    logging_node_t outer;
    outer.tag = 99;
    nlr_push_jump_callback(&outer.node, log_callback);
    catch_deep_raise(ZY_STATE_THREAD(pystack_cur));
    // ASSERT stops the test here, so the entries below are not read unless they were written.
    ASSERT_EQ(callback_count, 3); // the node outside the handler is not run
    EXPECT_EQ(callback_log[0], 0);
    EXPECT_EQ(callback_log[1], 1);
    EXPECT_EQ(callback_log[2], 2);
    EXPECT_EQ(ZY_STATE_THREAD(nlr_jump_callback_top), &outer.node);
    // Passing true removes the node and also runs its callback, which brings the count to 4 and
    // logs tag 99.
    nlr_pop_jump_callback(true);
    EXPECT_EQ(callback_count, 4);
    EXPECT_EQ(callback_log[3], 99);
}

TEST_F(Nlr, NestedHandlersAndPop) {
    nlr_buf_t *top_before = ZY_STATE_THREAD(nlr_top);
    nlr_buf_t outer, inner;
    // Changed between nlr_push and the jump back to it, so it must be volatile; otherwise its
    // value after the jump could be stale.
    volatile int reached = 0;
    if (nlr_push(&outer) == 0) {
        if (nlr_push(&inner) == 0) {
            // Removing the inner handler makes the outer one current, so the KeyError passes by
            // the inner else branch and reached stays 1 until the outer one sets 3.
            nlr_pop(); // normal exit of the inner region
            reached = 1;
            zy_raise_msg(&zy_type_KeyError, nullptr); // goes to the outer handler
        } else {
            reached = 2;
        }
        nlr_pop();
    } else {
        EXPECT_EQ(reached, 1);
        EXPECT_TRUE(zy_test_exc_is(ZY_OBJ_FROM_PTR(outer.ret_val), &zy_type_KeyError));
        reached = 3;
    }
    EXPECT_EQ(reached, 3);
    EXPECT_EQ(ZY_STATE_THREAD(nlr_top), top_before);
}
