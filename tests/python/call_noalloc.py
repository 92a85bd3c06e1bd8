# Calls between Python functions keep their frames on the Python stack: with collection turned
# off, thousands of calls (with defaults, keywords, nesting and recursion) take no heap bytes.
import gc


def f(a, b=2):
    return a + b


def g(x):
    return f(x) + f(x, b=3)


def depth(n):
    return 0 if n == 0 else 1 + depth(n - 1)


def heap_bytes_used_by(fn):
    gc.collect()
    gc.disable()
    before = gc.mem_alloc()
    i = 0
    while i < 5000:
        fn(i)
        i += 1
    used = gc.mem_alloc() - before
    gc.enable()
    return used


print("plain calls:", heap_bytes_used_by(g))
print("recursion:", heap_bytes_used_by(lambda i: depth(8)))
print("depth", depth(8))
