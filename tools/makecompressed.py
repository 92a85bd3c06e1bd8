#!/usr/bin/env python3
"""Packs the message catalogue into compressed records and the shared decoding tables.

Usage: makecompressed.py OUT_DIR MESSAGES_DEF QSTRLIST

MESSAGES_DEF holds lines ZY_MESSAGE(identifier, "text"); QSTRLIST holds one Python repr per
line, line i being the text of qstr number i (line 0 is None). Writes
OUT_DIR/compressed.generated.h (one extern declaration per message) and
OUT_DIR/compressed_data.generated.h (tables and records, included by translate.cpp only),
each only when its content changed so that dependants are not rebuilt for nothing.

Record format: one length byte (the expanded text's length in bytes, 1 to 255), then a bit
stream read most significant bit first. Each step of the stream is one canonical Huffman code
from the class that class_map assigns to the category of the previously produced byte. A
symbol is either 1 (an interned string: its number follows in 11 bits), 128..237 (a word of
the dictionary) or a character below 256, produced as UTF-8.

How the compressor works:
 1. Dictionary: greedy choice of frequent substrings (2 to 11 ASCII bytes) by estimated
    savings, counted over the parts of the texts not yet covered by a chosen word.
 2. Parse: every text is split by a shortest-path search over character, word and interned
    string tokens, using the code lengths of the previous round as costs (the category of each
    position depends only on the text, so the search is exact for given code lengths).
 3. Classes: symbol counts per previous-byte category; the 7 categories are partitioned into 3
    classes by trying every assignment; each class gets a length-limited Huffman code.
 Steps 2-3 repeat a few times; words that no longer pay for their table bytes are dropped.
 Every record is decoded again by an independent decoder before anything is written.
"""
import ast
import heapq
import os
import re
import sys
from collections import Counter

MINLEN, MAXLEN = 2, 11            # dictionary word lengths
MAX_WORDS = 110                   # symbols WORD_START..WORD_END
WORD_START, WORD_END = 128, 237
QSTR_SYMBOL = 1
QSTR_BITS = 11                    # translation_qstr_bits
MAX_CODE_LEN = 13
N_CLASSES = 3
N_CATEGORIES = 7
MAX_TEXT_LEN = 255


class CatalogueError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Reading the inputs

ENTRY_RE = re.compile(r'^\s*ZY_MESSAGE\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*,\s*(.*?)\s*\)\s*$')
SIMPLE_ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '\\': '\\', '"': '"', "'": "'", '?': '?',
                  'a': '\a', 'b': '\b', 'f': '\f', 'v': '\v'}


def parse_c_literals(src, where):
    """Joins the C string literals of `src` (separated by blanks) into one str."""
    out = []
    i, n = 0, len(src)
    seen = False
    while i < n:
        if src[i] in ' \t':
            i += 1
            continue
        if src[i] != '"':
            raise CatalogueError('%s: expected a string literal at %r' % (where, src[i:]))
        seen = True
        i += 1
        while True:
            if i >= n:
                raise CatalogueError('%s: unterminated string literal' % where)
            ch = src[i]
            if ch == '"':
                i += 1
                break
            if ch != '\\':
                out.append(ch)
                i += 1
                continue
            i += 1
            if i >= n:
                raise CatalogueError('%s: unterminated escape' % where)
            e = src[i]
            if e in SIMPLE_ESCAPES:
                out.append(SIMPLE_ESCAPES[e])
                i += 1
            elif e == 'x':
                m = re.match(r'[0-9a-fA-F]+', src[i + 1:])
                if not m:
                    raise CatalogueError('%s: \\x without digits' % where)
                v = int(m.group(0), 16)
                i += 1 + len(m.group(0))
                if v >= 0x80:
                    raise CatalogueError('%s: \\x%x: write non-ASCII characters directly'
                                         % (where, v))
                out.append(chr(v))
            elif e in '01234567':
                m = re.match(r'[0-7]{1,3}', src[i:])
                v = int(m.group(0), 8)
                i += len(m.group(0))
                if v >= 0x80:
                    raise CatalogueError('%s: octal escape %o: write non-ASCII characters '
                                         'directly' % (where, v))
                out.append(chr(v))
            else:
                raise CatalogueError('%s: unknown escape \\%s' % (where, e))
    if not seen:
        raise CatalogueError('%s: missing text' % where)
    return ''.join(out)


