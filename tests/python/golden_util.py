# Helpers shared by golden tests (imported; not a test itself: it has no .exp file).


def e(f):
    """Prints the repr of what f returns, or the name of the exception it raises."""
    try:
        r = f()
    except Exception as x:
        print(type(x).__name__)
    else:
        print(repr(r))
