# Exceptions, context managers, loops with else, assertions and imports.
import sys
import os.path as osp
from collections import OrderedDict, namedtuple
from . import sibling
from ..pkg import thing as other


class Resource:
    def __init__(self, name, log):
        self.name = name
        self.log = log

    def __enter__(self):
        self.log.append("enter " + self.name)
        return self

    def __exit__(self, exc_type, exc, tb):
        self.log.append("exit " + self.name)
        return exc_type is KeyError


def risky(n):
    if n < 0:
        raise ValueError("negative")
    elif n == 0:
        raise KeyError(n) from None
    return 100 // n


def run(values):
    log = []
    results = []
    for v in values:
        try:
            results.append(risky(v))
        except ValueError as e:
            log.append(str(e))
            continue
        except (KeyError, ZeroDivisionError):
            log.append("key")
        else:
            log.append("ok")
        finally:
            log.append("done")
        if v > 50:
            break
    else:
        log.append("no break")
    with Resource("a", log) as a, Resource("b", log):
        with Resource("c", log):
            try:
                raise KeyError("x")
            except KeyError:
                pass
    i = 0
    while True:
        i += 1
        if i % 2:
            continue
        if i > 6:
            break
    while i < 3:
        i += 1
    else:
        i = -i
    for k in range(len(values) - 1, -1, -1):
        del values[k]
    assert not values, "emptied"
    od = OrderedDict({"z": 1, "a": 2})
    return log, results, i, od


def nested_finally():
    for i in range(3):
        try:
            try:
                if i == 1:
                    break
            finally:
                pass
        finally:
            continue
    try:
        return 1
    finally:
        print("cleanup")


def exprs(a, b, c):
    x = a if b else c
    y = a < b <= c != a
    z = not a or b and not c
    w = a is not None and b not in (1, 2) or c in [3]
    v = -a + ~b ** 2 * c // 3 % 4 @ b if False else 0
    s = a[1:2], a[::2], a[:], a[b:c:2], a[1, 2:3]
    t = (a << 2) | (b >> 1) & c ^ 5
    a += 1
    a.attr -= 2
    a[0] *= 3
    (n := len(s))
    return x, y, z, w, v, s, t, n, f"{a!r:>10} and {b=} {{literal}}"


print(run([5, -1, 0, 10, 80, 3]))
print(nested_finally(), exprs([1, 2, 3], 2, 3), sys.argv)
