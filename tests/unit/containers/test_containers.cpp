// Container internals that Python code cannot observe: list capacity and the null slots beyond
// the length, slice bound normalisation, the byte comparison and repetition helpers, allocation
// sizes that would wrap, attribute-named tuples, the set entry points the interpreter uses,
// iteration without allocation, and the finaliser-carrying iterator.

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/objseq.h"
#include "tests/unit/zytest.h"

namespace {

// Exercises the runtime's containers straight from C++, so that a test can look at fields such as
// a list's alloc and items as well as at printed results. Tests build their objects with the
// zy_obj_new_* constructors, act on them through the same entry points the runtime uses, and then
// compare object words, printed text or raw slots. Calls expected to raise run inside
// zy_test_catch, which hands the exception back for a type check. The helpers below unwrap a list,
// check its unused slots, call a method by name and make integers. The one piece of state shared
// outside a test is the finaliser counter, which its test resets first.
class ContainersTest : public ZyTest {
  protected:
    // GoogleTest constructs the fixture before it calls SetUp, so a size given here is already in
    // place when set-up code runs.
    ContainersTest() { heap_size = 32 * 1024; }
};

// Gives direct access to len, alloc and items. The argument must really be a list, since the
// fields are read through the resulting pointer.
zy_obj_list_t *as_list(zy_obj_t o) {
    return ZY_OBJ_TO_PTR<zy_obj_list_t>(o);
}

// Every slot from len to alloc holds the null word.
bool tail_is_clear(zy_obj_t o) {
    // The loop covers only len up to alloc, so a list that is exactly full passes without a slot
    // being read. A stale word in this tail would also keep a dead object reachable for the
    // collector.
    zy_obj_list_t *l = as_list(o);
    for (size_t i = l->len; i < l->alloc; i++) {
        if (l->items[i] != ZY_OBJ_NULL) {
            return false;
        }
    }
    return true;
}

zy_obj_t call_method(zy_obj_t self, const char *name, std::vector<zy_obj_t> args) {
    // The first two slots belong to zy_load_method, which fills in the method and its self; the
    // arguments follow from index 2. The count given to the call leaves those two slots out, so
    // "popleft" with no arguments uses a buffer of 2 and a count of 0.
    std::vector<zy_obj_t> call(2 + args.size());
    zy_load_method(self, qstr_from_str(name), call.data());
    for (size_t i = 0; i < args.size(); i++) {
        call[2 + i] = args[i];
    }
    return zy_call_method_n_kw(args.size(), 0, call.data());
}

// A small integer is held in the object word itself, so EXPECT_EQ against I(3) compares values.
// That would not work for objects on the heap, where the word is a pointer.
zy_obj_t I(zy_int_t v) {
    return zy_obj_new_int(v);
}

TEST_F(ContainersTest, ListCapacityGrowsByDoublingAndShrinksByHalving) {
    // An empty list still gets 4 slots. The fifth append finds them full and doubles the capacity
    // to 8.
    zy_obj_t l = zy_obj_new_list(0, nullptr);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    for (int i = 0; i < 5; i++) {
        zy_obj_list_append(l, I(i));
    }
    EXPECT_EQ(as_list(l)->alloc, 8u);
    EXPECT_TRUE(tail_is_clear(l));
    zy_obj_list_pop(l, 4);
    EXPECT_EQ(as_list(l)->alloc, 8u); // 4 of 8: not yet less than half full
    // This leaves 3 items in 8 slots, which is under half, so the capacity halves to 4. Removing
    // index 0 also moves the remaining items down, and the slot freed at the end must be nulled.
    zy_obj_list_pop(l, 0);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    EXPECT_EQ(zy_test_print(l), "[1, 2, 3]");
    EXPECT_TRUE(tail_is_clear(l));

    // extend by a list: exactly len + other + 4 when short; insert grows like append
    zy_obj_t other = zy_obj_new_list(6, nullptr);
    for (int i = 0; i < 6; i++) {
        as_list(other)->items[i] = I(10 + i);
    }
    // The list holds 3 items in 4 slots and needs 9, so the new capacity is 3 + 6 + 4 = 13.
    zy_obj_list_extend(l, other);
    EXPECT_EQ(as_list(l)->len, 9u);
    EXPECT_EQ(as_list(l)->alloc, 13u);
    for (int i = 0; i < 5; i++) {
        // Index -100 is clamped to the front instead of raising. Going from 9 to 14 items passes
        // the capacity of 13 once, which doubles it to 26.
        zy_obj_list_insert(l, I(-100), I(i));
    }
    EXPECT_EQ(as_list(l)->len, 14u);
    EXPECT_EQ(as_list(l)->alloc, 26u);
    // Clearing goes back to the starting capacity of 4 rather than keeping the 26 slots.
    zy_obj_list_clear(l);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    EXPECT_EQ(as_list(l)->len, 0u);
    EXPECT_TRUE(tail_is_clear(l));
}

TEST_F(ContainersTest, SliceAssignmentGrowsExactlyAndClearsVacatedSlots) {
    zy_obj_t items[3] = {I(1), I(2), I(3)};
    zy_obj_t l = zy_obj_new_list(3, items);
    zy_obj_t seven = zy_obj_new_list(7, nullptr);
    for (int i = 0; i < 7; i++) {
        as_list(seven)->items[i] = I(7);
    }
    // One item is replaced by seven, so the length becomes 3 - 1 + 7 = 9. Unlike extend, slice
    // assignment adds no spare slots, and alloc is 9 as well.
    zy_obj_subscr(l, zy_obj_new_slice(I(1), I(2), zy_const_none), seven);
    EXPECT_EQ(as_list(l)->len, 9u);
    EXPECT_EQ(as_list(l)->alloc, 9u);
    // A null value asks zy_obj_subscr to delete. Removing positions 0 to 7 of the 9 leaves just
    // the last item, 3, and the vacated slots must not keep their old words.
    zy_obj_subscr(l, zy_obj_new_slice(I(0), I(8), zy_const_none), ZY_OBJ_NULL);
    EXPECT_EQ(zy_test_print(l), "[3]");
    EXPECT_TRUE(tail_is_clear(l));
    // popping through deletion by index also keeps the tail clear
    zy_obj_list_append(l, I(4));
    zy_obj_subscr(l, I(0), ZY_OBJ_NULL);
    EXPECT_EQ(zy_test_print(l), "[4]");
    EXPECT_TRUE(tail_is_clear(l));
}

// For a negative step the stop that comes back is the last position that may be visited, not one
// past it. With length 4, [3:1:-1] gives start 3 and stop 2, which covers items 3 and 2. A stop
// above the start then means an empty range, as in [1:3:-1], where it is 2 against a start of 1.
TEST_F(ContainersTest, SliceBoundsForCopying) {
    struct Case {
        zy_obj_t start, stop, step;
        size_t len;
        zy_int_t want_start, want_stop, want_step;
        bool fast;
    };
    const zy_obj_t N = zy_const_none;
    const Case cases[] = {
        {N, N, N, 5, 0, 5, 1, true},
        {I(-2), N, N, 5, 3, 5, 1, true},
        {I(4), I(1), N, 5, 4, 4, 1, true}, // crossed bounds: an empty range
        {I(-10), I(10), N, 4, 0, 4, 1, true},
        {N, N, I(-1), 3, 2, 0, -1, false}, // stop -1 moved up by one
        {I(3), I(1), I(-1), 4, 3, 2, -1, false},
        {I(1), I(3), I(-1), 4, 1, 2, -1, false}, // stop limited to start + 1
        {N, N, I(2), 0, 0, 0, 2, false},
        {I(100), N, I(-2), 5, 4, 0, -2, false},
    };
    for (const Case &c : cases) {
        zy_bound_slice_t b;
        // The return value tells the caller whether the range is contiguous. In this table it is
        // true for the rows with step 1, including the empty crossed range, and false for the
        // others even when the length is 0.
        bool fast =
            zy_seq_get_fast_slice_indexes(c.len, zy_obj_new_slice(c.start, c.stop, c.step), &b);
        std::string what = zy_test_print(zy_obj_new_slice(c.start, c.stop, c.step)) + " len " +
                           std::to_string(c.len);
        EXPECT_EQ(b.start, c.want_start) << what;
        EXPECT_EQ(b.stop, c.want_stop) << what;
        EXPECT_EQ(b.step, c.want_step) << what;
        EXPECT_EQ(fast, c.fast) << what;
    }
    zy_bound_slice_t b;
    // A step of zero could never advance, so it is rejected with ValueError instead of being
    // normalised.
    zy_obj_t exc =
        zy_test_catch([&] { zy_obj_slice_indices(zy_obj_new_slice(N, N, I(0)), 3, &b); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_ValueError)) << zy_test_exc(exc);
}

TEST_F(ContainersTest, ByteComparisonIsUnsignedAndLengthBreaksTies) {
    struct Case {
        const char *a, *b;
        bool lt, le, eq, ge, gt;
    };
    const Case cases[] = {
        {"abc", "abc", false, true, true, true, false},
        {"ab", "abc", true, true, false, false, false},
        {"abd", "abc", false, false, false, true, true},
        {"\x80", "\x01", false, false, false, true, true}, // 0x80 is large, not negative
        {"", "", false, true, true, true, false},
        {"", "a", true, true, false, false, false},
    };
    for (const Case &c : cases) {
        // Lengths come from strlen, so the strings in the table must not contain a zero byte. The
        // casts to uint8_t matter for "\x80", since plain char may be signed.
        auto cmp = [&](zy_binary_op_t op) {
            return zy_seq_cmp_bytes(op, reinterpret_cast<const uint8_t *>(c.a), strlen(c.a),
                                    reinterpret_cast<const uint8_t *>(c.b), strlen(c.b));
        };
        EXPECT_EQ(cmp(ZY_BINARY_OP_LESS), c.lt) << c.a << " < " << c.b;
        EXPECT_EQ(cmp(ZY_BINARY_OP_LESS_EQUAL), c.le) << c.a << " <= " << c.b;
        EXPECT_EQ(cmp(ZY_BINARY_OP_EQUAL), c.eq) << c.a << " == " << c.b;
        EXPECT_EQ(cmp(ZY_BINARY_OP_MORE_EQUAL), c.ge) << c.a << " >= " << c.b;
        EXPECT_EQ(cmp(ZY_BINARY_OP_MORE), c.gt) << c.a << " > " << c.b;
    }
}

TEST_F(ContainersTest, RepetitionAndAllocationSizesDoNotWrap) {
    EXPECT_EQ(zy_seq_multiply_len(3, 4), 12u);
    EXPECT_EQ(zy_seq_multiply_len(1, 0x7FFFFFFF), 0x7FFFFFFFu);
    // The product is 0x80000000, one more than the largest accepted length of 0x7FFFFFFF. It would
    // still fit an unsigned 32-bit word, so checking for wrap-around alone would miss it.
    zy_obj_t exc = zy_test_catch([] { zy_seq_multiply_len(2, 0x40000000); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_OverflowError)) << zy_test_exc(exc);
    // This product is 2**32, which becomes 0 in 32 bits and would look like a valid empty result.
    exc = zy_test_catch([] { zy_seq_multiply_len(0x10000, 0x10000); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_OverflowError)) << zy_test_exc(exc);

    // 2**30 words are 2**32 bytes: the size must not wrap round to a small block.
    exc = zy_test_catch([] { zy_obj_new_tuple(0x40000000, nullptr); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_MemoryError)) << zy_test_exc(exc);
    exc = zy_test_catch([] { zy_obj_new_list(0x40000000, nullptr); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_MemoryError)) << zy_test_exc(exc);

    // A failed repetition leaves the operand as it was.
    zy_obj_t items[2] = {I(1), I(2)};
    zy_obj_t l = zy_obj_new_list(2, items);
    // Two items repeated 0x20000000 times make 0x40000000 items. That count is within the length
    // limit, so the failure comes from the size in bytes and is a MemoryError, not an
    // OverflowError.
    exc = zy_test_catch([&] { zy_binary_op(ZY_BINARY_OP_MULTIPLY, l, I(0x20000000)); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_MemoryError)) << zy_test_exc(exc);
    EXPECT_EQ(zy_test_print(l), "[1, 2]");

    uint8_t out[6];
    // Copies 2 items of 1 byte 3 times. The buffer holds exactly those 6 bytes with no terminator,
    // which is why the string below is built with an explicit length.
    zy_seq_multiply("ab", 1, 2, 3, out);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 6), "ababab");
}

