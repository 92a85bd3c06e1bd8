# locale, codeop, __future__ and zylo.
import locale, codeop, __future__, zylo
from __future__ import annotations
from zylo import const

print(locale.getlocale())
print(__future__.annotations, zylo.const(7), const("x"), zylo.const is const)
X = const(3)
print(X * 2)

# compile_command answers None while the console would ask for more lines.
for src in ("if x:", "for i in range(3):", "def f():\n    return 1", "@deco", "x = (1,",
            "x = [1,\n2", "s = '''abc", 'd = {"a":', "x = 1 + \\", "async def f():",
            "class C: pass", "ifx = 1", "while1 = 2", "x = ')'", "s = 'it''s'",
            "def f():\n    return 1\n", "print('(')"):
    code = codeop.compile_command(src)
    print(repr(src), code is None, type(code).__name__)
g = {}
exec(codeop.compile_command("y = 6 * 7"), g)
print(g["y"])
print(type(codeop.compile_command("1 +\\\n 2", "<f>", "eval")).__name__)
print(eval(codeop.compile_command(source="2 ** 5", symbol="eval")))
for bad in (b"x = 1", 5):
    try:
        codeop.compile_command(bad)
    except TypeError as e:
        print("TypeError", e)
try:
    codeop.compile_command("x = = 1")
except SyntaxError as e:
    print("SyntaxError")
try:
    codeop.compile_command("1", "f", "bad")
except ValueError as e:
    print("ValueError", e)