def encodable(ch):
    """Whether a character can be a plain symbol of the record format."""
    o = ord(ch)
    return 1 < o < WORD_START or WORD_END < o < 256


def read_catalogue(path):
    entries = []
    names = set()
    with open(path, encoding='utf-8') as f:
        for lineno, line in enumerate(f, 1):
            stripped = line.strip()
            if not stripped or stripped.startswith('//'):
                continue
            where = '%s:%d' % (path, lineno)
            m = ENTRY_RE.match(line)
            if not m:
                raise CatalogueError('%s: expected ZY_MESSAGE(identifier, "text")' % where)
            name, text = m.group(1), parse_c_literals(m.group(2), where)
            if name in names:
                raise CatalogueError('%s: duplicate identifier %s' % (where, name))
            names.add(name)
            size = len(text.encode('utf-8'))
            if not 1 <= size <= MAX_TEXT_LEN:
                raise CatalogueError('%s: %s is %d bytes long; texts must be 1 to %d bytes'
                                     % (where, name, size, MAX_TEXT_LEN))
            for ch in text:
                if not encodable(ch):
                    raise CatalogueError('%s: %s: character U+%04X cannot be packed (only '
                                         'U+0002..U+007F and U+00EE..U+00FF)'
                                         % (where, name, ord(ch)))
            entries.append((name, text))
    if not entries:
        raise CatalogueError('%s: no messages' % path)
    return entries


def read_qstrs(path):
    """Returns {text: number} of the interned strings usable in a record (numbers < 2048)."""
    qstrs = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f):
            text = ast.literal_eval(line.strip())
            if number >= (1 << QSTR_BITS):
                break
            if text is None or len(text) < 2 or text in qstrs:
                continue
            qstrs[text] = number
    return qstrs


# ---------------------------------------------------------------------------------------------
# Symbols and categories

def category(prev):
    """Category of the previously produced byte; `prev` is the previous character or None."""
    if prev is None or prev == ' ':
        return 0
    if 'a' <= prev <= 'z':
        return 1
    if 'A' <= prev <= 'Z':
        return 2
    if '0' <= prev <= '9':
        return 3
    if prev == '%':
        return 5
    if ord(prev) >= 0x80:
        return 6  # the last byte of its UTF-8 form is a continuation byte
    return 4


def text_categories(text):
    return [category(text[i - 1] if i else None) for i in range(len(text))]


# ---------------------------------------------------------------------------------------------
# Huffman codes

def huffman_lengths(freqs):
    """Code lengths of an optimal (unlimited) prefix code; `freqs` is {symbol: count > 0}."""
    if len(freqs) == 1:
        return {s: 1 for s in freqs}
    heap = [(f, i, [s]) for i, (s, f) in enumerate(sorted(freqs.items()))]
    heapq.heapify(heap)
    depth = Counter()
    tie = len(heap)
    while len(heap) > 1:
        f1, _, a = heapq.heappop(heap)
        f2, _, b = heapq.heappop(heap)
        for s in a:
            depth[s] += 1
        for s in b:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, tie, a + b))
        tie += 1
    return dict(depth)


