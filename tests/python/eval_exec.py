# compile, eval and exec with default and chosen scopes, text and code objects.
d = {}
exec("x = 1", d)
print(d['x'])
print(eval("1+1"), eval(b"2 * 3"))
try:
    compile("1", "f", "bad")
except ValueError:
    print("ValueError")

c = compile("y = x * 2", "<s>", "exec")
g = {'x': 5}
exec(c, g)
print(g['y'])
e = compile("x + 1", "<s>", "eval")
print(eval(e, {'x': 10}))
print(eval("a + b", {'a': 1}, {'b': 2}))
loc = {}
exec("z = 3", {}, loc)
print(loc)
exec(compile("print('single', 5)", "<s>", "single"))

# Functions defined by a code object see the globals it was run with.
c = compile("def h():\n    return q\nr = h()", "<s>", "exec")
exec(c, {'q': 'Q1'})
g2 = {'q': 'Q2'}
exec(c, g2)
print(g2['r'], g2['h']())

x = 'module x'
exec("w = x")
print(w)
for bad in ([], 5):
    try:
        eval("1", bad)
    except TypeError:
        print("TypeError")
try:
    exec(5)
except TypeError:
    print("TypeError")
