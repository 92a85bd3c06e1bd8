// The import machinery: resolving relative names, finding modules along sys.path (source files,
// precompiled .zyc files, packages with or without __init__), loading them into new module
// objects, and the built-in modules that take precedence or stand in for missing files.

#include <cstring>

#include "extmod/vfs.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/frozenmod.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// What a candidate path (without extension) turned out to be.
enum class import_kind_t : uint8_t { NONE, FILE, PACKAGE, PACKAGE_WITH_INIT };

// path ends in ".py": true when that file exists, else when the .zyc form does (then path ends
// in ".zyc"). Source therefore wins over a precompiled file of the same name.
bool stat_file_py_or_zyc(vstr_t *path) {
    if (zy_vfs_import_stat(vstr_null_terminated_str(path)) == ZY_IMPORT_STAT_FILE) {
        return true;
    }
    vstr_cut_tail_bytes(path, 2);
    vstr_add_str(path, "zyc");
    return zy_vfs_import_stat(vstr_null_terminated_str(path)) == ZY_IMPORT_STAT_FILE;
}

// Classifies the candidate in path. On FILE and PACKAGE_WITH_INIT path then holds the file to
// run; its first bytes, up to the length it had on entry, are still the candidate itself.
import_kind_t classify_candidate(vstr_t *path) {
    size_t base_len = vstr_len(path);
    if (zy_vfs_import_stat(vstr_null_terminated_str(path)) == ZY_IMPORT_STAT_DIR) {
        vstr_add_str(path, "/__init__.py");
        if (stat_file_py_or_zyc(path)) {
            return import_kind_t::PACKAGE_WITH_INIT;
        }
        // A plain file beside a directory without __init__ wins over the directory.
        vstr_cut_tail_bytes(path, vstr_len(path) - base_len);
        vstr_add_str(path, ".py");
        if (stat_file_py_or_zyc(path)) {
            return import_kind_t::FILE;
        }
        vstr_cut_tail_bytes(path, vstr_len(path) - base_len);
        return import_kind_t::PACKAGE;
    }
    vstr_add_str(path, ".py");
    if (stat_file_py_or_zyc(path)) {
        return import_kind_t::FILE;
    }
    vstr_cut_tail_bytes(path, vstr_len(path) - base_len);
    return import_kind_t::NONE;
}

// Runs the loaded module function of cm (whose context is the module) with the module's globals
// as globals and locals.
void run_compiled(zy_obj_t module_obj, zy_compiled_module_t *cm) {
    zy_obj_module_t *module = ZY_OBJ_TO_PTR<zy_obj_module_t>(module_obj);
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = zy_globals_get();
    ctx.locals = zy_locals_get();
    zy_globals_set(module->globals);
    zy_locals_set(module->globals);
    nlr_push_jump_callback(&ctx.callback, zy_globals_locals_set_from_nlr_jump_callback);
    zy_obj_t fun = zy_make_function_from_proto_fun(cm->rc, cm->context, nullptr);
    zy_call_function_0(fun);
    nlr_pop_jump_callback(true);
}

// Runs a frozen module's code in the module (modules made at run time are contexts, so the
// loader fills this module's tables).
void do_load_frozen(zy_obj_t module_obj, const zy_frozen_module_t *frozen) {
    zy_compiled_module_t cm;
    cm.context =
        reinterpret_cast<zy_module_context_t *>(ZY_OBJ_TO_PTR<zy_obj_module_t>(module_obj));
    zy_raw_code_load_rom(frozen->zyc, frozen->zyc_len, &cm);
    run_compiled(module_obj, &cm);
}

