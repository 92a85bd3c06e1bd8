# Built-in functions over ints, strings, tuples, lists and dicts.

def err(f, *args, **kw):
    try:
        f(*args, **kw)
    except Exception as e:
        return repr(e.__class__)
    return "no error"

print(abs(-5), abs(7), divmod(7, 2), divmod(-7, 2), err(divmod, 7, 0))
print(pow(2, 10), pow(3, 4, 5), pow(-3, 3, 5), pow(2, 3, None))
print(round(2.5), round(3.5), round(-0.5), round(7, 2), round(7))
print(round(1234, -2), round(1250, -2), round(1350, -2), round(-1250, -2))
print(err(round, float("inf")), err(round, float("nan")))
print(min([3, 1, 2]), max(3, 1, 2), min([], default=5), max(1, 2, 2.0))
print(min([3, 1], key=lambda v: -v), max((1, 5, 5), key=lambda v: v % 5))
print(err(min, []), err(max, 1, 2, nope=3))
print(chr(65), chr(0x20AC) == "\u20ac", ord(chr(0x10FFFF)), err(chr, 0x110000), err(chr, -1))
print(ord("a"), ord("\u20ac"), ord(b"a"), err(ord, "ab"), err(ord, 1))
print(bin(5), bin(0), bin(-3), hex(255), hex(-255), oct(8), oct(-8), hex(True))
print(sum([]), sum([1, 2, 3]), sum([1, 2], 10))
print(all([]), all([1, 0]), any([]), any([0, 3]), all(x > 0 for x in (1, 2)))
print(len((1, 2)), len([]), len({1: 2}), err(len, 5))
print(callable(len), callable(1), callable(lambda: 0))
print(isinstance(1, int), isinstance(1, (str, object)), isinstance("a", (int, str)))
print(err(isinstance, 1, [int]), err(issubclass, 1, int))
print(issubclass(KeyError, LookupError), issubclass(KeyError, (ValueError, Exception)))
# Nested tuples are not searched.
print(err(issubclass, int, ((int,),)))
it = iter([10, 20])
print(next(it), next(it), err(next, it), err(next, iter([])))
print(repr((1, "a")), repr([None, True]))
print(hash(5) == hash(5), err(hash, []))
print(id(1) != id(2), id(None) == id(None))
print(getattr(1, "nope", None), err(getattr, 1, "nope"), hasattr(1, "nope"))
print(getattr([], "append") is not None, hasattr([], "append"))
e = ValueError(1)
setattr(e, "__cause__", KeyError())
print(repr(getattr(e, "__cause__").__class__), e.__suppress_context__)
print(err(setattr, 1, "x", 2))

print(1, 2, sep="-", end="!\n")
print()
print("a", "b", sep="")
print("x", end="")
print("y")
print(err(print, 1, file=5), err(print, 1, sep=1))


g = globals()
print(g["err"] is err, "it" in g, locals() is g)
exec("q = 6 * 7")
print(q, eval("q + 1"), eval("x * 2", {"x": 4}))
d = {}
exec("z = 1", d)
print(d["z"], err(compile, "1", "f", "bad"))
c = compile("1 + 2", "f", "eval")
print(eval(c))
