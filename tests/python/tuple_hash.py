# The tuple hash is a sum over the items, so it does not depend on their order.
print(hash((1, 2)) == hash((2, 1)), hash((1, 2, 3)) == hash((3, 1, 2)))
print(hash((1, 2)) == hash((1, 3)))
