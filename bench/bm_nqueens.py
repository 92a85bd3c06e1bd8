# Sets and backtracking: count the solutions of the n-queens problem with column and diagonal
# sets, and check the set algebra on the solutions found.
import sys


def solve(n):
    cols = set()
    diag1 = set()
    diag2 = set()
    placed = []
    found = []

    def place(row):
        if row == n:
            found.append(tuple(placed))
            return
        for c in range(n):
            if c in cols or (row + c) in diag1 or (row - c) in diag2:
                continue
            cols.add(c)
            diag1.add(row + c)
            diag2.add(row - c)
            placed.append(c)
            place(row + 1)
            placed.pop()
            cols.remove(c)
            diag1.remove(row + c)
            diag2.remove(row - c)

    place(0)
    return found


def main(n):
    check = 0
    for size in range(4, n + 1):
        sols = solve(size)
        firsts = {s[0] for s in sols}
        mirror = {tuple(size - 1 - c for c in s) for s in sols}
        same = set(sols) & mirror
        check = check * 31 + len(sols) * 100 + len(firsts) + len(same) + len(mirror | set(sols))
    print("checksum", check & 0xFFFFFFFF)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 8)
