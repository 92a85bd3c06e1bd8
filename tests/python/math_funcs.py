# math: constants, every function on ordinary and special values, and the domain errors.
import math

inf, nan = float("inf"), float("nan")
print(math.e, math.pi, math.e == 2.7182817, math.pi == 3.1415927)
print(math.sqrt(4), math.sqrt(2), math.sqrt(0), math.sqrt(-0.0), math.sqrt(inf))
print(math.pow(2, 10), math.pow(2, -1), math.pow(-8, 1 / 3), math.pow(0, 0), math.pow(inf, 0))
print(math.exp(0), math.exp(1), math.exp(100), math.exp(-100), math.exp(nan))
print(math.log(1), math.log(math.e), math.log(8, 2), math.log(100, 10), math.log(inf))
print(math.cos(0), math.sin(0), math.tan(0), math.cos(math.pi), math.sin(inf), math.tan(nan))
print(math.acos(1), math.asin(1), math.atan(1), math.acos(2), math.asin(-2), math.atan(inf))
print(math.atan2(1, 1), math.atan2(-1, -1), math.atan2(0, -1), math.atan2(0.0, 0.0))
print(math.ceil(1.2), math.ceil(-1.2), math.floor(1.8), math.floor(-1.8), math.trunc(-1.8))
print(math.ceil(5), type(math.floor(2.5)).__name__, math.trunc(1e10), math.floor(-0.5))
print(math.copysign(3, -0.0), math.copysign(-3, 1), math.copysign(0, -1), math.fabs(-2))
print(math.fmod(7, 3), math.fmod(-7, 3), math.fmod(7, -3), math.fmod(1, 0), math.fmod(inf, 1))
print(math.frexp(8.0), math.frexp(0.0), math.frexp(-0.75), math.frexp(inf)[0])
print(math.ldexp(1.5, 3), math.ldexp(1, -1), math.ldexp(1, 3.9), math.ldexp(1, -3.9))
print(math.modf(2.5), math.modf(-2.5), math.modf(3), math.modf(inf))
print(math.isnan(nan), math.isnan(inf), math.isinf(-inf), math.isinf(3.4e38), math.isinf(nan))
print(math.isfinite(3.4e38), math.isfinite(inf), math.isfinite(nan), math.isfinite(0))
print(math.degrees(math.pi), math.radians(180), math.degrees(1), math.radians(1))
print(math.sqrt(True), math.exp(2), math.log(10))

for f, args in ((math.sqrt, (-1,)), (math.sqrt, (-inf,)), (math.log, (0,)), (math.log, (-1,)),
                (math.log, (2, 0)), (math.log, (2, -2)), (math.log, (2, 1)), (math.log, (1, 1)),
                (math.log, (-inf,))):
    try:
        f(*args)
        print("no error", args)
    except ValueError as e:
        print("ValueError", args, e)
for f, x in ((math.ceil, nan), (math.floor, inf), (math.trunc, -inf)):
    try:
        f(x)
    except (ValueError, OverflowError) as e:
        print(type(e).__name__, e)
try:
    math.sqrt("4")
except TypeError as e:
    print("TypeError", e)
