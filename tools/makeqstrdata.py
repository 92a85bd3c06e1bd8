#!/usr/bin/env python3
"""Generates the interned-string pools.

The static pool is fixed: its numbering is shared with precompiled module files, so the list
below must never change. The main pool holds every other name that the sources spell as
ZY_QSTR_<name>, sorted by bytes so that lookups can binary-search it.

Usage: makeqstrdata.py OUT_DIR SOURCE...
Writes OUT_DIR/qstrdefs.generated.h (the enum of numbers), OUT_DIR/qstrdata.generated.h (the
pool contents, included by qstr.cpp only) and OUT_DIR/qstrlist.txt (one repr per line, for
the message compressor).
"""
import os
import re
import sys

# Numbers 1..216 in order (0 is the null qstr).
STATIC_POOL = [
    '', '__dir__', '\n', ' ', '*', '/', '<module>', '_', '__call__', '__class__',
    '__delitem__', '__enter__', '__exit__', '__getattr__', '__getitem__', '__hash__',
    '__init__', '__int__', '__iter__', '__len__', '__main__', '__module__', '__name__',
    '__new__', '__next__', '__qualname__', '__repr__', '__setitem__', '__str__',
    'ArithmeticError', 'AssertionError', 'AttributeError', 'BaseException', 'EOFError',
    'Ellipsis', 'Exception', 'GeneratorExit', 'ImportError', 'IndentationError', 'IndexError',
    'KeyError', 'KeyboardInterrupt', 'LookupError', 'MemoryError', 'NameError', 'NoneType',
    'NotImplementedError', 'OSError', 'OverflowError', 'RuntimeError', 'StopIteration',
    'SyntaxError', 'SystemExit', 'TypeError', 'ValueError', 'ZeroDivisionError', 'abs', 'all',
    'any', 'append', 'args', 'bool', 'builtins', 'bytearray', 'bytecode', 'bytes', 'callable',
    'chr', 'classmethod', 'clear', 'close', 'const', 'copy', 'count', 'dict', 'dir', 'divmod',
    'end', 'endswith', 'eval', 'exec', 'extend', 'find', 'format', 'from_bytes', 'get',
    'getattr', 'globals', 'hasattr', 'hash', 'id', 'index', 'insert', 'int', 'isalpha',
    'isdigit', 'isinstance', 'islower', 'isspace', 'issubclass', 'isupper', 'items', 'iter',
    'join', 'key', 'keys', 'len', 'list', 'little', 'locals', 'lower', 'lstrip', 'main', 'map',
    'zylo', 'next', 'object', 'open', 'ord', 'pop', 'popitem', 'pow', 'print', 'range', 'read',
    'readinto', 'readline', 'remove', 'replace', 'repr', 'reverse', 'rfind', 'rindex', 'round',
    'rsplit', 'rstrip', 'self', 'send', 'sep', 'set', 'setattr', 'setdefault', 'sort',
    'sorted', 'split', 'start', 'startswith', 'staticmethod', 'step', 'stop', 'str', 'strip',
    'sum', 'super', 'throw', 'to_bytes', 'tuple', 'type', 'update', 'upper', 'utf-8', 'value',
    'values', 'write', 'zip', '<dictcomp>', '<genexpr>', '<lambda>', '<listcomp>', '<setcomp>',
    '__abs__', '__add__', '__and__', '__bool__', '__complex__', '__contains__', '__delete__',
    '__divmod__', '__eq__', '__float__', '__floordiv__', '__ge__', '__get__', '__gt__',
    '__iadd__', '__invert__', '__isub__', '__le__', '__lshift__', '__lt__', '__matmul__',
    '__mod__', '__mul__', '__ne__', '__neg__', '__or__', '__pos__', '__pow__', '__radd__',
    '__rand__', '__rfloordiv__', '__rlshift__', '__rmatmul__', '__rmod__', '__rmul__',
    '__ror__', '__rpow__', '__rrshift__', '__rshift__', '__rsub__', '__rtruediv__', '__rxor__',
    '__set__', '__sub__', '__truediv__', '__xor__',
]
assert len(STATIC_POOL) == 216

