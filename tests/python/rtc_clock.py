# rtc: the one wall clock (uptime plus an offset, 2000-01-01 at power-up) and the time source
# of time.time() and time.localtime().
import rtc
import time

r = rtc.RTC()
print(r is rtc.RTC(), type(r).__name__, r.calibration)
d = r.datetime
print(d[:3], d.tm_hour, d.tm_min, d.tm_sec < 10, d.tm_isdst)
print(time.time() - 946684800 < 10, time.localtime()[:3])

r.datetime = (2024, 2, 29, 23, 59, 58, 0, 0, 0)
print(r.datetime[:6], r.datetime.tm_wday, r.datetime.tm_yday)
time.sleep(2.1)
# The clock counts whole seconds of uptime: 2.1 s later it is 2 or 3 seconds on.
d = r.datetime
print(d[:5], d.tm_sec in (0, 1), d.tm_wday, d.tm_yday, time.localtime()[:5])
print(time.time() - time.mktime((2024, 3, 1, 0, 0, 0, 0, 0, 0)) in (0, 1, 2))
r.datetime = time.struct_time((2030, 6, 15, 12, 0, 0, 0, 0, 0))
print(r.datetime[:6])

try:
    rtc.RTC(1)
except TypeError as e:
    print("TypeError", e)
try:
    r.calibration = 5
except NotImplementedError as e:
    print("NotImplementedError", e)
for bad in ((2024, 1, 1), "2024", None):
    try:
        r.datetime = bad
    except TypeError as e:
        print("TypeError", e)
for month in (0, 13):
    try:
        r.datetime = (2024, month, 1, 0, 0, 0, 0, 0, 0)
    except ValueError as e:
        print("ValueError", e)

# Any object with a datetime attribute can stand in for the RTC.
class Clock:
    def __init__(self, t):
        self.datetime = t
rtc.set_time_source(Clock((2042, 1, 2, 3, 4, 5, 0, 0, 0)))
print(time.time(), time.localtime())
print(r.datetime[:4])
rtc.set_time_source(Clock((2042, 0, 2, 3, 4, 5, 0, 0, 0)))
try:
    time.localtime()
except ValueError as e:
    print("ValueError", e)
rtc.set_time_source(object())
try:
    time.time()
except AttributeError as e:
    print("AttributeError", e)
rtc.set_time_source(r)
print(time.localtime()[:4])
