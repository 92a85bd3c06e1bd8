# Method calls on instances of classes that also have properties: the instance's own
# attributes come first, class changes are seen at the next call, and names used in turn by a
# loop (globals and builtins alike) keep resolving to what they are bound to.


class Base:
    def __init__(self, v):
        self.v = v

    def get(self):
        return ("base", self.v)

    @property
    def double(self):
        return self.v * 2


class Child(Base):
    def get(self):
        return ("child", self.v)

    def twice(self):
        return self.get() + (self.double,)


objs = [Base(1), Child(2), Base(3), Child(4)]
for rnd in range(3):
    out = []
    for o in objs:
        out.append(o.get())
        if isinstance(o, Child):
            out.append(o.twice())
    print(rnd, out)
    if rnd == 0:
        objs[1].get = lambda: ("own",)  # an instance attribute shadows the method
    elif rnd == 1:
        Base.get = lambda self: ("patched", self.v)
        del objs[1].get

# A method replaced by a property in the class itself.
class P:
    @property
    def size(self):
        return 1

    def area(self):
        return "method"


p = P()
print(p.area(), p.area())
P.area = property(lambda self: (lambda: "from property"))
print(p.area(), p.size)
try:
    P.area = 5
    p.area()
except TypeError as e:
    print("TypeError")

# Stores on instances of a class with a property and a setter.
class S:
    def __init__(self):
        self._x = 0
        self.count = 0

    @property
    def x(self):
        return self._x

    @x.setter
    def x(self, v):
        self._x = v * 10

    def bump(self):
        self.count += 1
        self.x = self.count


s = S()
for _ in range(4):
    s.bump()
print(s.count, s.x, s._x)

# A global and a builtin used in turn, then the builtin shadowed by a global.
def loop(n):
    acc = []
    for i in range(n):
        acc.append(isinstance(i, int) and Circle(i))
    return acc


def Circle(i):
    return i * i


print(loop(4))
def isinstance(a, b):
    return False
print(loop(3))
del isinstance
print(loop(2))

# Stores that the classes take over after the same stores went into the members.
class T:
    @property
    def ro(self):
        return "ro"

    def __init__(self):
        self.a = 0


t = T()
for i in range(3):
    t.a = i
    t.b = i * 2
print(t.a, t.b, t.ro)
T.b = property(lambda self: "b from property")
try:
    t.b = 99
except AttributeError:
    print("AttributeError: b now read-only")
print(t.b)

log = []
T.__setattr__ = lambda self, name, value: log.append((name, value))
t.a = 5
print(t.a, log)
del T.__setattr__
t.a = 6
print(t.a, log)

u = T()
u.a = 1
setattr(u, "__setattr__", lambda name, value: log.append(("own", name, value)))
u.a = 2
print(u.a, log[-1])
