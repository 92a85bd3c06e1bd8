// The parser: node encoding, tree simplification, constant folding, const(), errors.

#include "tests/unit/parse/parse_fixture.h"

struct tree_case_t {
    const char *src;
    const char *expect;
};

class Parser : public ParseTest {
  protected:
    void run_cases(const tree_case_t *cases, size_t n, zy_parse_input_kind_t kind) {
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(tree(cases[i].src, kind), cases[i].expect) << "source: " << cases[i].src;
        }
    }
};

TEST_F(Parser, NodeEncoding) {
    EXPECT_EQ(zy_parse_node_new_small_int(-3), (zy_parse_node_t)ZY_OBJ_NEW_SMALL_INT(-3));
    zy_parse_node_t id = zy_parse_node_new_leaf(ZY_PARSE_NODE_ID, ZY_QSTR_const);
    EXPECT_EQ(id & 0xf, 0x2u);
    EXPECT_TRUE(ZY_PARSE_NODE_IS_ID(id) && ZY_PARSE_NODE_IS_LEAF(id));
    EXPECT_EQ(ZY_PARSE_NODE_LEAF_ARG(id), ZY_QSTR_const);
    // A string leaf is the interned-string object word itself.
    zy_parse_node_t s = zy_parse_node_new_leaf(ZY_PARSE_NODE_STRING, ZY_QSTR_const);
    EXPECT_EQ((zy_obj_t)s, ZY_OBJ_NEW_QSTR(ZY_QSTR_const));
    EXPECT_EQ(zy_parse_node_convert_to_obj(s), ZY_OBJ_NEW_QSTR(ZY_QSTR_const));
    zy_parse_node_t tok = zy_parse_node_new_leaf(ZY_PARSE_NODE_TOKEN, ZY_TOKEN_KW_NONE);
    EXPECT_EQ(tok, (zy_parse_node_t)(0xa | (ZY_TOKEN_KW_NONE << 4)));
    EXPECT_TRUE(ZY_PARSE_NODE_IS_TOKEN_KIND(tok, ZY_TOKEN_KW_NONE));
    EXPECT_FALSE(ZY_PARSE_NODE_IS_STRUCT(tok));

    // The constant helpers.
    struct {
        zy_parse_node_t pn;
        bool is_const, is_true;
        zy_obj_t obj;
    } consts[] = {
        {zy_parse_node_new_small_int(0), true, false, ZY_OBJ_NEW_SMALL_INT(0)},
        {zy_parse_node_new_small_int(7), true, true, ZY_OBJ_NEW_SMALL_INT(7)},
        {zy_parse_node_new_leaf(ZY_PARSE_NODE_TOKEN, ZY_TOKEN_KW_FALSE), true, false,
         zy_const_false},
        {zy_parse_node_new_leaf(ZY_PARSE_NODE_TOKEN, ZY_TOKEN_KW_TRUE), true, true, zy_const_true},
        {tok, true, false, zy_const_none},
        {zy_parse_node_new_leaf(ZY_PARSE_NODE_TOKEN, ZY_TOKEN_ELLIPSIS), true, true,
         zy_const_ellipsis},
        {zy_parse_node_new_leaf(ZY_PARSE_NODE_STRING, ZY_QSTR_), true, false,
         ZY_OBJ_NEW_QSTR(ZY_QSTR_)},
        {id, false, false, ZY_OBJ_NULL},
        {ZY_PARSE_NODE_NULL, false, false, ZY_OBJ_NULL},
    };
    for (auto &c : consts) {
        EXPECT_EQ(zy_parse_node_is_const(c.pn), c.is_const) << c.pn;
        EXPECT_EQ(zy_parse_node_is_const_true(c.pn), c.is_const && c.is_true) << c.pn;
        EXPECT_EQ(zy_parse_node_is_const_false(c.pn), c.is_const && !c.is_true) << c.pn;
        if (c.is_const) {
            EXPECT_EQ(zy_parse_node_convert_to_obj(c.pn), c.obj);
        }
    }
}