// EXPECT_EQ compares object words, so these checks are about identity: an empty result from
// construction, repetition, slicing or addition must be the one shared object and not merely an
// equal tuple.
TEST_F(ContainersTest, EmptyTupleIsShared) {
    zy_obj_t items[1] = {I(1)};
    EXPECT_EQ(zy_obj_new_tuple(0, items), zy_const_empty_tuple);
    zy_obj_t t = zy_obj_new_tuple(1, items);
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_MULTIPLY, t, I(0)), zy_const_empty_tuple);
    EXPECT_EQ(
        zy_obj_subscr(t, zy_obj_new_slice(I(1), zy_const_none, zy_const_none), ZY_OBJ_SENTINEL),
        zy_const_empty_tuple);
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_ADD, zy_const_empty_tuple, zy_const_empty_tuple),
              zy_const_empty_tuple);
}

TEST_F(ContainersTest, AttributeNamedTuple) {
    static qstr fields[2];
    fields[0] = qstr_from_str("sysname");
    fields[1] = qstr_from_str("release");
    zy_obj_t items[2] = {zy_obj_new_str("zarnic", 6), I(3)};
    zy_obj_t t = zy_obj_new_attrtuple(fields, 2, items);
    EXPECT_EQ(zy_test_print(t), "(sysname='zarnic', release=3)");
    EXPECT_EQ(zy_load_attr(t, fields[1]), I(3));
    zy_obj_t exc = zy_test_catch([&] { zy_load_attr(t, qstr_from_str("machine")); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_AttributeError)) << zy_test_exc(exc);
    // Fields can be read by name but not assigned, even when the name exists.
    exc = zy_test_catch([&] { zy_store_attr(t, fields[0], I(1)); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_AttributeError)) << zy_test_exc(exc);
    // It is tuple-compatible: array access, indexing, comparison and iteration work.
    size_t len;
    zy_obj_t *arr;
    zy_obj_get_array(t, &len, &arr);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(zy_obj_subscr(t, I(-1), ZY_OBJ_SENTINEL), I(3));
    // Equality is checked with each kind on the left, since the left operand may decide which
    // comparison code runs.
    EXPECT_TRUE(zy_obj_equal(zy_obj_new_tuple(2, items), t));
    EXPECT_TRUE(zy_obj_equal(t, zy_obj_new_tuple(2, items)));
    // This local hides the as_list helper for the rest of the test. Its printed form has no field
    // names, because iteration yields the values alone.
    zy_obj_t as_list = zy_obj_new_list(0, nullptr);
    list_extend_from_iter(as_list, t);
    EXPECT_EQ(zy_test_print(as_list), "['zarnic', 3]");
}

