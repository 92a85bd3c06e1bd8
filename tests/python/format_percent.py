# The % operator on str and bytes.

# Prints the repr of what f returns, or the name of the exception it raises.
def e(f):
    try:
        r = f()
    except UnicodeError:
        print("UnicodeError")
    except IndexError:
        print("IndexError")
    except KeyError:
        print("KeyError")
    except LookupError:
        print("LookupError")
    except ValueError:
        print("ValueError")
    except TypeError:
        print("TypeError")
    except NotImplementedError:
        print("NotImplementedError")
    except OverflowError:
        print("OverflowError")
    else:
        print(repr(r))

print("%d %s" % (1, "x"), "%5.1f|" % 2.5, "%-4d|" % 7, "%-04d|" % 7, "%04d" % -3)
print("%+d % d" % (3, 3), "%.3d" % 5, "%x %X %#x %#X" % (255, 255, 255, 255), "%#o %o" % (8, 8))
print("%i %u" % (1, 2), "%c%c" % (65, 0x20AC), "%3c|" % "a", "%(a)s" % {"a": 1}, "%s" % {"a": 1})
print("%(a)s-%(b)d" % {"a": "x", "b": 2}, "%d" % 2.7, "%d" % -2.7, "x" % (), "100%%" % ())
print("%r" % "a", "%s" % [1], "%.2s" % "abcdef", "%*d|" % (4, 7), "%-*d|" % (3, 7))
print("%.*f" % (2, 1.5), "%05s|" % "a", "%e" % 1, "%g" % 0.5, "%-8.2f|" % 1.5, "%08.2f" % -1.5)
print("%s %s" % ("é", b"x"), "%5s|%-5s|" % ("ab", "ab"), "%.0f" % 2.0, "%E" % 0.5)
print(b"%s" % b"ab", b"%r" % b"ab", b"%d" % 5, b"%x" % 255, b"%5s|" % b"ab", b"%c" % 65)
e(lambda: "%c" % "ab")
e(lambda: "%c" % 1.5)
e(lambda: "%(b)s" % {"a": 1})
e(lambda: "%(a" % {"a": 1})
e(lambda: "%(a)s" % (1,))
e(lambda: "%d" % "1")
e(lambda: "%s %s" % (1,))
e(lambda: "%s" % (1, 2))
e(lambda: "x" % 1)
e(lambda: "%" % ())
e(lambda: "%5" % 1)
e(lambda: "%z" % 1)
e(lambda: "%*d" % (4,))