# Spelling of characters that cannot appear in an identifier.
ESCAPES = {
    'space': ' ', 'star': '*', 'slash': '/', 'lt': '<', 'gt': '>', 'hyphen': '-', 'dot': '.',
    'percent': '%', 'hash': '#', 'colon': ':', 'brace_open': '{', 'brace_close': '}',
    'bang': '!', 'comma': ',', 'equals': '=', 'plus': '+', 'question': '?', 'paren_open': '(',
    'paren_close': ')', 'bracket_open': '[', 'bracket_close': ']', 'semicolon': ';',
    'at': '@', 'caret': '^', 'amp': '&', 'pipe': '|', 'tilde': '~', 'backslash': '\\',
    'quote': "'", 'dquote': '"',
}
ESCAPE_RE = re.compile(r'_(%s|0x[0-9a-fA-F]{2})_' % '|'.join(sorted(ESCAPES, key=len, reverse=True)))


def escape(text):
    out = []
    for ch in text:
        if ch.isalnum() or ch == '_':
            out.append(ch)
        else:
            for k, v in ESCAPES.items():
                if v == ch:
                    out.append('_%s_' % k)
                    break
            else:
                out.append('_0x%02x_' % ord(ch))
    return ''.join(out)


def unescape(name):
    # Special-method names are spelled as they are (their "_lt_" is not "<").
    if re.fullmatch(r'__\w+__', name):
        return name
    def rep(m):
        word = m.group(1)
        if word.startswith('0x'):
            return chr(int(word[2:], 16))
        return ESCAPES[word]
    return ESCAPE_RE.sub(rep, name)


def compute_hash(data):
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    h &= 0xFF
    return h or 1


def c_string(data):
    out = []
    for b in data:
        if b == 0x5C or b == 0x22:
            out.append('\\' + chr(b))
        elif 32 <= b < 127 and chr(b) != '?':
            out.append(chr(b))
        else:
            out.append('\\%03o' % b)
    return '"' + ''.join(out) + '"'


def main():
    out_dir = sys.argv[1]
    names = set()
    for path in sys.argv[2:]:
        with open(path, encoding='utf-8', errors='replace') as f:
            for m in re.finditer(r'\bZY_QSTR_(\w+)', f.read()):
                names.add(m.group(1))
    static_set = set(STATIC_POOL)
    main_pool = set()
    for n in names:
        text = unescape(n)
        if escape(text) != n:
            sys.exit('makeqstrdata: ZY_QSTR_%s is not the canonical spelling of %r (use ZY_QSTR_%s)'
                     % (n, text, escape(text)))
        if text not in static_set:
            main_pool.add(text)
    main_sorted = sorted(main_pool, key=lambda t: t.encode())
    for t in main_sorted:
        if len(t.encode()) > 255:
            sys.exit('makeqstrdata: name too long: %r' % t)

    all_entries = [None] + STATIC_POOL + main_sorted
    os.makedirs(out_dir, exist_ok=True)

    defs = ['// Generated by tools/makeqstrdata.py: do not edit.', '#pragma once', '',
            'enum : uint16_t {', '    ZY_QSTRnull,']
    for t in all_entries[1:]:
        defs.append('    ZY_QSTR_%s,' % escape(t))
    defs.append('    ZY_QSTRnumber_of,')
    defs.append('};')
    defs.append('')
    defs.append('constexpr unsigned qstr_static_pool_len = %d;' % (len(STATIC_POOL) + 1))
    defs.append('constexpr unsigned qstr_main_pool_len = %d;' % len(main_sorted))
    write_if_changed(os.path.join(out_dir, 'qstrdefs.generated.h'), '\n'.join(defs) + '\n')

    data = ['// Generated by tools/makeqstrdata.py: do not edit.', '#pragma once', '']
    for pool, entries in (('static', [None] + STATIC_POOL), ('main', main_sorted)):
        blobs = [(t or '').encode() for t in entries]
        data.append('static const uint8_t qstr_%s_hashes[] = {' % pool)
        data.append('    ' + ', '.join(str(compute_hash(b)) if t is not None else '0'
                                       for b, t in zip(blobs, entries)) + ',')
        data.append('};')
        offs = [0]
        for b in blobs:
            offs.append(offs[-1] + len(b) + 1)
        assert offs[-1] < 65536
        data.append('static const qstr_offset_t qstr_%s_offsets[] = {' % pool)
        data.append('    ' + ', '.join(str(o) for o in offs) + ',')
        data.append('};')
        data.append('static const char qstr_%s_blob[] =' % pool)
        for b in blobs:
            data.append('    ' + c_string(b + b'\0'))
        data.append('    ;')
        data.append('')
    write_if_changed(os.path.join(out_dir, 'qstrdata.generated.h'), '\n'.join(data) + '\n')

    write_if_changed(os.path.join(out_dir, 'qstrlist.txt'),
                     ''.join(repr(t) + '\n' for t in all_entries))


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
