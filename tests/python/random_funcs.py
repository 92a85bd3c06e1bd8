# random: reproducible sequences after seed(), the range rules and the errors. (The values
# themselves are checked against a reference generator in tests/interop/random_diff.py.)
import random

def draw():
    return ([random.getrandbits(32) for _ in range(3)], random.randrange(100),
            random.randint(1, 6), random.choice("abc"), random.random(), random.uniform(1, 2))

random.seed(1)
first = draw()
random.seed(1)
print(first == draw())
random.seed(2)
print(first == draw())
random.seed(1.9)  # truncated to 1
print(first == draw())
random.seed()  # back to the hardware source
random.seed(None)

print(random.getrandbits(0), [random.getrandbits(1) in (0, 1) for _ in range(3)])
print(all(0 <= random.getrandbits(32) < 2 ** 32 for _ in range(50)))
print(all(0 <= random.getrandbits(5) < 32 for _ in range(50)))
print(sorted(set(random.randrange(10, 0, -3) for _ in range(300))))
print(sorted(set(random.randrange(2, 10, 3) for _ in range(300))))
print(sorted(set(random.randrange(-3, 3) for _ in range(300))))
print(sorted(set(random.randrange(4) for _ in range(300))))
print(sorted(set(random.randint(-2, 2) for _ in range(300))), random.randint(7, 7))
print(random.randrange(5, 6), random.randrange(0, 1, 1), random.randrange(5, 4, -1))
print(sorted(set(random.choice([1, (2,), "3"]) for _ in range(200)), key=str))
print(random.choice(range(5, 6)), random.choice(b"z"))
print(all(0.0 <= random.random() < 1.0 for _ in range(200)))
print(all(-1.0 <= random.uniform(-1, 3) <= 3.0 for _ in range(200)))
print(random.uniform(5, 5), all(2 <= random.uniform(3, 2) <= 3 for _ in range(50)))

for f, args in ((random.getrandbits, (33,)), (random.getrandbits, (-1,)),
                (random.randrange, (0,)), (random.randrange, (5, 5)), (random.randrange, (5, 1)),
                (random.randrange, (1, 5, 0)), (random.randrange, (1, 5, -1)),
                (random.randrange, (5, 1, 1)), (random.randint, (3, 2))):
    try:
        f(*args)
        print("no error", args)
    except ValueError as e:
        print("ValueError", args, e)
for seq in ([], "", ()):
    try:
        random.choice(seq)
    except IndexError as e:
        print("IndexError", repr(seq), e)
