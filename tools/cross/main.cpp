// zarnic-cross: compiles Python source to a precompiled .zyc module, or disassembles source or a
// .zyc file. It runs the same compiler as the board, inside an interpreter booted on the host.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ports/host/host_port.h"
#include "py/bcverify.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/mpprint.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "py/zystate.h"
#include "supervisor/port_heap.h"

static const char usage[] =
    "usage: zarnic-cross [OPTIONS] SRC.py [-o OUT.zyc]\n"
    "       zarnic-cross --dis FILE.py|FILE.zyc\n"
    "       zarnic-cross --check FILE.zyc\n"
    "\n"
    "Compiles Python source to the precompiled module format (.zyc) that the board imports.\n"
    "\n"
    "  -o OUT.zyc       where to write the module (default: SRC with the suffix .zyc)\n"
    "  --dis            print the bytecode of a source file (compiled first) or a .zyc file,\n"
    "                   and what the verifier finds in each function\n"
    "  --check          load a .zyc file with every check an import makes (without running\n"
    "                   it): prints nothing and exits 0 if it loads, else the error and 1\n"
    "  -O LEVEL         optimisation level 0-3 (1 and up drop asserts, 3 drops line numbers)\n"
    "  -s NAME          source file name recorded in the module (default: SRC as given)\n"
    "  -h, --help       show this help\n";

// Heap for the compiler: far more than a board run gets, so that large modules compile.
static constexpr size_t cross_port_heap_size = 8 * 1024 * 1024;
// Size of the first heap area, 1 MiB of the 8 MiB port heap above.
static constexpr size_t cross_heap_size = 1024 * 1024;
static constexpr size_t cross_pystack_size = 64 * 1024;

// Output callback of the two zy_print_t objects in main: data is the FILE they carry. Text is
// written by length, so it needs no terminating NUL.
static void cross_print_strn(void *data, const char *str, size_t len) {
    fwrite(str, 1, len, static_cast<FILE *>(data));
}

static bool cross_read_file(const char *path, std::vector<uint8_t> *out) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "zarnic-cross: cannot read '%s': %s\n", path, strerror(errno));
        return false;
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->insert(out->end(), buf, buf + n);
    }
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart. errno is saved first because fclose may change it before the message is printed.
    bool ok = !ferror(f);
    int err = errno;
    fclose(f);
    if (!ok) {
        fprintf(stderr, "zarnic-cross: cannot read '%s': %s\n", path, strerror(err));
    }
    return ok;
}

// The verifier's finding for every function of the module, children first (the order the loader
// checks them in), one line each.
static bool cross_verify_tree(const zy_print_t *print, zy_compiled_module_t *cm, zy_raw_code_t *rc,
                              const std::string &path) {
    bool ok = true;
    for (size_t i = 0; i < rc->n_children; i++) {
        ok &= cross_verify_tree(print, cm, rc->children[i],
                                (path.empty() ? "child " : path + "/") + std::to_string(i));
    }
    size_t at;
    size_t n_qstr = cm->n_qstr == 0 ? 1 : cm->n_qstr;
    zy_bc_verify_result_t r =
        zy_bc_verify_check(rc, &cm->context->constants, n_qstr, cm->n_obj, &at);
    if (r != ZY_BC_VERIFY_OK) {
        zy_printf(print, "verifier: %s: %s", path.empty() ? "module" : path.c_str(),
                  zy_bc_verify_result_name(r));
        if (at != SIZE_MAX) {
            zy_printf(print, " at %u", (unsigned)at);
        }
        zy_print_str(print, "\n");
        ok = false;
    }
    return ok;
}

