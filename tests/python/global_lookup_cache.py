# Global names looked up repeatedly from functions must follow every change of the globals:
# rebinding, deletion, shadowing a builtin and removing the shadow, other globals dicts.
def use_len():
    return len("abc")

def use_x():
    return x

print([use_len() for _ in range(3)])
len = lambda s: 100
print(use_len())
del len
print(use_len())

x = 1
print(use_x(), use_x())
x = 2
print(use_x())
globals()["x"] = 3
print(use_x())
del x
try:
    use_x()
except NameError as e:
    print("NameError")
globals().update({"x": 4})
print(use_x())
globals().pop("x")
try:
    use_x()
except NameError:
    print("NameError again")

g1 = {"x": "one"}
g2 = {"x": "two"}
code = "def f():\n    return x\n"
exec(code, g1)
exec(code, g2)
print(g1["f"](), g2["f"](), g1["f"](), g2["f"]())
g1["x"] = "uno"
print(g1["f"](), g2["f"]())
g3 = g2.copy()
g3["x"] = "three"
exec(code, g3)
print(g3["f"](), g2["f"]())
del g2["x"]
try:
    g2["f"]()
except NameError:
    print("gone from g2")
print(g1["f"](), g3["f"]())

import builtins
def use_abs():
    return abs(-5)
print(use_abs())
builtins.abs = lambda v: "patched"
print(use_abs())
builtins.abs = lambda v: "again"
print(use_abs())