def limited_lengths(freqs, limit):
    """Optimal code lengths no longer than `limit` (package-merge when plain Huffman is too deep)."""
    lengths = huffman_lengths(freqs)
    if max(lengths.values()) <= limit:
        return lengths
    assert len(freqs) <= (1 << limit)
    leaves = sorted((f, (s,)) for s, f in freqs.items())
    current = list(leaves)
    for _ in range(limit - 1):
        packages = [(current[i][0] + current[i + 1][0], current[i][1] + current[i + 1][1])
                    for i in range(0, len(current) - 1, 2)]
        current = sorted(leaves + packages, key=lambda item: item[0])
    lengths = Counter()
    for _, syms in current[:2 * len(freqs) - 2]:
        for s in syms:
            lengths[s] += 1
    return dict(lengths)


def canonical_order(lengths):
    return sorted(lengths, key=lambda s: (lengths[s], s))


def canonical_codes(lengths):
    """{symbol: (code, length)} assigned in canonical order (shorter codes first)."""
    codes = {}
    code = 0
    prev_len = 0
    for s in canonical_order(lengths):
        code <<= lengths[s] - prev_len
        prev_len = lengths[s]
        codes[s] = (code, prev_len)
        code += 1
    return codes


def class_cost(freqs):
    """Bits of the coded symbols plus one table byte per symbol."""
    if not freqs:
        return 0
    lengths = huffman_lengths(freqs)
    return sum(freqs[s] * lengths[s] for s in freqs) + 8 * len(freqs)


def choose_classes(cat_freqs):
    """Best assignment of the 7 categories to 3 classes: every assignment is tried, with the
    cost of each set of categories computed once."""
    subset_cost = {}
    for mask in range(1 << N_CATEGORIES):
        merged = Counter()
        for c in range(N_CATEGORIES):
            if mask >> c & 1:
                merged.update(cat_freqs[c])
        subset_cost[mask] = class_cost(merged)
    best = None
    for assign in range(N_CLASSES ** N_CATEGORIES):
        masks = [0] * N_CLASSES
        a = assign
        cmap = []
        for c in range(N_CATEGORIES):
            k = a % N_CLASSES
            a //= N_CLASSES
            cmap.append(k)
            masks[k] |= 1 << c
        cost = sum(subset_cost[m] for m in masks)
        if best is None or cost < best[0]:
            best = (cost, cmap)
    return best[1]


# ---------------------------------------------------------------------------------------------
# Dictionary choice

CHAR_BITS_ESTIMATE = 4.2   # a character's code, before any statistics exist
WORD_BITS_ESTIMATE = 7.0   # a word symbol's code


def word_savings(word, count, char_bits=CHAR_BITS_ESTIMATE, word_bits=WORD_BITS_ESTIMATE):
    return count * (char_bits * len(word) - word_bits) - 8 * (len(word) + 1)


def count_substrings(counts, segment, k):
    """Adds k for every occurrence of a candidate word (2 to 11 bytes) in an ASCII segment."""
    n = len(segment)
    subs = [segment[i:j] for i in range(n - 1) for j in range(i + MINLEN, min(i + MAXLEN, n) + 1)]
    if k == 1:
        counts.update(subs)  # counted in C
    else:
        for sub in subs:
            counts[sub] += k


def choose_words(texts, char_bits=CHAR_BITS_ESTIMATE, word_bits=WORD_BITS_ESTIMATE):
    """Greedy choice of dictionary words over the uncovered segments of the texts.

    Counts only ever fall as segments are split, so a lazy max-heap of savings finds each
    round's best word without rescanning all candidates."""
    # Words are ASCII: the texts are cut at every other character.
    segments = Counter(seg for t in texts for seg in re.split(r'[^\x00-\x7f]', t) if seg)
    counts = Counter()
    for seg, k in segments.items():
        count_substrings(counts, seg, k)
    def savings(w, c):
        return word_savings(w, c, char_bits, word_bits)

    heap = [(-savings(w, c), w) for w, c in counts.items() if savings(w, c) > 0]
    heapq.heapify(heap)
    words = []
    while heap and len(words) < MAX_WORDS:
        neg, w = heapq.heappop(heap)
        now = savings(w, counts[w])
        if now <= 0:
            continue
        if now != -neg:
            heapq.heappush(heap, (-now, w))
            continue
        words.append(w)
        # Split every segment holding w and update the counts of the substrings that changed.
        for seg in [s for s in segments if w in s]:
            k = segments.pop(seg)
            count_substrings(counts, seg, -k)
            for piece in seg.split(w):
                if piece:
                    segments[piece] += k
                    count_substrings(counts, piece, k)
    return words


