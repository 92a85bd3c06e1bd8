# Sets of thousands of str and tuple keys: building, membership, the set operators and removal.
import sys


def main(size):
    total = 0
    for rnd in range(size):
        names = set()
        for i in range(3000):
            names.add("n%d_%d" % (i * 7 % 1009, i % 3))
        probes = ["n%d_%d" % (i, i % 3) for i in range(1200)]
        hits = 0
        for p in probes:
            if p in names:
                hits += 1
        cells = set()
        for x in range(60):
            for y in range(50):
                if (x * y + rnd) % 3 != 0:
                    cells.add((x, y))
        grown = set()
        for (x, y) in cells:
            for dx, dy in ((1, 0), (0, 1), (-1, 0), (0, -1)):
                c = (x + dx, y + dy)
                if c not in cells:
                    grown.add(c)
        tags = {(("t%d" % (i % 40)), i % 25) for i in range(2500)}
        both = len(grown & cells) + len(grown | cells) + len(cells - grown)
        for i in range(0, 1009, 2):
            names.discard("n%d_%d" % (i, i % 3))
        total += hits + len(names) + len(cells) + len(grown) + len(tags) + both
    print(total)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 20)
