# Permutation loops over lists: next-permutation with slice assignment, rotations and list
# copies, and a permutation cycle walk.
import sys


def next_perm(a):
    i = len(a) - 2
    while i >= 0 and a[i] >= a[i + 1]:
        i -= 1
    if i < 0:
        return False
    j = len(a) - 1
    while a[j] <= a[i]:
        j -= 1
    a[i], a[j] = a[j], a[i]
    a[i + 1:] = a[i + 1:][::-1]
    return True


def main(size):
    check = 0
    for rnd in range(size):
        a = list(range(7))
        count = 0
        while True:
            count += 1
            b = a[:]
            b[1:3] = b[4:6]
            check = (check * 31 + b[0] + b[-1] + len(b)) & 0xFFFFFF
            if not next_perm(a):
                break
        lst = list(range(40))
        for k in range(300):
            lst[:] = lst[3:] + lst[:3]
            c = list(lst)
            c[k % 10:k % 10 + 5] = [k, k + 1]
            check = (check + c[0] + c[len(c) // 2]) & 0xFFFFFF
        perm = [(i * 17 + rnd) % 101 for i in range(101)]
        seen = [False] * 101
        cycles = 0
        for s in range(101):
            if not seen[s]:
                cycles += 1
                j = s
                while not seen[j]:
                    seen[j] = True
                    j = perm[j]
        check = (check + count + cycles) & 0xFFFFFF
    print(check)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 10)