// Runs the named file in the module: precompiled code when the name ends in ".zyc", else
// source compiled as file input with the module's globals as globals and locals.
void do_load(zy_obj_t module_obj, vstr_t *file) {
    zy_obj_module_t *module = ZY_OBJ_TO_PTR<zy_obj_module_t>(module_obj);
    size_t len = vstr_len(file);
    const char *name = vstr_str(file);
    qstr file_qstr = qstr_from_strn(name, len);
    zy_obj_t globals = ZY_OBJ_FROM_PTR(module->globals);
    if (len >= 4 && memcmp(name + len - 4, ".zyc", 4) == 0) {
        zy_compiled_module_t cm;
        cm.context = reinterpret_cast<zy_module_context_t *>(module);
        zy_raw_code_load_file(file_qstr, &cm);
        zy_obj_dict_store(globals, ZY_OBJ_NEW_QSTR(ZY_QSTR___file__), ZY_OBJ_NEW_QSTR(file_qstr));
        run_compiled(module_obj, &cm);
        return;
    }
    zy_lexer_t *lex = zy_lexer_new_from_file(file_qstr);
    zy_obj_dict_store(globals, ZY_OBJ_NEW_QSTR(ZY_QSTR___file__),
                      ZY_OBJ_NEW_QSTR(lex->source_name));
    zy_parse_compile_execute(lex, ZY_PARSE_FILE_INPUT, module->globals, module->globals);
}

// Takes a half-loaded module out of sys.modules when its loading raises.
struct import_cleanup_t {
    nlr_jump_callback_node_t callback;
    qstr name;
};

void import_cleanup(void *ctx_in) {
    import_cleanup_t *ctx = static_cast<import_cleanup_t *>(ctx_in);
    zy_map_lookup(&ZY_STATE_VM(zy_loaded_modules_dict).map, ZY_OBJ_NEW_QSTR(ctx->name),
                  ZY_MAP_LOOKUP_REMOVE_IF_FOUND);
}

const zy_frozen_module_t *find_frozen(qstr full_name) {
    size_t len;
    const char *name = reinterpret_cast<const char *>(qstr_data(full_name, &len));
    return zy_frozen_find(name, len);
}

ZY_NORETURN void raise_not_found(qstr full_name) {
    zy_raise_msg_varg(&zy_type_ImportError, ZY_MSG(no_module_named_q), full_name);
}

zy_obj_t module_global(zy_obj_t module, qstr name) {
    zy_map_t *map = &ZY_OBJ_TO_PTR<zy_obj_module_t>(module)->globals->map;
    zy_map_elem_t *elem = zy_map_lookup(map, ZY_OBJ_NEW_QSTR(name), ZY_MAP_LOOKUP);
    return elem != nullptr ? elem->value : ZY_OBJ_NULL;
}

