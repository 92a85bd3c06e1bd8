# Lists: construction, methods, operators, comparison, printing and the errors each raises.


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


print(list(), list((1, 2)), list('ab'), list(range(3)))
print(exc(lambda: list(1)), exc(lambda: list([1], [2])))

a = [1, 2, 3]
print(a.append(4), a)
a.extend((5, 6))
a.extend([7])
a += 'xy'
print(a)
print(a.pop(), a.pop(0), a.pop(-2), a)
print(exc(lambda: [].pop()), exc(lambda: [1].pop(5)), exc(lambda: [1].pop('x')))
a = [1, 2, 3, 2]
print(a.index(2), a.index(2, 2), a.index(3, -3, 4), exc(lambda: a.index(2, 0, 1)))
print(exc(lambda: [1].index(2)), a.count(2), a.count(9))
a.remove(2)
print(a, exc(lambda: a.remove(9)))
a.insert(-100, 'front')
a.insert(100, 'end')
a.insert(1, 'one')
a.insert(-1, 'pen')
print(a)
b = a.copy()
b.reverse()
print(b, a is b, len(b) == len(a))
b.clear()
print(b, len(b), bool(b), bool(a))
print([].reverse(), [1, 2, 3, 4][::-1])

# operators
print([1, 2] + [3], [1] * 3, 3 * [1, 2], [1] * 0, [0] * -1, [] * 5)
print(exc(lambda: [1] + (2,)), exc(lambda: [1] * 'x'), exc(lambda: [1] * 1.5))
print(exc(lambda: [0] * (2 ** 31)), exc(lambda: [0, 0] * (2 ** 30)))
c = [1]
d = c
c *= 2
print(c, d is c)
print([1, 2] == [1, 2], [1, 2] != [1, 3], [1, 2] < [1, 3], [1, 2] < [1, 2, 0], [2] > [1, 9])
print([1, 2] <= [1, 2], [1, 2] >= [1, 2, 3], [] < [0], [1, 2] == (1, 2))
print(exc(lambda: [1, 2] < (1, 3)), exc(lambda: [1] < [None]))
print(exc(lambda: hash([])), exc(lambda: {[1]: 2}))
print(2 in [1, 2], 5 not in [1, 2], [1] in [[1]])

# printing: nested, self-containing strings
print([1, 'a', (2,), [3, [4]], None, 1.5], repr(['x']), str(['y']))

# iteration sees items appended during the loop
a = [1, 2]
for x in a:
    if x < 4:
        a.append(x + 2)
print(a)