TEST_F(Parser, ExtractListAndStructNodes) {
    zy_parse_tree_t t = zy_parse(lexer_for("f(a, b, c)\n"), ZY_PARSE_EVAL_INPUT);
    ASSERT_TRUE(ZY_PARSE_NODE_IS_STRUCT_KIND(t.root, RULE_eval_input));
    zy_parse_node_struct_t *eval = (zy_parse_node_struct_t *)t.root;
    ASSERT_EQ(ZY_PARSE_NODE_STRUCT_NUM_NODES(eval), 2u);
    EXPECT_TRUE(ZY_PARSE_NODE_IS_STRUCT_KIND(eval->nodes[1], RULE_eval_input_2));
    ASSERT_TRUE(ZY_PARSE_NODE_IS_STRUCT_KIND(eval->nodes[0], RULE_atom_expr_normal));
    zy_parse_node_struct_t *call = (zy_parse_node_struct_t *)eval->nodes[0];
    EXPECT_EQ(call->source_line, 1u);
    EXPECT_EQ(ZY_PARSE_NODE_STRUCT_NUM_NODES(call), 2u);
    zy_parse_node_struct_t *paren = (zy_parse_node_struct_t *)call->nodes[1];
    ASSERT_EQ(ZY_PARSE_NODE_STRUCT_KIND(paren), RULE_trailer_paren);
    zy_parse_node_t *items;
    EXPECT_EQ(zy_parse_node_extract_list(&paren->nodes[0], RULE_arglist, &items), 3u);
    EXPECT_EQ(ZY_PARSE_NODE_LEAF_ARG(items[2]), qstr_from_str("c"));
    // A node of another kind is a list of one; null is a list of none.
    EXPECT_EQ(zy_parse_node_extract_list(&call->nodes[0], RULE_arglist, &items), 1u);
    EXPECT_EQ(items, &call->nodes[0]);
    zy_parse_node_t null_pn = ZY_PARSE_NODE_NULL;
    EXPECT_EQ(zy_parse_node_extract_list(&null_pn, RULE_arglist, &items), 0u);
    EXPECT_NE(t.chunk, nullptr);
    zy_parse_tree_clear(&t);
    EXPECT_EQ(t.chunk, nullptr);
}

TEST_F(Parser, Simplification) {
    const tree_case_t file_cases[] = {
        {"", "(file_input -)"},
        {"x = 1 + y\n", "(expr_stmt x (arith_expr 1 t63 y))"},
        {"x = 1 + 2\n", "(expr_stmt x 3)"},
        {"x = 1\ny = 2\n", "(file_input_2 (expr_stmt x 1) (expr_stmt y 2))"},
        {"x += 1\n", "(expr_stmt x (expr_stmt_augassign t76 1))"},
        {"a = b = c\n", "(expr_stmt a (expr_stmt_assign_list b c))"},
        {"def f(a): return a\n", "(funcdef f a - (return_stmt a) -)"},
        {"class C(B): pass\n", "(classdef C B (pass_stmt) -)"},
        {"if x:\n  y\nelse:\n  z\n", "(if_stmt x (expr_stmt y -) - (expr_stmt z -))"},
        {"x = [i for i in y]\n",
         "(expr_stmt x (atom_bracket (testlist_comp i (comp_for i y - -))))"},
        {"import a.b as c\n", "(import_name (dotted_as_name (dotted_name a b) c))"},
        // lone constants become empty statements in modules
        {"'''doc'''\n", "(pass_stmt)"},
        {"42\nx\n", "(file_input_2 (pass_stmt) (expr_stmt x -))"},
        {"1, 2\n", "(pass_stmt)"},
    };
    run_cases(file_cases, ZY_ARRAY_SIZE(file_cases), ZY_PARSE_FILE_INPUT);

    const tree_case_t eval_cases[] = {
        {"(x)", "x"},
        {"((x))", "x"},
        {"()", "(atom_paren -)"},
        {"(a, 2)", "(atom_paren (testlist_comp a 2))"},
        {"(a, b, c)", "(atom_paren (testlist_comp a b c))"},
        {"(a,)", "(atom_paren (testlist_comp a))"},
        {"[1, 2]", "(atom_bracket (testlist_comp 1 2))"},
        {"f(x).y",
         "(atom_expr_normal f (atom_expr_trailers (trailer_paren x) (trailer_period y)))"},
        {"a < b <= c", "(comparison a t52 b t55 c)"},
        {"a not in b", "(comparison a (comp_op_not_in) b)"},
        {"lambda: 1", "(lambdef - 1 -)"},
        {"x[1:2]", "(atom_expr_normal x (trailer_bracket (subscript_2 1 (subscript_3 2))))"},
        {"{a: 1}", "(atom_brace (dictorsetmaker_item a 1))"},
        {"None", "t15"},
        {"'abc'", "'abc'"},
        {"'abcdefghijklm'", "#'abcdefghijklm'"}, // longer than 10 bytes: not interned
        {"b'ab'", "#b'ab'"},
        {"...", "t13"},
    };
    run_cases(eval_cases, ZY_ARRAY_SIZE(eval_cases), ZY_PARSE_EVAL_INPUT);

    // At the prompt a lone constant is kept so that it can be printed.
    EXPECT_EQ(tree("'doc'\n", ZY_PARSE_SINGLE_INPUT), "(expr_stmt 'doc' -)");
    EXPECT_EQ(tree("\n", ZY_PARSE_SINGLE_INPUT), "t5");
}