// One step of a dotted import: the module called full_name, whose last component is
// comp, inside outer (null at the top level).
zy_obj_t import_component(qstr full_name, qstr comp, zy_obj_t outer, vstr_t *path) {
    size_t path_len;
    zy_obj_t *path_items;
    zy_obj_get_array(ZY_STATE_VM(sys_mutable)[0], &path_len, &path_items);

    // An empty sys.path forces the built-in modules and ignores what is loaded, except the
    // frozen modules already loaded (they are built in too, and a frozen package importing
    // its own parts must find itself).
    zy_map_elem_t *loaded = zy_map_lookup(&ZY_STATE_VM(zy_loaded_modules_dict).map,
                                          ZY_OBJ_NEW_QSTR(full_name), ZY_MAP_LOOKUP);
    if (loaded != nullptr &&
        (path_len > 0 ||
         (find_frozen(full_name) != nullptr && zy_obj_is_type(loaded->value, &zy_type_module) &&
          module_global(loaded->value, ZY_QSTR___file__) == ZY_OBJ_NULL))) {
        return loaded->value;
    }

    import_kind_t kind = import_kind_t::NONE;
    const zy_frozen_module_t *frozen = nullptr;
    size_t base_len = 0; // bytes of path that name the candidate itself (a package's __path__)
    size_t comp_len;
    const char *comp_str = reinterpret_cast<const char *>(qstr_data(comp, &comp_len));
    if (outer == ZY_OBJ_NULL) {
        zy_obj_t builtin = zy_module_get_builtin(full_name, false);
        if (builtin != ZY_OBJ_NULL) {
            return builtin;
        }
        for (size_t i = 0; i < path_len && kind == import_kind_t::NONE; i++) {
            if (!zy_obj_is_str(path_items[i])) {
                continue; // only text entries name places to search
            }
            vstr_reset(path);
            size_t entry_len;
            const char *entry = zy_obj_str_get_data(path_items[i], &entry_len);
            if (entry_len > 0) {
                vstr_add_strn(path, entry, entry_len);
                vstr_add_byte(path, '/');
            }
            vstr_add_strn(path, comp_str, comp_len);
            base_len = vstr_len(path);
            kind = classify_candidate(path);
        }
        if (kind == import_kind_t::NONE) {
            zy_obj_t ext = zy_module_get_builtin(full_name, true);
            if (ext != ZY_OBJ_NULL) {
                return ext;
            }
            frozen = find_frozen(full_name);
            if (frozen == nullptr) {
                raise_not_found(full_name);
            }
        }
    } else {
        zy_obj_module_t *outer_mod = ZY_OBJ_TO_PTR<zy_obj_module_t>(outer);
        if (outer_mod->globals->map.is_fixed) {
            // A built-in package: its sub-modules are entries of its table.
            zy_obj_t sub = module_global(outer, comp);
            if (sub != ZY_OBJ_NULL && zy_obj_is_type(sub, &zy_type_module)) {
                return sub;
            }
        }
        zy_obj_t outer_path = module_global(outer, ZY_QSTR___path__);
        if (outer_path == ZY_OBJ_NULL || !zy_obj_is_str(outer_path)) {
            raise_not_found(full_name);
        }
        size_t outer_len;
        const char *outer_str = zy_obj_str_get_data(outer_path, &outer_len);
        size_t prefix_len = sizeof(ZY_FROZEN_PATH_PREFIX) - 1;
        if (outer_len >= prefix_len && memcmp(outer_str, ZY_FROZEN_PATH_PREFIX, prefix_len) == 0) {
            // A frozen package's sub-modules are frozen too.
            frozen = find_frozen(full_name);
            if (frozen == nullptr) {
                raise_not_found(full_name);
            }
        } else {
            vstr_reset(path);
            vstr_add_strn(path, outer_str, outer_len);
            vstr_add_byte(path, '/');
            vstr_add_strn(path, comp_str, comp_len);
            base_len = vstr_len(path);
            kind = classify_candidate(path);
            if (kind == import_kind_t::NONE) {
                raise_not_found(full_name);
            }
        }
    }

    // Load the module; it is in sys.modules from now on, so a circular import finds it.
    zy_obj_t module = zy_obj_new_module(full_name);
    import_cleanup_t cleanup;
    cleanup.name = full_name;
    nlr_push_jump_callback(&cleanup.callback, import_cleanup);
    if (frozen != nullptr) {
        if (frozen->is_package) {
            vstr_reset(path);
            vstr_add_str(path, ZY_FROZEN_PATH_PREFIX);
            vstr_add_str(path, frozen->name);
            zy_obj_dict_store(ZY_OBJ_FROM_PTR(ZY_OBJ_TO_PTR<zy_obj_module_t>(module)->globals),
                              ZY_OBJ_NEW_QSTR(ZY_QSTR___path__),
                              zy_obj_new_str(vstr_str(path), vstr_len(path)));
        }
        do_load_frozen(module, frozen);
    } else if (kind != import_kind_t::FILE) {
        zy_obj_dict_store(ZY_OBJ_FROM_PTR(ZY_OBJ_TO_PTR<zy_obj_module_t>(module)->globals),
                          ZY_OBJ_NEW_QSTR(ZY_QSTR___path__),
                          zy_obj_new_str(vstr_str(path), base_len));
    }
    if (frozen == nullptr && kind != import_kind_t::PACKAGE) {
        do_load(module, path);
    }
    gc_collect();
    if (outer != ZY_OBJ_NULL) {
        zy_store_attr(outer, comp, module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

// The absolute name of a relative import, interned.
qstr resolve_relative(const char *name, size_t name_len, zy_obj_t globals_arg, zy_int_t level) {
    zy_obj_dict_t *globals = zy_globals_get();
    if (globals_arg != ZY_OBJ_NULL && globals_arg != zy_const_none) {
        if (!zy_obj_is_exact_type(globals_arg, &zy_type_dict)) {
            zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_globals,
                                    (qstr)ZY_QSTR_dict, (qstr)zy_obj_get_type_qstr(globals_arg));
        }
        globals = ZY_OBJ_TO_PTR<zy_obj_dict_t>(globals_arg);
    }
    zy_obj_t this_name =
        zy_obj_dict_get(ZY_OBJ_FROM_PTR(globals), ZY_OBJ_NEW_QSTR(ZY_QSTR___name__));
    size_t prefix_len;
    const char *prefix = zy_obj_str_get_data(this_name, &prefix_len);
    // A package's __init__ is its own parent: one level is the package itself.
    if (zy_map_lookup(&globals->map, ZY_OBJ_NEW_QSTR(ZY_QSTR___path__), ZY_MAP_LOOKUP) != nullptr) {
        level--;
    }
    for (; level > 0; level--) {
        while (prefix_len > 0 && prefix[prefix_len - 1] != '.') {
            prefix_len--;
        }
        if (prefix_len == 0) {
            zy_raise_msg(&zy_type_ImportError, ZY_MSG(import_beyond_top));
        }
        prefix_len--; // the dot
    }
    size_t total = prefix_len + (name_len > 0 ? 1 + name_len : 0);
    char *buf = static_cast<char *>(zy_pystack_alloc(total + 1));
    memcpy(buf, prefix, prefix_len);
    if (name_len > 0) {
        buf[prefix_len] = '.';
        memcpy(buf + prefix_len + 1, name, name_len);
    }
    qstr q = qstr_from_strn(buf, total);
    zy_pystack_free(buf);
    return q;
}

} // namespace

zy_obj_t zy_builtin___import___default(size_t n_args, const zy_obj_t *args) {
    zy_obj_t fromlist = n_args > 3 ? args[3] : zy_const_none;
    zy_int_t level = n_args > 4 ? zy_obj_get_int(args[4]) : 0;
    if (level < 0) {
        zy_raise_ValueError(ZY_MSG(import_level_negative));
    }
    size_t name_len;
    const char *name =
        zy_obj_str_get_data(zy_arg_validate_type_string(args[0], ZY_QSTR_name), &name_len);
    qstr full;
    if (level > 0) {
        full = resolve_relative(name, name_len, n_args > 1 ? args[1] : ZY_OBJ_NULL, level);
        name = qstr_str(full);
        name_len = strlen(name);
    } else {
        full = qstr_from_strn(name, name_len);
        name = qstr_str(full); // stays valid while the components are interned below
    }
    if (name_len == 0) {
        zy_raise_ValueError(ZY_MSG(import_empty_name));
    }

    VSTR_FIXED(path, ZYLO_ALLOC_PATH_MAX);
    zy_obj_t top = ZY_OBJ_NULL;
    zy_obj_t outer = ZY_OBJ_NULL;
    size_t start = 0;
    for (size_t i = 1; i <= name_len; i++) {
        if (i < name_len && name[i] != '.') {
            continue;
        }
        qstr prefix = qstr_from_strn(name, i);
        qstr comp = qstr_from_strn(name + start, i - start);
        outer = import_component(prefix, comp, outer, &path);
        if (top == ZY_OBJ_NULL) {
            top = outer;
        }
        start = i + 1;
    }
    return fromlist == zy_const_none ? top : outer;
}
