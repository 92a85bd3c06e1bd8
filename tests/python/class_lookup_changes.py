# Attribute lookups along the bases must see every change to the classes' dictionaries.
class A:
    def f(self):
        return 'A.f'


class B(A):
    pass


class C(B):
    pass


c = C()
r = []
for step in range(6):
    if step == 1:
        B.f = lambda self: 'B.f'
    elif step == 2:
        C.f = lambda self: 'C.f'
    elif step == 3:
        del C.f
    elif step == 4:
        del B.f
    elif step == 5:
        A.f = lambda self: 'A.f2'
    r.append(c.f())
print(r)

# A name that is absent, then appears in a base, then goes again.
r = []
for step in range(4):
    if step == 1:
        A.g = 5
    elif step == 2:
        A.g = 6
    elif step == 3:
        del A.g
    r.append(getattr(c, 'g', None))
    r.append(getattr(C, 'g', None))
print(r)

# Class attributes read through the class and through instances of two sibling classes.
class D(A):
    f = 'D.f'


d = D()
print(c.f(), d.f, C.f(c), D.f)

# A class built from a dictionary, which is then changed.
ns = {'h': lambda self: 'h1'}
E = type('E', (), ns)
e = E()
print(e.h())
E.h = lambda self: 'h2'
print(e.h())

# Instance members shadow class members and may be deleted.
c.f = lambda: 'inst'
print(c.f())
del c.f
print(c.f())

# Methods found through a second base.
class M1:
    pass


class M2:
    def m(self):
        return 'M2.m'


class N(M1, M2):
    pass


n = N()
print([n.m() for _ in range(3)])
M1.m = lambda self: 'M1.m'
print([n.m() for _ in range(3)])

# classmethod and staticmethod through the class and the instance.
class K:
    @classmethod
    def cm(cls):
        return cls.__name__

    @staticmethod
    def sm(x):
        return x + 1


class L(K):
    pass


print(L.cm(), L().cm(), K.cm(), L.sm(1), L().sm(2))

# Special methods found by operators follow changes too.
class V:
    def __init__(self, x):
        self.x = x


class W(V):
    pass


try:
    W(1) + W(2)
except TypeError:
    print('TypeError add')
V.__add__ = lambda a, b: a.x + b.x
print(W(1) + W(2))
W.__add__ = lambda a, b: a.x * b.x * 10
print(W(3) + W(4))
del W.__add__
print(W(3) + W(4))

# A class made from a dictionary that the program keeps: the class uses that dictionary, so
# changing it (including popitem and clear) changes what instances find.
ns = {}
X = type('X', (A,), ns)
x = X()
r = [x.f()]
ns['f'] = lambda self: 'ns.f'
r.append(x.f())
ns.popitem()
r.append(x.f())
ns['f'] = lambda self: 'ns.f2'
r.append(x.f())
ns.clear()
r.append(x.f())
print(r)