TEST_F(Parser, ConstantTuples) {
    const tree_case_t cases[] = {
        {"(1, 2)", "#(1, 2)"},
        {"(1, 2, 3)", "#(1, 2, 3)"},
        {"(1,)", "#(1,)"},
        {"1, 2", "#(1, 2)"},
        {"x[1, 2]", "(atom_expr_normal x (trailer_bracket #(1, 2)))"},
        {"(None, 'a', (), ...)", "#(None, 'a', (), Ellipsis)"},
        {"((1, 2), 3)", "#((1, 2), 3)"},
        {"(1, x, 3)", "(atom_paren (testlist_comp 1 x 3))"},
    };
    run_cases(cases, ZY_ARRAY_SIZE(cases), ZY_PARSE_EVAL_INPUT);
    EXPECT_EQ(tree("x = 1, 2\n"), "(expr_stmt x #(1, 2))");
    EXPECT_EQ(tree("return 1, 2\n"), "(return_stmt #(1, 2))");
}

TEST_F(Parser, ConstantFolding) {
    const tree_case_t cases[] = {
        {"2 + 3 * 4", "14"},
        {"7 // 2 - 7 % 3 + (1 << 4) - (256 >> 2)", "-46"},
        {"-5", "-5"},
        {"+-~5", "6"},
        {"6 | 1 ^ 2 & 3", "7"},
        {"2 ** 10", "1024"},
        {"1 / 0", "(term 1 t68 0)"}, // raises: left for run time
        {"1 << -1", "(shift_expr 1 t61 -1)"},
        {"~1.5", "(factor_2 t51 #1.5)"},   // ~ folds only ints
        {"1j * 1j", "(term #1j t65 #1j)"}, // a complex result is not folded
        {"'a' + 'b'", "(arith_expr 'a' t63 'b')"},
        {"x + 1 + 2", "(arith_expr x t63 1 t63 2)"},
        // logical folding
        {"x or False or y", "(or_test x y)"},
        {"True or f()", "t16"},
        {"x or 1 or y", "(or_test x 1)"},
        {"x and 0 and y", "(and_test x 0)"},
        {"True and x", "x"},
        {"x and True", "(and_test x t16)"},
        {"not False", "t16"},
        {"not 3", "t14"},
        {"not x", "(not_test_2 x)"},
    };
    run_cases(cases, ZY_ARRAY_SIZE(cases), ZY_PARSE_EVAL_INPUT);

    // Floats fold through the runtime's float arithmetic, when the build has it.
    zy_obj_t probe = zy_test_catch([] {
        zy_binary_op(ZY_BINARY_OP_MULTIPLY, zy_obj_new_float(1.5f), ZY_OBJ_NEW_SMALL_INT(2));
    });
    if (probe == ZY_OBJ_NULL) {
        EXPECT_EQ(tree("1.5 * 2", ZY_PARSE_EVAL_INPUT), "#3.0");
        EXPECT_EQ(tree("-0.5", ZY_PARSE_EVAL_INPUT), "#-0.5");
        std::string r = tree("2 ** 0.5", ZY_PARSE_EVAL_INPUT);
        EXPECT_EQ(r.rfind("#1.414", 0), 0u) << r;
    } else {
        EXPECT_EQ(tree("1.5 * 2", ZY_PARSE_EVAL_INPUT), "(term #1.5 t65 2)");
    }
}