TEST_F(ContainersTest, SetEntryPointsOfTheInterpreter) {
    zy_obj_t items[4] = {I(1), I(2), I(1), zy_obj_new_str("a", 1)};
    zy_obj_t s = zy_obj_new_set(4, items);
    EXPECT_EQ(zy_obj_len(s), I(3));
    // The 2 is already present, so only the 5 raises the count, from 3 to 4.
    zy_obj_set_store(s, I(2));
    zy_obj_set_store(s, I(5));
    EXPECT_EQ(zy_obj_len(s), I(4));
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_IN, I(5), s), zy_const_true);
    zy_obj_t exc = zy_test_catch([&] { zy_obj_set_store(s, zy_obj_new_list(0, nullptr)); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_TypeError)) << zy_test_exc(exc);
    // copy keeps the table size and the item positions
    zy_obj_t c = call_method(s, "copy", {});
    const zy_set_t &a = ZY_OBJ_TO_PTR<zy_obj_set_t>(s)->set;
    const zy_set_t &b = ZY_OBJ_TO_PTR<zy_obj_set_t>(c)->set;
    // This has to be an ASSERT: the loop below indexes both tables up to a.alloc and would run
    // past the copy's table if that were smaller.
    ASSERT_EQ(a.alloc, b.alloc);
    EXPECT_EQ(a.used, b.used);
    for (size_t i = 0; i < a.alloc; i++) {
        EXPECT_EQ(a.table[i], b.table[i]);
    }
}