# ---------------------------------------------------------------------------------------------
# Parsing texts into tokens

def qstr_options(text, qstr_index):
    """Per position: list of (length, qstr number, 'q') for the interned strings found there.
    `qstr_index` maps the first two characters of each usable qstr to its (text, number)s."""
    options = []
    n = len(text)
    for i in range(n):
        opts = []
        for q, number in qstr_index.get(text[i:i + 2], ()):
            if text.startswith(q, i):
                opts.append((len(q), number, 'q'))
        options.append(opts)
    return options


def token_options(text, words, qopts):
    """Per position: list of (length, symbol, kind); kind is 'c', 'w' or 'q' (symbol = qstr
    number for 'q')."""
    word_index = {w: WORD_START + i for i, w in enumerate(words)}
    options = []
    n = len(text)
    for i in range(n):
        opts = [(1, ord(text[i]), 'c')]
        for L in range(MINLEN, min(MAXLEN, n - i) + 1):
            sym = word_index.get(text[i:i + L])
            if sym is not None:
                opts.append((L, sym, 'w'))
        opts.extend(qopts[i])
        options.append(opts)
    return options


class CostModel:
    """Bits of each symbol per category, from the code lengths of a previous round."""

    UNKNOWN_BITS = 16  # a symbol outside its class's code: usable but discouraged

    def __init__(self, class_map=None, class_lengths=None):
        self.class_map = class_map
        self.class_lengths = class_lengths

    def bits(self, cat, sym):
        if self.class_map is None:
            if sym == QSTR_SYMBOL:
                return WORD_BITS_ESTIMATE
            return WORD_BITS_ESTIMATE if WORD_START <= sym <= WORD_END else CHAR_BITS_ESTIMATE
        return self.class_lengths[self.class_map[cat]].get(sym, self.UNKNOWN_BITS)


def parse(text, cats, options, model):
    """Cheapest split of one text: list of (category, symbol, kind, qstr_number_or_None)."""
    n = len(text)
    best = [0.0] + [float('inf')] * n
    back = [None] * (n + 1)
    for i in range(n):
        if best[i] == float('inf'):
            continue
        cat = cats[i]
        for L, sym, kind in options[i]:
            if kind == 'q':
                cost = model.bits(cat, QSTR_SYMBOL) + QSTR_BITS
            else:
                cost = model.bits(cat, sym)
            c = best[i] + cost
            if c < best[i + L]:
                best[i + L] = c
                back[i + L] = (i, sym, kind)
    tokens = []
    j = n
    while j > 0:
        i, sym, kind = back[j]
        if kind == 'q':
            tokens.append((cats[i], QSTR_SYMBOL, kind, sym))
        else:
            tokens.append((cats[i], sym, kind, None))
        j = i
    tokens.reverse()
    return tokens


# ---------------------------------------------------------------------------------------------
# The whole compressor

class Packed:
    pass


def build_code(parses):
    cat_freqs = [Counter() for _ in range(N_CATEGORIES)]
    for tokens in parses:
        for cat, sym, _, _ in tokens:
            cat_freqs[cat][sym] += 1
    class_map = choose_classes(cat_freqs)
    class_freqs = [Counter() for _ in range(N_CLASSES)]
    for c in range(N_CATEGORIES):
        class_freqs[class_map[c]].update(cat_freqs[c])
    class_lengths = [limited_lengths(f, MAX_CODE_LEN) if f else {} for f in class_freqs]
    return class_map, class_lengths