TEST_F(Parser, ConstDefinitions) {
    const tree_case_t cases[] = {
        {"N = const(5)\nx = N + 1\n", "(file_input_2 (expr_stmt N 5) (expr_stmt x 6))"},
        {"_N = const(5)\nx = _N\n", "(file_input_2 (pass_stmt) (expr_stmt x 5))"},
        {"N = const(2 ** 20)\nx = N\n",
         "(file_input_2 (expr_stmt N 1048576) (expr_stmt x 1048576))"},
        {"S = const('text')\nx = S\n", "(file_input_2 (expr_stmt S 'text') (expr_stmt x #'text'))"},
        {"T = const((1, 2))\nx = T\n",
         "(file_input_2 (expr_stmt T #(1, 2)) (expr_stmt x #(1, 2)))"},
        {"N: int = const(3)\nx = N\n",
         "(file_input_2 (expr_stmt N (annassign int 3)) (expr_stmt x 3))"},
        // only names in atom positions are replaced
        {"N = const(1)\nx.N = N\n",
         "(file_input_2 (expr_stmt N 1) (expr_stmt (atom_expr_normal x (trailer_period N)) 1))"},
        {"N = const(f())\n", "SyntaxError: const() argument must be a constant @1"},
        {"x = 1\nN = const(\n  y)\n", "SyntaxError: const() argument must be a constant @2"},
        {"N = const()\n", "SyntaxError: const() argument must be a constant @1"},
        // a const() that is not a plain assignment is an ordinary call
        {"N += const(1)\n",
         "(expr_stmt N (expr_stmt_augassign t76 (atom_expr_normal const (trailer_paren 1))))"},
    };
    run_cases(cases, ZY_ARRAY_SIZE(cases), ZY_PARSE_FILE_INPUT);
}

TEST_F(Parser, NumberLiterals) {
    const tree_case_t cases[] = {
        {"0x1F", "31"},
        {"0o17", "15"},
        {"0b101", "5"},
        {"00", "0"},
        {"1_000", "1000"},
        {"1073741823", "1073741823"},
        {"1e3", "#1000.0"},
        {".5", "#0.5"},
        {"3j", "#3j"},
        {"1.5J", "#1.5j"},
        {"012", "SyntaxError: invalid syntax for integer with base 0 @1"},
        {"0x", "SyntaxError: invalid syntax for integer with base 16 @1"},
        {"12abc", "SyntaxError: invalid syntax for integer with base 10 @1"},
        {"1e", "SyntaxError: invalid syntax for number @1"},
        {"1.2.3", "SyntaxError: invalid syntax for number @1"},
        // Values beyond the small-int range become heap-int constants.
        {"1073741824", "#1073741824"},
    };
    run_cases(cases, ZY_ARRAY_SIZE(cases), ZY_PARSE_EVAL_INPUT);
    EXPECT_EQ(tree("\n\nx = 1jj\n"), "SyntaxError: invalid syntax for number @3");
}

