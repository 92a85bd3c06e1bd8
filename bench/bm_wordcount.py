# Counting words into dictionaries of thousands of str keys: text is generated and counted in
# blocks of 100 lines into two dicts (word stems and whole words), then ranked.
import sys

SYLLABLES = ("ka to ri mu se na lo vi be du fa ge hi jo ku le mo ni pa qu ra si te "
             "ul vo wa xe yi zo").split()


def make_word(seed):
    n = 1 + seed % 3
    parts = []
    for _ in range(n + 1):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        parts.append(SYLLABLES[(seed >> 9) % len(SYLLABLES)])
    return "".join(parts)


def make_block(lines, seed, vocab):
    out = []
    nv = len(vocab)
    for i in range(lines):
        words = []
        for k in range(8 + i % 5):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            # A skewed choice: a few words are common, most are rare.
            r = (seed >> 7) % 1000
            idx = (r * r * nv) // 1000000 if r < 900 else (seed >> 3) % nv
            words.append(vocab[idx])
        out.append(" ".join(words))
    return out, seed


def main(size):
    seed = 12345
    vocab = []
    for i in range(2400):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        vocab.append(make_word(seed) + ("" if i % 7 else str(i % 10)))
    stems = {}
    words = {}
    total = 0
    for block in range(size):
        lines, seed = make_block(100, seed, vocab)
        for line in lines:
            for w in line.split():
                words[w] = words.get(w, 0) + 1
                stem = w[:3]
                if stem in stems:
                    stems[stem] += 1
                else:
                    stems[stem] = 1
                total += 1
    ranked = sorted(words.items(), key=lambda kv: (-kv[1], kv[0]))
    top = ",".join(w for w, c in ranked[:5])
    rare = sum(1 for c in words.values() if c == 1)
    print(total, len(words), len(stems), rare, top, max(stems.values()))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 40)
