// Longer programs (tests/corpus/*.py) compile without error, and every function of the result
// is well-formed bytecode: each instruction decodes and the code ends where its data ends.

#include "tests/unit/compile/compile_fixture.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Cuts the path at the last "/unit/", so a __FILE__ of /r/tests/unit/compile/test_corpus.cpp gives
// /r/tests/corpus. Moving this source out of a unit directory would break the lookup.
std::string corpus_dir() {
    std::string here = __FILE__; // .../tests/unit/compile/test_corpus.cpp
    return here.substr(0, here.rfind("/unit/")) + "/corpus";
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> out;
    DIR *d = opendir(corpus_dir().c_str());
    // A directory that can't be opened gives an empty list, which ProgramsCompile then rejects
    // through its minimum of three files.
    if (d == nullptr) {
        return out;
    }
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // The size test keeps the unsigned n.size() - 3 from wrapping on short entries such as "."
        // and "..".
        if (n.size() > 3 && n.compare(n.size() - 3, 3, ".py") == 0) {
            out.push_back(corpus_dir() + "/" + n);
        }
    }
    closedir(d);
    // readdir promises no order; sorting makes the programs run in the same sequence everywhere.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class Corpus : public CompileTest {
  protected:
    Corpus() { heap_size = 256 * 1024; }

    // Walks every raw code; returns the number of functions.
    size_t check_tree(const zy_raw_code_t *rc) {
        EXPECT_EQ(rc->kind, ZY_CODE_BYTECODE);
        zy_bytecode_prelude_t p = prelude(rc);
        const uint8_t *top = rc->fun_data + rc->fun_data_len;
        for (const uint8_t *ip = p.opcodes; ip < top;) {
            size_t n = zy_bc_insn_len_checked(ip, top);
            EXPECT_NE(n, 0u) << "bad instruction at " << (ip - p.opcodes);
            // EXPECT_NE doesn't stop the walk, and adding a length of 0 would loop forever.
            if (n == 0) {
                break;
            }
            ip += n;
        }
        size_t count = 1;
        // Recursion reaches functions nested at any depth; a module with two plain functions
        // counts as 3.
        for (size_t i = 0; i < rc->n_children; ++i) {
            count += check_tree(rc->children[i]);
        }
        return count;
    }
};

TEST_F(Corpus, ProgramsCompile) {
    std::vector<std::string> files = corpus_files();
    ASSERT_GE(files.size(), 3u);
    for (const std::string &path : files) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        zy_obj_t exc = ZY_OBJ_NULL;
        zy_raw_code_t *rc = compile(ss.str(), &exc);
        ASSERT_NE(rc, nullptr) << path << ": " << zy_test_exc(exc) << " line " << exc_line(exc);
        EXPECT_GT(check_tree(rc), 5u) << path;
        EXPECT_EQ(str(0), "<string>");
    }
}