TEST_F(ContainersTest, IterationInTheCallersBufferAllocatesNothing) {
    zy_obj_t items[3] = {I(1), I(2), I(3)};
    zy_obj_t seqs[] = {zy_obj_new_list(3, items), zy_obj_new_tuple(3, items),
                       zy_obj_new_set(3, items)};
    for (zy_obj_t seq : seqs) {
        // The sequences are built before the first reading, so the difference covers only making
        // the iterator and stepping it. The iterator may live inside buf, which must therefore
        // last until the loop ends. The sum of 6 shows that the items were visited, in whatever
        // order the set yields them.
        gc_info_t before, after;
        gc_info(&before);
        zy_obj_iter_buf_t buf;
        zy_obj_t it = zy_getiter(seq, &buf);
        zy_int_t sum = 0;
        for (zy_obj_t x; (x = zy_iternext(it)) != ZY_OBJ_STOP_ITERATION;) {
            sum += ZY_OBJ_SMALL_INT_VALUE(x);
        }
        gc_info(&after);
        EXPECT_EQ(sum, 6);
        EXPECT_EQ(before.used, after.used) << zy_obj_get_type_str(seq);
    }
}

// A finaliser receives only the object, so the count is kept at namespace scope, and the test sets
// it to 0 before use.
int finaliser_runs = 0;

