# Sorting with key functions: records sorted by int, tuple and string keys, in reverse order and
# in place. Keys are distinct (ties broken by the record number), as zarnic's sort is not stable.
import sys


def make_records(count, seed):
    recs = []
    for i in range(count):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        recs.append((i, seed % 1000, "n%d" % (seed % 397), (seed >> 10) % 50))
    return recs, seed


def by_score(rec):
    return rec[1] * 1000 + rec[0]


def rank(records):
    a = sorted(records, key=by_score)
    b = sorted(records, key=lambda r: (r[3], -r[1], r[0]))
    c = sorted(records, key=lambda r: (r[2], r[0]), reverse=True)
    d = list(records)
    d.sort(key=lambda r: r[3] * 1000 - r[0])
    d.sort(key=lambda r: (r[1] // 100, r[0]))
    e = sorted(r[2] for r in records)
    f = sorted([r[1] for r in records], reverse=True)
    check = 0
    for i in range(0, len(records), 7):
        check = (check * 3 + a[i][0] + b[i][0] * 2 + c[i][0] * 5 + d[i][0] * 11
                 + len(e[i]) + f[i]) & 0xFFFFFFF
    return check


def main(n):
    seed = 7
    check = 0
    for r in range(n):
        records, seed = make_records(300, seed)
        check = (check + rank(records)) & 0xFFFFFFF
    print("checksum", check)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 40)
