# A pure-Python parser: a JSON-like document is generated, tokenised by hand, parsed by
# recursive descent into lists and dicts and walked; arithmetic expressions are parsed with
# precedence climbing and evaluated.
import sys

DIGITS = "0123456789"
SPACE = " \n\t"


def gen_value(depth, seed):
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    kind = (seed >> 16) % 6 if depth < 4 else (seed >> 16) % 3
    if kind == 0:
        return str(seed % 100000 - 50000), seed
    if kind == 1:
        return '"s%d\\n%d"' % (seed % 1000, depth), seed
    if kind == 2:
        return ("true", "false", "null")[seed % 3], seed
    if kind == 3 or kind == 4:
        items = []
        for _ in range(1 + seed % 4):
            v, seed = gen_value(depth + 1, seed)
            items.append(v)
        return "[" + ", ".join(items) + "]", seed
    parts = []
    for k in range(1 + seed % 4):
        v, seed = gen_value(depth + 1, seed)
        parts.append('"k%d": %s' % (k, v))
    return "{" + ", ".join(parts) + "}", seed


class Parser:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def skip(self):
        text = self.text
        pos = self.pos
        while pos < len(text) and text[pos] in SPACE:
            pos += 1
        self.pos = pos

    def value(self):
        self.skip()
        ch = self.text[self.pos]
        if ch == "{":
            return self.obj()
        if ch == "[":
            return self.arr()
        if ch == '"':
            return self.string()
        if ch == "-" or ch in DIGITS:
            return self.number()
        for word, val in (("true", True), ("false", False), ("null", None)):
            if self.text.startswith(word, self.pos):
                self.pos += len(word)
                return val
        raise ValueError("bad value at %d" % self.pos)

    def number(self):
        start = self.pos
        if self.text[self.pos] == "-":
            self.pos += 1
        while self.pos < len(self.text) and self.text[self.pos] in DIGITS:
            self.pos += 1
        return int(self.text[start:self.pos])

    def string(self):
        self.pos += 1
        out = []
        while True:
            ch = self.text[self.pos]
            self.pos += 1
            if ch == '"':
                return "".join(out)
            if ch == "\\":
                esc = self.text[self.pos]
                self.pos += 1
                out.append("\n" if esc == "n" else esc)
            else:
                out.append(ch)

    def arr(self):
        self.pos += 1
        items = []
        self.skip()
        if self.text[self.pos] == "]":
            self.pos += 1
            return items
        while True:
            items.append(self.value())
            self.skip()
            ch = self.text[self.pos]
            self.pos += 1
            if ch == "]":
                return items
            if ch != ",":
                raise ValueError("expected ,")

    def obj(self):
        self.pos += 1
        d = {}
        while True:
            self.skip()
            key = self.string()
            self.skip()
            if self.text[self.pos] != ":":
                raise ValueError("expected :")
            self.pos += 1
            d[key] = self.value()
            self.skip()
            ch = self.text[self.pos]
            self.pos += 1
            if ch == "}":
                return d
            if ch != ",":
                raise ValueError("expected ,")


def walk(v):
    if isinstance(v, dict):
        return sum(walk(x) + len(k) for k, x in v.items()) + 1
    if isinstance(v, list):
        return sum(walk(x) for x in v) + 2
    if isinstance(v, str):
        return len(v)
    if v is None:
        return 3
    if v is True or v is False:
        return 4 + v
    return v % 1009


PREC = {"+": 1, "-": 1, "*": 2, "/": 2, "%": 2}


def tokenize(src):
    toks = []
    i = 0
    while i < len(src):
        ch = src[i]
        if ch in DIGITS:
            j = i
            while j < len(src) and src[j] in DIGITS:
                j += 1
            toks.append(int(src[i:j]))
            i = j
        elif ch == " ":
            i += 1
        else:
            toks.append(ch)
            i += 1
    return toks


def parse_expr(toks, pos, min_prec):
    lhs, pos = parse_atom(toks, pos)
    while pos < len(toks):
        op = toks[pos]
        if op == ")" or PREC[op] < min_prec:
            break
        rhs, pos = parse_expr(toks, pos + 1, PREC[op] + 1)
        if op == "+":
            lhs = lhs + rhs
        elif op == "-":
            lhs = lhs - rhs
        elif op == "*":
            lhs = lhs * rhs
        elif op == "/":
            lhs = lhs // rhs if rhs else lhs
        else:
            lhs = lhs % rhs if rhs else lhs
    return lhs, pos


def parse_atom(toks, pos):
    t = toks[pos]
    if t == "(":
        v, pos = parse_expr(toks, pos + 1, 1)
        return v, pos + 1
    if t == "-":
        v, pos = parse_atom(toks, pos + 1)
        return -v, pos
    return t, pos + 1


def gen_expr(depth, seed):
    seed = (seed * 69069 + 1) & 0xFFFFFFFF
    if depth > 3 or seed % 5 == 0:
        return str(seed % 97), seed
    a, seed = gen_expr(depth + 1, seed)
    b, seed = gen_expr(depth + 1, seed)
    op = "+-*/%"[(seed >> 8) % 5]
    if seed % 3 == 0:
        return "(%s %s %s)" % (a, op, b), seed
    return "%s %s %s" % (a, op, b), seed


def main(n):
    check = 0
    seed = 5
    for r in range(n):
        doc, seed = gen_value(0, seed + r)
        tree = Parser(doc).value()
        check = (check * 17 + walk(tree) + len(doc)) & 0xFFFFFFF
        for _ in range(4):
            src, seed = gen_expr(0, seed)
            value, _ = parse_expr(tokenize(src), 0, 1)
            check = (check + value) & 0xFFFFFFF
    print("checksum", check)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 300)