TEST_F(Parser, SyntaxErrors) {
    const tree_case_t cases[] = {
        {"  x = 1\n", "IndentationError: unexpected indent @1"},
        {"x = 1\n    y = 2\n", "IndentationError: unexpected indent @2"},
        {"if x:\n    y\n  z\n",
         "IndentationError: unindent doesn't match any outer indent level @2"},
        {"if x:\ny\n", "SyntaxError: invalid syntax @2"},
        {"x = f'{}'\n", "SyntaxError: malformed f-string @1"},
        {"x = = 1\n", "SyntaxError: invalid syntax @1"},
        {"a\nb c\n", "SyntaxError: invalid syntax @2"},
        {"x = $\n", "SyntaxError: invalid syntax @1"},
        {"x = 'abc\n", "SyntaxError: invalid syntax @1"},
        {"x = '\\x4'\n", "SyntaxError: invalid syntax @1"},
        {"x = 'a' b'b'\n", "SyntaxError: invalid syntax @1"},
        {"def f(:\n  pass\n", "SyntaxError: invalid syntax @1"},
        {"f(a for a in b\n\n", "SyntaxError: invalid syntax @3"},
        {"x = (1,\n2,\n", "SyntaxError: invalid syntax @3"},
        {"a, b c\n", "SyntaxError: invalid syntax @1"},
        {"x < \n", "SyntaxError: invalid syntax @1"},
    };
    run_cases(cases, ZY_ARRAY_SIZE(cases), ZY_PARSE_FILE_INPUT);
    EXPECT_EQ(tree("", ZY_PARSE_EVAL_INPUT), "SyntaxError: invalid syntax @1");
    EXPECT_EQ(tree("x = 1\n", ZY_PARSE_EVAL_INPUT), "SyntaxError: invalid syntax @1");

    // The traceback entry names the lexer's source.
    zy_obj_t exc = zy_test_catch([&] {
        zy_parse(zy_lexer_new_from_str_len(qstr_from_str("code.py"), "\n\n)", 3, 0),
                 ZY_PARSE_FILE_INPUT);
    });
    ASSERT_TRUE(zy_test_exc_is(exc, &zy_type_SyntaxError));
    zy_obj_traceback_t *tb = zy_obj_exception_get_native(exc)->traceback;
    ASSERT_EQ(tb->len, 3u);
    EXPECT_STREQ(qstr_str(tb->data[0]), "code.py");
    EXPECT_EQ(tb->data[1], 3u);
    EXPECT_EQ(tb->data[2], (size_t)ZY_QSTRnull);
}

// A reader over a string that counts how often it is closed.
struct counting_reader_t {
    const char *p;
    int closed;
};

static zy_uint_t counting_readbyte(void *data) {
    counting_reader_t *r = static_cast<counting_reader_t *>(data);
    return *r->p ? (zy_uint_t)(uint8_t)*r->p++ : ZY_READER_EOF;
}
static void counting_close(void *data) {
    static_cast<counting_reader_t *>(data)->closed += 1;
}

TEST_F(Parser, LexerIsFreedOnEveryPath) {
    const char *sources[] = {"x = 1\n", "x = = 1\n", "x = 99999999999\n", "'\\N{X}'\n"};
    for (const char *src : sources) {
        counting_reader_t cr = {src, 0};
        zy_reader_t reader = {&cr, counting_readbyte, counting_close};
        nlr_jump_callback_node_t *top_before = ZY_STATE_THREAD(nlr_jump_callback_top);
        zy_obj_t exc = zy_test_catch([&] {
            zy_parse_tree_t t =
                zy_parse(zy_lexer_new(ZY_QSTR__lt_string_gt_, reader), ZY_PARSE_FILE_INPUT);
            zy_parse_tree_clear(&t);
        });
        (void)exc;
        // The last source fails in the lexer's constructor, before the parser owns it.
        EXPECT_EQ(cr.closed, src[0] == '\'' ? 0 : 1) << src;
        EXPECT_EQ(ZY_STATE_THREAD(nlr_jump_callback_top), top_before) << src;
    }
}

