# Fragmentation: long-lived small objects (dictionary keys, records) made a few at a time
# between many short-lived ones, while large tables (a dict of a few thousand str keys, a list
# of records and a set) keep growing. Passes only if the heap keeps runs free for the tables.
import sys

SYL = "ka ri to mu ne sa lo vi pe du ba ze go".split()


def word(i):
    w = SYL[i % 13] + SYL[(i // 13) % 13]
    if i >= 169:
        w += SYL[(i // 169) % 13]
    return w


def text_block(seed, vocab):
    lines = []
    for i in range(100):
        ws = []
        for k in range(8):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            ws.append(word((seed >> 8) % vocab))
        lines.append(" ".join(ws))
    return "\n".join(lines), seed


def main(n):
    counts = {}
    ends = {}
    records = []
    pairs = set()
    seed = 7
    check = 0
    for b in range(n):
        # The vocabulary grows through the run, so new keys keep arriving among the garbage.
        text, seed = text_block(seed, min(2366, 60 + b * 40))
        for line in text.split("\n"):
            for w in line.split():
                counts[w] = counts.get(w, 0) + 1
                e = w[1:4] + w[-1]
                ends[e] = ends.get(e, 0) + 1
        if b % 2 == 0:
            records.append((b, "block%d" % b, len(text)))
            pairs.add((b % 101, len(counts)))
        blob = "-".join(str(k) * (1 + k % 5) for k in range(60))
        check = (check * 31 + len(blob) + len(counts) + len(ends)) & 0xFFFFFFF
    top = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:3]
    print("checksum", check, len(counts), len(ends), len(records), len(pairs),
          sum(counts.values()), top)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 200)
