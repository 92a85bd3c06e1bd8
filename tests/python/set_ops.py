# set and frozenset: construction, printing, methods, operators with their result types, and
# the errors. Sets of more than one item are printed through sorted() since the table order is
# the implementation's.


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


def show(s):
    return type(s).__name__, sorted(s)


print(set(), frozenset(), {1}, frozenset({1}), frozenset([2]), set('a'), {(1, 2)})
print(show({3, 1, 2}), show(set([1, 1, 2])), show(frozenset('abca')), show({x % 3 for x in range(9)}))
print(exc(lambda: set(1)), exc(lambda: set([1], [2])), exc(lambda: {[1]}), exc(lambda: {1, {2}}))
s = {1, 2}
print(s.add(3), show(s), s.add(3), len(s))
print(s.discard(5), s.discard(3), show(s), s.remove(2), s, exc(lambda: s.remove(2)))
try:
    {1}.remove(2)
except KeyError as e:
    print('KeyError', e.args)
print(exc(lambda: set().pop()), {7}.pop())
s = {1, 2, 3}
print(s.clear(), s, len(s), bool(s), bool({0}))
s = {1, 2, 3}
c = s.copy()
print(c == s, c is s, type(c).__name__, type(frozenset({1}).copy()).__name__)
print(show(s.difference([1], (2,))), show(s.difference()), show(s), show(s.difference(s)))
s.difference_update([3], [9])
print(show(s))
s.difference_update(s)
print(s)
s = {1, 2, 3}
print(show(s.intersection([2, 3, 4])), show(s.intersection(s)), s.intersection(s) is s)
s.intersection_update((3, 1, 7))
print(show(s))
s.intersection_update(s)
print(show(s))
print({1, 2}.isdisjoint([3]), {1, 2}.isdisjoint((2,)), {1}.isdisjoint([]))
print({1, 2}.issubset([1, 2, 3]), {1, 2}.issubset({1}), {1, 2}.issuperset((1,)), set().issubset(()))
print(frozenset({1}).issubset({1, 2}), {1}.issuperset(frozenset()))
s = {1, 2}
print(show(s.symmetric_difference([2, 3])), show(s))
s.symmetric_difference_update([2, 3])
print(show(s))
print(show(s.union([7])), show(s), s.update([8], (9,)), show(s), s.update(), show(s))
print(s.__contains__(8), s.__contains__(0), 8 in s, 0 not in s)
print(exc(lambda: [] in {1}))

# operators
print({1, 2} < {1, 2}, {1} < {1, 2}, {1, 2} > {1}, {1, 2} <= {1, 2}, {1, 2} >= {3})
print({1, 2} == frozenset({1, 2}), frozenset({1, 2}) == {2, 1}, {1} == [1], {1} != {2})
print(exc(lambda: {1} < [1, 2]), exc(lambda: {1} | [2]), exc(lambda: {1} - (1,)))
print(show({1, 2} | {3}), show({1, 2} ^ {2, 3}), show({1, 2} & {2, 3}), show({1, 2} - {2}))
print(type({1} & {1}).__name__, type(frozenset({1}) | {2}).__name__)
print(type(frozenset({1}) ^ {2}).__name__, type(frozenset({1}) & {2}).__name__)
print(type(frozenset({1}) - {2}).__name__, type({1} - frozenset({2})).__name__)
print(type({1} | frozenset()).__name__)
s = {1}
t = s
s |= {2}
print(t is s, show(s))
s &= {2, 5}
s ^= {7}
s -= {2}
print(t is s, s)
f = frozenset({1})
g = f
f |= {2}
print(f is g, show(f), show(g), type(f).__name__)
f -= {1}
print(f)

# hashing
print(hash(frozenset({1, 2})) == hash(frozenset({2, 1})), exc(lambda: hash({1})))
print({frozenset({1}): 'a'}[frozenset([1])], frozenset() in {frozenset(): 1})

# iteration and set-building from other iterables
print(sorted(x * 2 for x in {1, 2, 3}), show(set(range(20))), show(set({'a': 1, 'b': 2})))
big = set(range(100))
for i in range(0, 100, 2):
    big.remove(i)
print(len(big), sum(big), min(big), max(big))
