# Method calls on instances must see every change that decides which function a name binds:
# the instance's own attributes, the class's and the bases' dictionaries, and values that
# stop being plain functions.
class A:
    def m(self):
        return "A.m"
    def n(self):
        return "A.n"

class B(A):
    def n(self):
        return "B.n"

class C(B):
    pass

def run(objs, name):
    out = []
    for o in objs:
        try:
            out.append(getattr(type(o), "__name__", "?") + ":" + str(o.m()) + "/" + str(o.n()))
        except Exception as e:
            out.append(type(e).__name__)
    print(name, out)

a, b, c = A(), B(), C()
for i in range(3):
    run([a, b, c], "plain")
# instance attribute shadows the method
c.m = lambda: "inst"
run([a, b, c], "shadow")
del c.m
run([a, b, c], "unshadow")
# replace the method in the base (same key: value update)
def m2(self):
    return "A.m2"
A.m = m2
run([a, b, c], "replaced")
# a class in between gains the name
def bm(self):
    return "B.m"
B.m = bm
run([a, b, c], "gained")
del B.m
run([a, b, c], "lost")
# replaced by something that is not a plain function
A.m = staticmethod(lambda: "static")
run([a, b, c], "static")
A.m = 5
run([a, b, c], "int")
def m3(self):
    return "A.m3"
A.m = m3
run([a, b, c], "back")
# method on the instance's own class replaced by a builtin
C.n = len
run([c], "builtin")
C.n = lambda self: "C.lambda"
run([c], "lambda")
del C.n
run([c], "del")
# classes made and dropped in a loop (record reuse)
for k in range(30):
    class D:
        def m(self, k=k):
            return k
        def n(self):
            return "D"
    d = D()
    r = d.m()
    assert r == k, (r, k)
print("loop ok")
# many instances with changing members
class E:
    def __init__(self, v):
        self.v = v
    def get(self):
        return self.v
xs = [E(i) for i in range(20)]
print(sum(x.get() for x in xs))
xs[3].get = lambda: 100
print(sum(x.get() for x in xs))
class P:
    def f(self):
        return "P"
class Q:
    def f(self):
        return "Q"
class R(P, Q):
    pass
class S(Q, P):
    pass
print(R().f(), S().f())
r = R()
for i in range(3):
    print(r.f())
def pf(self):
    return "R"
R.f = pf
print(r.f())
