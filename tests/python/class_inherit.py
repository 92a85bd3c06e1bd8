# Classes: inheritance and lookup order, super(), static and class methods, type() and the
# class attributes, subclass tests.


class A:
    tag = 'A'

    def who(self):
        return 'A.who'

    def hello(self):
        return 'hello from A'


class B(A):
    def who(self):
        return 'B.who/' + super().who()


class C(A):
    tag = 'C'

    def who(self):
        return 'C.who/' + super().who()

    def hello(self):
        return 'hello from C'


class D(B, C):
    pass


d = D()
print(d.who())
print(D.tag, d.tag)
# Depth-first, left to right: A's method is reached through B before C is searched.
print(d.hello())
print(isinstance(d, A), isinstance(d, C), issubclass(D, C), issubclass(C, B))


class Base:
    def __init__(self, x):
        self.x = x

    def describe(self):
        return 'Base(%d)' % self.x


class Derived(Base):
    def __init__(self, x, y):
        super().__init__(x)
        self.y = y

    def describe(self):
        return 'Derived(' + super().describe() + ', %d)' % self.y


print(Derived(1, 2).describe())


class Counter:
    count = 0

    def __init__(self):
        Counter.count += 1

    @classmethod
    def make(cls):
        return cls()

    @classmethod
    def name(cls):
        return cls.__name__

    @staticmethod
    def add(a, b):
        return a + b


class SubCounter(Counter):
    @classmethod
    def name(cls):
        return 'sub:' + super().name()


s = SubCounter.make()
print(type(s).__name__, Counter.count, SubCounter.name(), s.name())
print(Counter.add(2, 3), s.add(4, 5))
print(type(Counter.__dict__['make']).__name__, type(Counter.__dict__['add']).__name__)
f = Counter.make
print(type(f()).__name__, Counter.count)

# Functions looked up on the class come back unbound.
print(A.who(d), A.__name__, D.__bases__ == (B, C), A.__bases__ == (object,), object.__bases__)

# type() with one and three arguments.
print(type(1) is int, type(d) is D, type(A) is type)
X = type('X', (A,), {'v': 5, 'get': lambda self: self.v * 2})
x = X()
print(X.__name__, x.v, x.get(), x.who(), isinstance(x, A))
Y = type('Y', (), {})
print(Y.__name__, isinstance(Y(), object))
for bad in [lambda: type('X', ()), lambda: type('X', [], {}), lambda: type('X', (1,), {}),
            lambda: type('X', (), []), lambda: type()]:
    try:
        bad()
        print('no error')
    except TypeError:
        print('TypeError')

# Two built-in bases cannot share one instance.
try:
    class LD(list, dict):
        pass
except TypeError:
    print('TypeError layout')


# __init__ must return None.
class BadInit:
    def __init__(self):
        return 1


try:
    BadInit()
except TypeError:
    print('TypeError init')


# __new__ is a static method; an object of another type skips __init__.
class Singleton:
    _inst = None

    def __new__(cls, *args):
        if cls._inst is None:
            cls._inst = super().__new__(cls)
        return cls._inst

    def __init__(self, v):
        self.v = v


s1 = Singleton(1)
s2 = Singleton(2)
print(s1 is s2, s1.v)


class NotMine:
    def __new__(cls):
        return 42

    def __init__(self):
        print('never')


print(NotMine())
o = object.__new__(A)
print(type(o) is A)

# Subclass tests.
print(issubclass(D, object), issubclass(int, object), isinstance(1, (str, int)))
print(isinstance(1, (str, object)), isinstance('a', (int, A)), issubclass(bool, bool))
for bad in [lambda: isinstance(1, [int]), lambda: issubclass(1, int),
            lambda: issubclass(int, (int, 1))]:
    try:
        bad()
        print('no error')
    except TypeError:
        print('TypeError')

# Class attributes can be added, changed and deleted; instances see the change.
A.extra = 7
print(d.extra)
del A.extra
print(hasattr(d, 'extra'))
try:
    del A.missing
except AttributeError:
    print('AttributeError')
try:
    int.foo = 1
except (AttributeError, TypeError):
    print('builtin refuses')


# Zero-argument super() in a deeper chain and with a method defined only two levels up.
class L1:
    def m(self):
        return ['L1']


class L2(L1):
    pass


class L3(L2):
    def m(self):
        return super().m() + ['L3']


print(L3().m())
try:
    super(1, d)
except TypeError:
    print('TypeError super')
try:
    super(C, B())
except TypeError:
    print('TypeError super2')
print(super(D, d).who())
