# Argument binding: positional, default, keyword, keyword-only, *args and **kwargs, and the
# TypeError raised for every way a call can fail to match.


def f(a, b=2, *c, d, e=5, **g):
    return (a, b, c, d, e, sorted(g.items()))


print(f(1, d=4))
print(f(1, 7, 8, 9, d=4, e=6, z=3, y=2))
print(f(d=4, b=3, a=1))
print(f(*[1, 2, 3], d=0, **{'z': 9}))
print(f(1, *(2,), *[3, 4], d=1))


def plain(a, b):
    return (a, b)


def defaults(a, b=10, c=20):
    return (a, b, c)


def kwonly(a, *, k, m=3):
    return (a, k, m)


def star(*args, **kwargs):
    return (args, sorted(kwargs.items()))


print(plain(1, 2), plain(b=1, a=2), plain(*(3, 4)), plain(**{'a': 5, 'b': 6}))
print(defaults(1), defaults(1, c=3), defaults(c=0, a=9))
print(kwonly(1, k=2), kwonly(k=2, a=0, m=1))
print(star(), star(1, 2, x=3))


def expect_type_error(fun, *args, **kwargs):
    try:
        fun(*args, **kwargs)
    except TypeError:
        print('TypeError')
    else:
        print('no error')


expect_type_error(plain, 1, 2, 3)          # too many positionals
expect_type_error(plain, 1)                # too few
expect_type_error(plain, 1, a=1)           # multiple values
expect_type_error(plain, 1, **{'a': 2})    # multiple values through **
expect_type_error(plain, 1, c=2)           # unexpected keyword
expect_type_error(defaults)                # missing with defaults
expect_type_error(defaults, b=1)           # missing positional, keywords given
expect_type_error(kwonly, 1)               # missing keyword-only
expect_type_error(kwonly, 1, 2, k=1)       # keyword-only given positionally
expect_type_error(star, 1, **{'x': 1, 'y': 2})
expect_type_error(lambda: 0, 1)


# defaults are evaluated once, at definition time
def acc(x, into=[]):
    into.append(x)
    return into


acc(1)
print(acc(2))

# lambdas, names and recursion
fact = lambda n: 1 if n <= 1 else n * fact(n - 1)
print(fact(10), fact.__name__, f.__name__)


def deep(n):
    return 0 if n == 0 else 1 + deep(n - 1)


print(deep(20))

try:
    def forever(n):
        return forever(n + 1)
    forever(0)
except RuntimeError:
    print('RuntimeError')
