# An uncaught exception raised while handling another prints both, joined by the context
# sentence; `raise ... from ...` uses the cause sentence instead. Output goes to stderr.
import traceback

def inner():
    raise KeyError("first")

def middle():
    try:
        inner()
    except KeyError as e:
        raise ValueError("second") from e

try:
    middle()
except ValueError as e:
    print(e.__cause__.__class__, e.__suppress_context__)
    print(traceback.format_exception(e)[0], end="")
    print(traceback.format_exception(e, limit=1, chain=False)[0], end="")
    print(traceback.format_exception(e, limit=-1, chain=False)[0], end="")
    print(traceback.format_exception(None, e, None)[0], end="")

e = OSError(2)
print(e, e.errno, e.strerror, OSError(2, "x").strerror, OSError(9999).strerror, OSError().errno)
print(repr(ValueError()), ValueError(), ValueError(1, 2), StopIteration(5).value, StopIteration().value)

# An exception that leaves an except clause through a call is not chained to the exception
# that clause handles (only handlers still active further out, or a raise in the clause itself,
# give it a context).
def f():
    try:
        1 // 0
    except ZeroDivisionError:
        g()

def g():
    raise RuntimeError("in handler")

f()