// The length test comes first because s.size() - n is unsigned and would wrap for a short name.
// For "a.py" and ".py" the comparison starts at 4 - 3 = 1.
static bool cross_ends_with(const std::string &s, const char *suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

struct cross_job_t {
    bool dis = false;
    bool check = false;
    std::string src;
    std::string out;
    std::string source_name;
    std::vector<uint8_t> data;
};

// Compiles (or loads) and then disassembles or writes. Returns the exit status; an exception is
// printed as the system prints an uncaught one.
static int cross_run(cross_job_t *job, const zy_print_t *out_print, const zy_print_t *err_print) {
    vstr_t zyc;
    vstr_init(&zyc, 256);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_compiled_module_t cm;
        cm.context = static_cast<zy_module_context_t *>(m_malloc0(sizeof(zy_module_context_t)));
        cm.rc = nullptr;
        cm.n_qstr = cm.n_obj = 0;
        if (job->check) {
            zy_raw_code_load_mem(job->data.data(), job->data.size(), &cm);
        } else if (job->dis && cross_ends_with(job->src, ".zyc")) {
            // Damaged code is shown as it is: the disassembler reports what it cannot read.
            cm.skip_verify = true;
            zy_raw_code_load_mem(job->data.data(), job->data.size(), &cm);
        } else {
            qstr source_name = qstr_from_str(job->source_name.c_str());
            zy_lexer_t *lex = zy_lexer_new_from_str_len(
                source_name, reinterpret_cast<const char *>(job->data.data()), job->data.size(), 0);
            zy_parse_tree_t tree = zy_parse(lex, ZY_PARSE_FILE_INPUT);
            cm.rc = zy_compile_to_raw_code(&tree, source_name, false, cm.context, &cm.n_qstr,
                                           &cm.n_obj);
        }
        if (job->check) {
            // Loaded: nothing more to do.
        } else if (job->dis) {
            zy_raw_code_print(out_print, &cm);
            if (cross_verify_tree(out_print, &cm, cm.rc, "")) {
                zy_print_str(out_print, "verifier: ok\n");
            }
        } else {
            zy_raw_code_save(&cm, &zyc);
        }
        nlr_pop();
    } else {
        fflush(stdout);
        zy_obj_print_exception(err_print, ZY_OBJ_FROM_PTR(nlr.ret_val));
        vstr_clear(&zyc);
        return 1;
    }
    if (!job->dis && !job->check) {
        FILE *f = fopen(job->out.c_str(), "wb");
        if (f == nullptr || fwrite(zyc.buf, 1, zyc.len, f) != zyc.len || fclose(f) != 0) {
            fprintf(stderr, "zarnic-cross: cannot write '%s': %s\n", job->out.c_str(),
                    strerror(errno));
            vstr_clear(&zyc);
            return 2;
        }
    }
    vstr_clear(&zyc);
    return 0;
}

int main(int argc, char **argv) {
    cross_job_t job;
    long opt_level = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            fputs(usage, stdout);
            return 0;
        } else if (strcmp(a, "--dis") == 0) {
            job.dis = true;
        } else if (strcmp(a, "--check") == 0) {
            job.check = true;
        } else if (strcmp(a, "-o") == 0 || strcmp(a, "-O") == 0 || strcmp(a, "-s") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "zarnic-cross: %s needs a value (see zarnic-cross --help)\n", a);
                return 2;
            }
            const char *v = argv[++i];
            if (a[1] == 'o') {
                job.out = v;
            } else if (a[1] == 's') {
                job.source_name = v;
            } else {
                char *end;
                opt_level = strtol(v, &end, 10);
                if (*end != '\0' || end == v || opt_level < 0 || opt_level > 3) {
                    fprintf(stderr, "zarnic-cross: -O needs a level from 0 to 3, not '%s'\n", v);
                    return 2;
                }
            }
        } else if (a[0] == '-' && a[1] != '\0') {
            fprintf(stderr, "zarnic-cross: unknown option '%s' (see zarnic-cross --help)\n", a);
            return 2;
        } else if (job.src.empty()) {
            job.src = a;
        } else {
            fprintf(stderr, "zarnic-cross: only one input file may be given (see zarnic-cross "
                            "--help)\n");
            return 2;
        }
    }
    if (job.src.empty()) {
        fprintf(stderr, "zarnic-cross: no input file (see zarnic-cross --help)\n");
        return 2;
    }
    if (job.check && (job.dis || !job.out.empty() || !cross_ends_with(job.src, ".zyc"))) {
        fprintf(stderr, "zarnic-cross: --check reads one .zyc file and takes no other mode\n");
        return 2;
    }
    if (job.dis && !job.out.empty()) {
        fprintf(stderr, "zarnic-cross: --dis prints to standard output and takes no -o\n");
        return 2;
    }
    if (!job.dis && !job.check && cross_ends_with(job.src, ".zyc")) {
        fprintf(stderr, "zarnic-cross: '%s' is already compiled (use --dis to read it)\n",
                job.src.c_str());
        return 2;
    }
    if (job.out.empty()) {
        std::string base = job.src;
        if (cross_ends_with(base, ".py")) {
            base.resize(base.size() - 3);
        }
        job.out = base + ".zyc";
    }
    if (job.source_name.empty()) {
        job.source_name = job.src;
    }
    if (!cross_read_file(job.src.c_str(), &job.data)) {
        return 2;
    }

    port_heap_set_size(cross_port_heap_size);
    port_heap_init();
    if (!zarnic_host_vm_start(cross_heap_size, cross_pystack_size)) {
        fprintf(stderr, "zarnic-cross: not enough memory for the compiler\n");
        return 2;
    }
    ZY_STATE_VM(zy_optimise_value) = (zy_uint_t)opt_level;
    const zy_print_t out_print = {stdout, cross_print_strn};
    const zy_print_t err_print = {stderr, cross_print_strn};
    int status = cross_run(&job, &out_print, &err_print);
    fflush(stdout);
    zarnic_host_vm_stop();
    return status;
}