zy_obj_t counting_finaliser(zy_obj_t self) {
    (void)self;
    finaliser_runs++;
    return zy_const_none;
}

zy_obj_t no_items(zy_obj_t self) {
    (void)self;
    return ZY_OBJ_STOP_ITERATION;
}

// Kept out of line so that the only pointer to the iterator lives in a frame that is gone when
// this returns. If it were inlined, the pointer could stay in the test's own frame, where the
// conservative scan would find it and keep the object alive.
ZY_NOINLINE void make_finalised_iterator() {
    auto *it = zy_obj_malloc_with_finaliser<zy_obj_polymorph_iter_with_finaliser_t>(
        &zy_type_polymorph_iter_with_finaliser);
    // Both function pointers are set before the object is used, as zy_iternext calls through the
    // first and the collector through the second.
    it->iternext = no_items;
    it->finaliser = counting_finaliser;
    EXPECT_EQ(zy_iternext(ZY_OBJ_FROM_PTR(it)), ZY_OBJ_STOP_ITERATION);
}

TEST_F(ContainersTest, IteratorWithFinaliserRunsItWhenCollected) {
    finaliser_runs = 0;
    make_finalised_iterator();
    // Conservative scanning may still see a stale word on the stack now and then; a few
    // collections after clearing some stack make the release practically certain.
    volatile char scrub[512];
    memset(const_cast<char *>(scrub), 0, sizeof(scrub));
    for (int i = 0; i < 3 && finaliser_runs == 0; i++) {
        gc_collect();
    }
    EXPECT_EQ(finaliser_runs, 1);
}

TEST_F(ContainersTest, DequeRingWrapsAndOverflowDiscards) {
    // The arguments are an empty iterable and a maximum length of 3. The ring gets 4 slots, one
    // more than can be in use.
    zy_obj_t args[2] = {zy_const_empty_tuple, I(3)};
    zy_obj_t d = zy_call_function_n_kw(ZY_OBJ_FROM_PTR(&zy_type_deque), 2, 0, args);
    const zy_obj_deque_t *dq = ZY_OBJ_TO_PTR<zy_obj_deque_t>(d);
    EXPECT_EQ(dq->alloc, 4u);
    for (int i = 0; i < 10; i++) {
        // Appending to a full deque drops the oldest item. After 3 is appended the content is 1,
        // 2, 3 and popleft leaves 2, 3; after 7 it is 5, 6, 7 and popleft leaves 6, 7. Appending 8
        // and 9 then ends with 7, 8, 9.
        zy_obj_deque_append(d, I(i));
        if (i % 4 == 3) {
            call_method(d, "popleft", {});
        }
    }
    // The ring has wrapped several times; the slots that are not in use hold null.
    size_t in_use = 0;
    for (size_t i = 0; i < dq->alloc; i++) {
        in_use += dq->items[i] != ZY_OBJ_NULL;
    }
    EXPECT_EQ(in_use, 3u);
    zy_obj_t l = zy_obj_new_list(0, nullptr);
    list_extend_from_iter(l, d);
    EXPECT_EQ(zy_test_print(l), "[7, 8, 9]");
    // Negative indexes count from the newest end, so -3 is the oldest of the three items, wherever
    // it lies in the ring.
    EXPECT_EQ(zy_obj_subscr(d, I(-3), ZY_OBJ_SENTINEL), I(7));
}

} // namespace
