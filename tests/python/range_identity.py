# Two ranges are equal only when they are the same object.
a = range(3)
print(a == a, range(3) == range(3), range(3) != range(3))
print(list(range(2147483645, 2147483647)), len(range(-5, 2147483647, 1073741824)))
print(list(range(-2147483645, -2147483647, -1)))
