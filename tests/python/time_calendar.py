# time: struct_time, localtime and mktime over the calendar (2000 to 2099).
import time

t = time.localtime(946684800)
print(t)
print(t.tm_year, t.tm_mon, t.tm_mday, t.tm_wday, t.tm_yday, t.tm_isdst, t[6], len(t))
print(t == (2000, 1, 1, 0, 0, 0, 5, 1, -1), isinstance(t, tuple), type(t).__name__)
# A float is truncated to an int first.
print(time.localtime(1e9) == time.localtime(int(1e9)), time.localtime(4102444799))
for secs in (946684799, 0, -1, 1.5):
    try:
        time.localtime(secs)
    except OverflowError as e:
        print("OverflowError", secs, e)

# mktime and localtime are inverses; the leap day of 2024 is one day long.
def mk(*fields):
    return time.mktime(fields + (0,) * (9 - len(fields)))
feb28, feb29, mar1 = mk(2024, 2, 28), mk(2024, 2, 29), mk(2024, 3, 1)
print(feb29 - feb28, mar1 - feb29, mk(2023, 3, 1) - mk(2023, 2, 28))
for secs in (feb29, mk(2099, 12, 31, 23, 59, 59), mk(2000, 2, 29, 12), mk(2038, 1, 19, 3, 14, 8)):
    lt = time.localtime(secs)
    print(secs, lt, time.mktime(lt) == secs)

# Out-of-range fields carry over with floor semantics.
print(mk(2023, 13, 1) == mk(2024, 1, 1), mk(2024, 0, 1) == mk(2023, 12, 1))
print(time.localtime(mk(2024, 3, 0)), time.localtime(mk(2023, 3, 0)))
print(time.localtime(mk(2024, 1, 1, -1, -1, -1)))
print(time.localtime(mk(2024, 1, 31, 24, 60, 60)), mk(2024, 1, 1, 0, 0, 86400) == mk(2024, 1, 2))
print(mk(2024, 1, -30) == mk(2023, 12, 1), mk(2024, 25, 1) == mk(2026, 1, 1))
print(time.mktime(time.struct_time((2024, 5, 6, 7, 8, 9, 0, 0, 0))))

for bad in ((1999, 12, 31, 0, 0, 0, 0, 0, 0), (2000, 1, 1), [2000, 1, 1, 0, 0, 0, 0, 0, 0], 5):
    try:
        time.mktime(bad)
    except (OverflowError, TypeError) as e:
        print(type(e).__name__, e)

# struct_time takes one sequence of exactly nine items.
print(time.struct_time([1, 2, 3, 4, 5, 6, 7, 8, 9]), time.struct_time(range(9)))
for bad in ((1, 2), list(range(10))):
    try:
        time.struct_time(bad)
    except ValueError as e:
        print("ValueError", e)
try:
    time.struct_time((1,) * 9, (1,) * 9)
except TypeError as e:
    print("TypeError", e)
st = time.struct_time(range(9))
try:
    st.tm_year = 5
except AttributeError:
    print("AttributeError: fields are read-only")