def compress(entries, qstrs, rounds=4):
    texts = [t for _, t in entries]
    cats = [text_categories(t) for t in texts]
    qstr_index = {}
    for q, number in qstrs.items():
        qstr_index.setdefault(q[:2], []).append((q, number))
    qopts = [qstr_options(t, qstr_index) for t in texts]
    words = choose_words(texts)

    model = CostModel()
    for attempt in range(3):
        options = [token_options(t, words, qo) for t, qo in zip(texts, qopts)]
        for _ in range(rounds):
            parses = [parse(t, c, o, model) for t, c, o in zip(texts, cats, options)]
            class_map, class_lengths = build_code(parses)
            model = CostModel(class_map, class_lengths)
        # Drop words that do not pay for their bytes in `words` and `values`.
        use = Counter()
        gain = Counter()
        for tokens in parses:
            for cat, sym, kind, _ in tokens:
                if kind == 'w':
                    w = words[sym - WORD_START]
                    use[w] += 1
                    plain = sum(model.bits(category(w[k - 1]) if k else cat, ord(w[k]))
                                for k in range(len(w)))
                    gain[w] += plain - model.bits(cat, sym)
        kept = [w for w in words if use[w] and gain[w] > 8 * (len(w) + 1)]
        if len(kept) == len(words):
            break
        words = kept

    # Final code from the final parse, so every symbol used has a code word.
    options = [token_options(t, words, qo) for t, qo in zip(texts, qopts)]
    parses = [parse(t, c, o, model) for t, c, o in zip(texts, cats, options)]
    class_map, class_lengths = build_code(parses)

    # Renumber the words that are used, shortest first as the table requires.
    used = sorted({words[sym - WORD_START] for tokens in parses
                   for _, sym, kind, _ in tokens if kind == 'w'}, key=lambda w: (len(w), w))
    renumber = {WORD_START + words.index(w): WORD_START + i for i, w in enumerate(used)}
    parses = [[(cat, renumber.get(sym, sym) if kind == 'w' else sym, kind, q)
               for cat, sym, kind, q in tokens] for tokens in parses]
    class_map, class_lengths = build_code(parses)

    p = Packed()
    p.class_map = class_map
    p.lengths = []
    p.values = []
    p.values_offset = []
    codes = []
    for lengths in class_lengths:
        p.values_offset.append(len(p.values))
        row = [0] * MAX_CODE_LEN
        for s in lengths.values():
            row[s - 1] += 1
        assert all(v < 256 for v in row)
        p.lengths.extend(row)
        p.values.extend(canonical_order(lengths))
        codes.append(canonical_codes(lengths))
    p.values_offset.append(len(p.values))
    p.words = ''.join(used).encode('ascii')
    p.wlencount = [sum(1 for w in used if len(w) == n) for n in range(MINLEN, MAXLEN + 1)]
    p.word_list = used

    p.records = []
    for (name, text), tokens in zip(entries, parses):
        bits = []
        for cat, sym, kind, q in tokens:
            code, length = codes[class_map[cat]][sym]
            bits.extend((code >> (length - 1 - k)) & 1 for k in range(length))
            if kind == 'q':
                bits.extend((q >> (QSTR_BITS - 1 - k)) & 1 for k in range(QSTR_BITS))
        tail = bytearray((len(bits) + 7) // 8)
        for k, b in enumerate(bits):
            if b:
                tail[k >> 3] |= 0x80 >> (k & 7)
        size = len(text.encode('utf-8'))
        p.records.append((name, text, bytes([size]) + bytes(tail), len(bits)))
    return p


# ---------------------------------------------------------------------------------------------
# An independent decoder, written from the record format alone

def decode(record, p, qstr_texts):
    length = record[0]
    out = bytearray()
    pos = 0  # bit position in the tail

    def bit():
        nonlocal pos
        byte = record[1 + (pos >> 3)]
        b = (byte >> (7 - (pos & 7))) & 1
        pos += 1
        return b

    def put(ch):
        out.extend(chr(ch).encode('utf-8'))

    def cat_of_last():
        if not out:
            return 0
        b = out[-1]
        if b == 0x20:
            return 0
        if 0x61 <= b <= 0x7a:
            return 1
        if 0x41 <= b <= 0x5a:
            return 2
        if 0x30 <= b <= 0x39:
            return 3
        if b == 0x25:
            return 5
        if b >= 0x80:
            return 6
        return 4

    while len(out) < length:
        c = p.class_map[cat_of_last()]
        row = p.lengths[13 * c:13 * c + 13]
        code = bit()
        count = row[0]
        first = count
        total = count
        n = 1
        while code >= first:
            if n == MAX_CODE_LEN:
                raise ValueError('invalid code')
            count = row[n]
            n += 1
            total += count
            first = 2 * first + count
            code = 2 * code + bit()
        sym = p.values[p.values_offset[c] + total + code - first]
        if sym == QSTR_SYMBOL:
            q = 0
            for _ in range(QSTR_BITS):
                q = 2 * q + bit()
            out.extend(qstr_texts[q].encode('utf-8'))
        elif WORD_START <= sym <= WORD_END:
            k = sym - WORD_START
            start = 0
            for i, cnt in enumerate(p.wlencount):
                wl = MINLEN + i
                if k < cnt:
                    for b in p.words[start + k * wl:start + (k + 1) * wl]:
                        put(b)
                    break
                k -= cnt
                start += cnt * wl
            else:
                raise ValueError('bad word number')
        else:
            put(sym)
    if (pos + 7) // 8 != len(record) - 1:
        raise ValueError('record has %d tail bytes, decoding used %d bits'
                         % (len(record) - 1, pos))
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# Output

def c_string(data):
    out = []
    for b in data:
        if b in (0x5C, 0x22):
            out.append('\\' + chr(b))
        elif 32 <= b < 127 and b != 0x3F:
            out.append(chr(b))
        else:
            out.append('\\%03o' % b)
    return '"' + ''.join(out) + '"'


def c_bytes(data, per_line=16, indent='    '):
    items = ['%d' % b for b in data] or ['0']
    lines = []
    for i in range(0, len(items), per_line):
        lines.append(indent + ', '.join(items[i:i + per_line]) + ',')
    return '\n'.join(lines)


def render_decls(p):
    out = ['// Generated by tools/makecompressed.py from py/messages.def: do not edit.',
           '// One packed record per message; refer to them as ZY_MSG(identifier).',
           '#pragma once', '',
           '#include <cstddef>', '',
           '#include "supervisor/shared/translate/compressed_string.h"', '']
    for name, _, _, _ in p.records:
        out.append('extern const compressed_string zy_msg_%s;' % name)
    out.append('')
    out.append('constexpr size_t zy_msg_count = %d;' % len(p.records))
    return '\n'.join(out) + '\n'


def render_data(p):
    out = ['// Generated by tools/makecompressed.py from py/messages.def: do not edit.',
           '// Decoding tables and packed records; included by translate.cpp only.',
           '#pragma once', '',
           'namespace {', '',
           'constexpr unsigned translation_qstr_bits = %d;' % QSTR_BITS,
           'constexpr unsigned word_start = %d;' % WORD_START,
           'constexpr unsigned word_end = %d;' % WORD_END,
           'constexpr unsigned minlen = %d;' % MINLEN,
           'constexpr unsigned maxlen = %d;' % MAXLEN,
           'constexpr unsigned max_code_len = %d;' % MAX_CODE_LEN, '',
           '// Previous-byte category (start/space, a-z, A-Z, 0-9, other ASCII, %, >= 128) -> '
           'class.',
           'constexpr uint8_t class_map[%d] = {%s};' % (
               N_CATEGORIES, ', '.join(str(c) for c in p.class_map)),
           '// Per class, the number of code words of each length 1..13.',
           'constexpr uint8_t lengths[%d] = {' % (N_CLASSES * MAX_CODE_LEN)]
    for c in range(N_CLASSES):
        out.append('    ' + ', '.join(str(v) for v in
                                      p.lengths[c * MAX_CODE_LEN:(c + 1) * MAX_CODE_LEN]) + ',')
    out.append('};')
    out.append('// Per class, the symbols in canonical order.')
    out.append('constexpr uint8_t values[%d] = {' % max(1, len(p.values)))
    out.append(c_bytes(p.values))
    out.append('};')
    out.append('constexpr uint16_t values_offset[%d] = {%s};'
               % (N_CLASSES + 1, ', '.join(str(v) for v in p.values_offset)))
    out.append('// Dictionary words, shortest first: %s' % ' '.join(
        repr(w).replace('\\', '/') for w in p.word_list))
    out.append('constexpr uint8_t words[%d] = {' % max(1, len(p.words)))
    out.append(c_bytes(p.words))
    out.append('};')
    out.append('constexpr uint8_t wlencount[%d] = {%s};'
               % (MAXLEN - MINLEN + 1, ', '.join(str(v) for v in p.wlencount)))
    out.append('')
    out.append('static_assert(values_offset[%d] == sizeof(values) || values_offset[%d] == 0);'
               % (N_CLASSES, N_CLASSES))
    out.append('')
    out.append('} // namespace')
    out.append('')
    for name, _, record, _ in p.records:
        out.append('constinit const compressed_string zy_msg_%s = {%d, {%s}};'
                   % (name, record[0], ', '.join('0x%02x' % b for b in record[1:])))
    out.append('')
    out.append('#if defined(ZARNIC_HOST)')
    out.append('static const zy_msg_catalogue_entry zy_msg_catalogue_table[] = {')
    for name, text, record, bits in p.records:
        out.append('    {"%s", %s, &zy_msg_%s, %d, %d},'
                   % (name, c_string(text.encode('utf-8')), name, len(record), bits))
    out.append('};')
    out.append('#endif')
    return '\n'.join(out) + '\n'


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def table_bytes(p):
    return (N_CATEGORIES + len(p.lengths) + len(p.values) + 2 * len(p.values_offset)
            + len(p.words) + len(p.wlencount))


def run(out_dir, def_path, qstr_path, verbose=False):
    entries = read_catalogue(def_path)
    qstrs = read_qstrs(qstr_path)
    p = compress(entries, qstrs)
    qstr_texts = {}
    with open(qstr_path, encoding='utf-8') as f:
        for number, line in enumerate(f):
            qstr_texts[number] = ast.literal_eval(line.strip())
    for name, text, record, _ in p.records:
        got = decode(record, p, qstr_texts)
        if got != text.encode('utf-8'):
            raise AssertionError('makecompressed: %s decodes to %r, not %r' % (name, got, text))
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, 'compressed.generated.h'), render_decls(p))
    write_if_changed(os.path.join(out_dir, 'compressed_data.generated.h'), render_data(p))
    if verbose:
        text_bytes = sum(len(t.encode('utf-8')) for _, t in entries)
        packed = sum(len(r) for _, _, r, _ in p.records)
        print('makecompressed: %d messages, %d text bytes -> %d record bytes + %d table bytes '
              '(%d symbols, %d words, %d word bytes)'
              % (len(entries), text_bytes, packed, table_bytes(p), len(p.values),
                 len(p.word_list), len(p.words)))
    return p


def main(argv):
    verbose = '-v' in argv
    args = [a for a in argv[1:] if a != '-v']
    if len(args) != 3:
        sys.exit('usage: makecompressed.py [-v] OUT_DIR MESSAGES_DEF QSTRLIST')
    try:
        run(args[0], args[1], args[2], verbose)
    except CatalogueError as e:
        sys.exit('makecompressed: %s' % e)


if __name__ == '__main__':
    main(sys.argv)
