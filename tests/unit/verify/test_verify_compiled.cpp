// Code made by the compiler always passes the verifier: every golden test, every corpus program
// and every benchmark, compiled here, checked function by function, then written as a .zyc file
// and loaded back (which verifies again, as an import does).

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "py/bcverify.h"
#include "py/persistentcode.h"
#include "tests/unit/compile/compile_fixture.h"

namespace {

std::string repo_root() {
    std::string here = __FILE__; // .../tests/unit/verify/test_verify_compiled.cpp
    return here.substr(0, here.rfind("/tests/unit/"));
}

void python_files(const std::string &dir, std::vector<std::string> *out) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") {
            continue;
        }
        std::string full = dir + "/" + n;
        if (e->d_type == DT_DIR) {
            python_files(full, out);
        } else if (n.size() > 3 && n.compare(n.size() - 3, 3, ".py") == 0) {
            out->push_back(full);
        }
    }
    closedir(d);
}

const char *reason_name(zy_bc_verify_result_t r) {
    static const char *const names[] = {
        "ok",        "bad prelude", "bad opcode", "truncated",     "bad operand",
        "bad jump",  "falls off",   "underflow",  "overflow",      "bad value",
        "bad block", "bad cell",    "bad child",  "not generator", "too complex",
    };
    return r < sizeof(names) / sizeof(names[0]) ? names[r] : "?";
}

} // namespace

class VerifyCompiled : public CompileTest {
  protected:
    VerifyCompiled() {
        heap_size = 512 * 1024;
        pystack_size = 16 * 1024;
    }

    // Verifies rc and its children; returns the number of functions, adding failures to *bad.
    size_t verify_tree(zy_raw_code_t *rc, const std::string &where, std::string *bad) {
        size_t count = 1;
        for (size_t i = 0; i < rc->n_children; ++i) {
            count += verify_tree(rc->children[i], where + "/" + std::to_string(i), bad);
        }
        zy_bc_verify_result_t r = zy_bc_verify_check(rc, &ctx.constants, n_qstr, n_obj);
        if (r != ZY_BC_VERIFY_OK) {
            *bad += where + ": " + reason_name(r) + "\n";
        }
        return count;
    }
};

TEST_F(VerifyCompiled, EveryProgramOfTheRepositoryPasses) {
    std::vector<std::string> files;
    for (const char *dir : {"/tests/python", "/tests/corpus", "/bench"}) {
        python_files(repo_root() + dir, &files);
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 50u);
    size_t n_programs = 0;
    size_t n_functions = 0;
    for (const std::string &path : files) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        ctx = zy_module_context_t{};
        zy_obj_t exc = ZY_OBJ_NULL;
        zy_raw_code_t *rc = compile(ss.str(), &exc);
        if (rc == nullptr) {
            continue; // tests of SyntaxError
        }
        n_programs++;
        std::string bad;
        n_functions += verify_tree(rc, path.substr(repo_root().size() + 1), &bad);
        EXPECT_EQ(bad, "");

        // Written and read back: the loader's checks and the verifier accept the file.
        zy_compiled_module_t cm = {&ctx, rc, n_qstr, n_obj};
        vstr_t out;
        vstr_init(&out, 1024);
        exc = zy_test_catch([&] { zy_raw_code_save(&cm, &out); });
        if (exc != ZY_OBJ_NULL) {
            continue; // a constant with no file form
        }
        zy_compiled_module_t back = {};
        back.context = static_cast<zy_module_context_t *>(m_malloc0(sizeof(zy_module_context_t)));
        exc = zy_test_catch(
            [&] { zy_raw_code_load_mem(reinterpret_cast<uint8_t *>(out.buf), out.len, &back); });
        EXPECT_EQ(exc, ZY_OBJ_NULL) << path << ": " << zy_test_exc(exc);
        vstr_clear(&out);
        gc_collect();
    }
    EXPECT_GT(n_programs, 50u);
    EXPECT_GT(n_functions, 500u);
}

TEST_F(VerifyCompiled, OneLongModulePasses) {
    // Every golden test joined into one module body of tens of kilobytes of code: far more
    // abstract stack words than the verifier keeps at once. Capped so that the compiler's
    // tables for it fit the test heap however many golden tests there are.
    std::vector<std::string> files;
    python_files(repo_root() + "/tests/python", &files);
    std::sort(files.begin(), files.end());
    std::string all;
    for (const std::string &path : files) {
        if (all.size() > 100000) {
            break;
        }
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        if (compile(ss.str()) != nullptr) { // not the tests of SyntaxError
            all += ss.str() + "\n";
        }
    }
    ctx = zy_module_context_t{};
    zy_obj_t exc = ZY_OBJ_NULL;
    zy_raw_code_t *rc = compile(all, &exc);
    ASSERT_NE(rc, nullptr) << zy_test_exc(exc);
    EXPECT_GT(rc->fun_data_len, 20000u);
    std::string bad;
    verify_tree(rc, "joined", &bad);
    EXPECT_EQ(bad, "");
}

TEST_F(VerifyCompiled, StatementFormsPass) {
    // Forms whose stack words differ in kind: a None subscript, rotations around a status,
    // defaults, star arguments, closures passed through a function, handlers in loops.
    static const char *const sources[] = {
        "x = {}\nx[None] = 1\nx[None] += 1\ny = [0]\ny[0] += None is None\n",
        "def f(a, b=None, *c, d=None, **e):\n    return f(*c, **e), a < b < d\n",
        "def f(*, k=1):\n    return lambda q=k, *, r=None: (q, r)\n",
        "def f(v):\n    def g():\n        def h():\n            return v\n        return h\n"
        "    return g\n",
        "class C:\n    def m(self):\n        return super().m(), [x for x in self], "
        "{k: v for k, v in self}\n",
        "def f(xs):\n    for x in xs:\n        while x:\n            try:\n"
        "                if x > 1:\n                    break\n                x -= 1\n"
        "                continue\n            except E as e:\n                return e\n"
        "            else:\n                pass\n            finally:\n"
        "                x = None if x else 0\n    return x\n",
        "def g():\n    with a as b, c:\n        yield from b\n    try:\n        yield\n"
        "    finally:\n        return\n",
        "async def f(m):\n    for i in m:\n        async with m as x, m:\n            if i:\n"
        "                continue\n            return x\n",
    };
    for (const char *src : sources) {
        ctx = zy_module_context_t{};
        zy_obj_t exc = ZY_OBJ_NULL;
        zy_raw_code_t *rc = compile(src, &exc);
        ASSERT_NE(rc, nullptr) << src << zy_test_exc(exc);
        std::string bad;
        verify_tree(rc, "source", &bad);
        EXPECT_EQ(bad, "") << src;
    }
}
