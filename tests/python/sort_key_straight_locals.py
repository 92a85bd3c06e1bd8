# Key functions that run straight through with locals besides the argument: each call starts
# with those locals unbound, whatever the previous call left in the frame.
def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


def key_many(x):
    a = x % 7
    b = -a
    c, d = x // 10, (b, x)
    e = (c, d, a)
    return e


data = [(i * 37) % 101 for i in range(40)]
print(sorted(data, key=key_many) == sorted(data, key=lambda x: (x // 10, (-(x % 7), x), x % 7)))


def key_del(x):
    y = x
    del y
    return y


def key_late(x):
    z = y * 2
    y = x
    return (z, y)


# Each sort of unbound reads follows one that filled the same frame space.
print(exc(lambda: sorted(data, key=key_many))[:3])
print(exc(lambda: sorted([3, 1, 2], key=key_del)))
print(exc(lambda: sorted(data, key=key_many))[:3])
print(exc(lambda: sorted([3, 1, 2], key=key_late)))
print(sorted([], key=key_late), sorted([4], key=key_many))
