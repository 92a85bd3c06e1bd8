# warnings: printed by default, raised, ignored; the category must be a Warning class.
import warnings

class MyWarning(Warning):
    pass

warnings.warn("x")
warnings.warn("y", MyWarning)
warnings.warn(message="z", category=FutureWarning)
warnings.warn(42)
for cat in (ValueError, Exception, 5, "Warning"):
    try:
        warnings.warn("bad", cat)
    except TypeError as e:
        print("TypeError", cat, e)
warnings.simplefilter("error")
for cat in (Warning, MyWarning):
    try:
        warnings.warn("x", cat)
    except Warning as e:
        print("raised", type(e).__name__, e.args)
warnings.simplefilter("ignore")
warnings.warn("nothing")
warnings.simplefilter("always")
warnings.warn("again")
for action in ("default", "module", "once", "", "ERROR"):
    try:
        warnings.simplefilter(action)
    except ValueError as e:
        print("ValueError", repr(action), e)
try:
    warnings.simplefilter(1)
except TypeError as e:
    print("TypeError", e)
warnings.warn("still always")