TEST_F(Parser, BigInputsGrowTheStacksAndChunks) {
    std::string src = "x = (";
    for (int i = 0; i < 200; ++i) {
        src += "(";
    }
    src += "y";
    for (int i = 0; i < 200; ++i) {
        src += ")";
    }
    src += ")\n";
    for (int i = 0; i < 300; ++i) {
        src += "v" + std::to_string(i) + " = f(a, b[" + std::to_string(i) + "], c.d)\n";
    }
    std::string r = tree(src);
    EXPECT_EQ(r.rfind("(file_input_2 (expr_stmt x y) (expr_stmt v0 ", 0), 0u) << r.substr(0, 200);
    EXPECT_NE(r.find("(expr_stmt v299 (atom_expr_normal f (trailer_paren (arglist a "
                     "(atom_expr_normal b (trailer_bracket 299)) (atom_expr_normal c "
                     "(trailer_period d))))))"),
              std::string::npos);
}

// A small first heap area makes the collector run while the tree is built: every chunk, stack
// and constant must stay reachable.
class ParserSmallHeap : public ParseTest {
  protected:
    ParserSmallHeap() { heap_size = 4096; }
};

TEST_F(ParserSmallHeap, TreeSurvivesCollections) {
    std::string src;
    for (int i = 0; i < 150; ++i) {
        src += "v" + std::to_string(i) + " = ('a long string literal " + std::to_string(i) +
               "', b'bytes', 1.5, g(x[" + std::to_string(i) + "]))\n";
    }
    std::string r = tree(src);
    EXPECT_NE(r.find("(expr_stmt v149 (atom_paren (testlist_comp #'a long string literal 149' "
                     "#b'bytes' #1.5 (atom_expr_normal g (trailer_paren (atom_expr_normal x "
                     "(trailer_bracket 149)))))))"),
              std::string::npos)
        << r.substr(r.size() > 300 ? r.size() - 300 : 0);
}

#if ZYLO_DEBUG_ALLOC_FAIL
// Failing each allocation in turn walks every raise path of the lexer and parser: each ends in
// MemoryError or in the full tree, with the jump callbacks unwound.
TEST_F(Parser, EveryAllocationFailureIsClean) {
    const char *src = "def f(a, b=1):\n    return f'{a}' + 'long text here' * 2, b'x', 1.5j\n"
                      "N = const(3)\nx = [N, (1, 2), {3: 4}]\n";
    bool completed = false;
    size_t failures = 0;
    for (size_t n = 1; n < 2000 && !completed; ++n) {
        nlr_jump_callback_node_t *top_before = ZY_STATE_THREAD(nlr_jump_callback_top);
        std::string r;
        size_t remaining = 0;
        zy_obj_t exc = zy_test_catch([&] {
            gc_debug_fail_countdown = n;
            zy_parse_tree_t t = zy_parse(lexer_for(src), ZY_PARSE_FILE_INPUT);
            remaining = gc_debug_fail_countdown; // non-zero: no allocation was failed
            gc_debug_fail_countdown = 0;
            r = render(t.root);
            zy_parse_tree_clear(&t);
        });
        gc_debug_fail_countdown = 0;
        EXPECT_EQ(ZY_STATE_THREAD(nlr_jump_callback_top), top_before) << n;
        if (exc == ZY_OBJ_NULL) {
            // A failed allocation that the parser absorbs (a stack or chunk that shrinks its
            // request) still gives the full tree.
            completed = remaining != 0;
            EXPECT_NE(r.find("(expr_stmt x (atom_bracket (testlist_comp 3 #(1, 2)"),
                      std::string::npos)
                << r;
        } else {
            EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_MemoryError)) << n << ": " << zy_test_exc(exc);
            failures += 1;
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failures, 10u); // the countdown really reached the parser's allocations
}
#endif
