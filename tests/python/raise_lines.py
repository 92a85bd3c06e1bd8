# Exceptions raised on the slow paths of instructions (a truth that needs __bool__, operators and
# subscripts that leave the fast paths, a global that is not cached) carry the line of the
# instruction that raised them.
import traceback
class B:
    def __bool__(self):
        raise ValueError("bool")
    def __neg__(self):
        raise TypeError("neg")
def t1():
    x = B()
    if x:
        pass
def t2():
    x = B()
    y = 0
    while x:
        y += 1
def t3():
    return not B()
def t4():
    return -B()
def t5():
    return B() and 1
def t6():
    d = {}
    return d["k"]
def t7():
    return 1 + "a"
def t8():
    return undefined_global
def t9():
    l = [1]
    l["x"] = 2
for f in (t1, t2, t3, t4, t5, t6, t7, t8, t9):
    try:
        f()
    except Exception as e:
        traceback.print_exception(e)
