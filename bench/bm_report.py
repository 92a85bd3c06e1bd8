# Report building near a full heap: every round formats a 40 KB text with f-strings, % and
# str.format, joins and rewrites it with replace; the last reports are kept (about half of the
# board's heap), so most of the heap is live when the collector runs.
import sys


def section(r, k):
    name = "sensor%02d" % (k % 37)
    value = (r * 131 + k * 17) % 10000
    head = f"{name:<10} round {r:4d} item {k:4d}"
    body = "value=%6d flag=%s ratio=%5.2f" % (value, "yes" if value & 1 else "no", (value % 100) / 8)
    tail = "{:>8}|{:^6}|{:08x}".format(value // 7, k % 9, value * 2654435761 & 0xFFFFFFFF)
    return " ".join((head, body, tail))


def main(n):
    summaries = []
    kept = []
    check = 0
    for r in range(n):
        lines = [section(r, k) for k in range(420)]
        text = "\n".join(lines)  # about 40 KB
        text = text.replace("flag=yes", "FLAG").replace("round", "rd").replace("  ", " ")
        parts = text.split("\n")
        keep = "|".join(p[:12] for p in parts[::40])
        summaries.append(keep)
        kept.append(parts)
        if len(kept) > 6:
            kept.pop(0)
        check = (check * 31 + len(text) + text.count("FLAG") + len(keep)) & 0xFFFFFFF
    print("checksum", check, len(summaries), sum(len(s) for s in summaries))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 60)
