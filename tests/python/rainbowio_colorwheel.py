# rainbowio.colorwheel: red to green to blue and back over 256 positions.
from rainbowio import colorwheel

for pos in (0, 1, 42, 84, 85, 86, 127, 169, 170, 171, 212, 255, 256, 511.5, 85.5, 0.9):
    print(pos, "%06x" % colorwheel(pos))
# Positions wrap around the wheel in both directions.
print(colorwheel(-1) == colorwheel(255), colorwheel(-256) == colorwheel(0))
print(colorwheel(300) == colorwheel(44), colorwheel(-100.5) == colorwheel(155.5))
# Every colour has one component off, and the other two sum to 255.
ok = True
for pos in range(256):
    c = colorwheel(pos)
    r, g, b = c >> 16, (c >> 8) & 255, c & 255
    ok = ok and 0 in (r, g, b) and r + g + b == 255
print(ok, type(colorwheel(3)).__name__, colorwheel(True))
# No position gives a component outside 0..255, not even one that is no number.
print(colorwheel(float("nan")), colorwheel(float("inf")), "%06x" % colorwheel(255.9))
try:
    colorwheel("red")
except TypeError as e:
    print("TypeError", e)
