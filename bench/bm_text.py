# Dict- and str-heavy text processing: generate sentences from a vocabulary, then count words,
# normalise, rewrite and index them.
import sys

WORDS = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron "
         "pi rho sigma tau upsilon phi chi psi omega board drive heap stack frame byte word "
         "pin clock flash serial console prompt token parser module import class method").split()


def make_text(lines, seed):
    out = []
    nw = len(WORDS)
    for i in range(lines):
        parts = []
        for k in range(6 + i % 5):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            w = WORDS[(seed >> 8) % nw]
            if k == 0:
                w = w[0].upper() + w[1:]
            parts.append(w)
        out.append(" ".join(parts) + ("." if i % 3 else ", and"))
    return "\n".join(out), seed


def process(text):
    counts = {}
    firsts = {}
    for line in text.split("\n"):
        for raw in line.split():
            w = raw.strip(".,").lower()
            counts[w] = counts.get(w, 0) + 1
            firsts.setdefault(w[0], []).append(len(w))
    ranked = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))
    top = ",".join(w for w, c in ranked[:5])
    rewritten = text.replace("alpha", "ALPHA").replace("stack", "st")
    upper = sum(1 for ch in rewritten if ch.isupper())
    index = {}
    for pos, w in enumerate(text.split()):
        if w.startswith("p") or w.endswith("a"):
            index[w] = pos
    return (len(counts) * 1000 + ranked[0][1] + len(top) + upper + len(rewritten)
            + sum(index.values()) % 10007 + sum(len(v) for v in firsts.values()))


def main(n):
    seed = 42
    check = 0
    for r in range(n):
        text, seed = make_text(60, seed + r)
        check = (check * 31 + process(text)) & 0xFFFFFFF
    print("checksum", check)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 120)
