# _asyncio: the task queue (a pairing heap ordered by wrapping 29-bit ticks) and the task
# record, used directly.
from _asyncio import Task, TaskQueue
import random

q = TaskQueue()
print(q.peek())
try:
    q.pop()
except IndexError as e:
    print("IndexError", e)

# Equal keys leave in the order they came, however many there are.
ts = [Task(None) for _ in range(12)]
for t in ts:
    q.push(t, 7)
print([ts.index(q.pop()) for _ in range(12)], q.peek())

# A deadline just after the wrap of the 29-bit tick sorts after one just before it.
WRAP = 1 << 29
q.push(ts[0], 5)
q.push(ts[1], WRAP - 10)
q.push(ts[2], WRAP - 20)
q.push(ts[3], 0)
print([ts.index(q.pop()) for _ in range(4)])

# Random pushes, removals from anywhere and pops keep the order (keys within half a wrap).
random.seed(5)
keys = [random.randrange(0, 2000) for _ in range(60)]
tasks = [Task(None) for _ in keys]
for t, k in zip(tasks, keys):
    q.push(t, k)
gone = set()
for i in range(0, 60, 4):
    q.remove(tasks[i])
    gone.add(i)
q.remove(tasks[0])  # no longer queued: nothing happens
half = [q.pop().ph_key for _ in range(10)]
for i in sorted(gone)[:5]:
    q.push(tasks[i], keys[i])
rest = []
while q.peek() is not None:
    rest.append(q.pop().ph_key)
print(half == sorted(half), sorted(half + rest) == sorted(k for i, k in enumerate(keys)
      if i not in gone or i in sorted(gone)[:5]), rest == sorted(rest))

# push sets the data to None and the key to the given one (or now).
t = Task("coro")
t.data = "x"
q.push(t, 123)
print(t.data, t.ph_key, q.peek() is t)
q.pop()
q.push(t)
print(type(t.ph_key).__name__, q.pop() is t)
try:
    q.push(t, "soon")
except TypeError as e:
    print("TypeError", e)
q.push(t, 1)
try:
    q.push(t, 2)
except RuntimeError as e:
    print("RuntimeError", e)
q.pop()
for bad in (None, 5):
    try:
        q.push(bad)
    except TypeError as e:
        print("TypeError", e)

# A new task: running, nobody waiting; attributes data and state are writable.
t = Task("coro")
print(t.coro, t.data, t.state, t.ph_key, t.done())
t.state = None
print(t.done())
t.state = False
print(t.done())
t.state = True
print(t.__await__() is t, type(t.state).__name__)
print(t.__await__() is t, type(t.state).__name__)
t.state = None
t.__await__()
print(t.state, t.done())
t.state = 5
try:
    t.__await__()
except RuntimeError as e:
    print("RuntimeError", e)
try:
    t.ph_key = 1
except AttributeError:
    print("AttributeError: ph_key is read-only")
t.state = False
print(t.cancel())
try:
    Task()
except TypeError as e:
    print("TypeError", e)
try:
    Task(None, [])
except TypeError as e:
    print("TypeError", e)
try:
    TaskQueue(1)
except TypeError as e:
    print("TypeError", e)
