# atexit: callbacks run when the program ends, last registered first, with their arguments;
# an exception in one is printed and the others still run.
import atexit

def show(*args, **kwargs):
    print("show", args, sorted(kwargs.items()))

def f():
    print("f")

@atexit.register
def g():
    print("g")

def h():
    print("h")
    raise ValueError("in h")

def dropped():
    print("dropped must not run")

print(atexit.register(f) is f)
atexit.register(h)
atexit.register(show, 1, 2, key="value")
atexit.register(f)  # twice: runs twice
atexit.register(dropped)
atexit.register(dropped)
atexit.unregister(dropped)
atexit.unregister(print)  # never registered: nothing happens
for bad in (5, None, "f"):
    try:
        atexit.register(bad)
    except TypeError as e:
        print("TypeError", e)
import gc
gc.collect()  # the table and the arguments stay alive
print("end of program")
