# Method- and attribute-heavy object code: a small scene of shapes in a class
# hierarchy that move, grow and report, plus a linked list walked by attribute.
import sys


class Shape:
    def __init__(self, x, y):
        self.x = x
        self.y = y
        self.moves = 0

    def move(self, dx, dy):
        self.x += dx
        self.y += dy
        self.moves += 1

    def area(self):
        return 0

    def key(self):
        return self.area() + self.x - self.y


class Rect(Shape):
    def __init__(self, x, y, w, h):
        Shape.__init__(self, x, y)
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

    def perimeter(self):
        return 2 * (self.w + self.h)


class Square(Rect):
    def __init__(self, x, y, s):
        super().__init__(x, y, s, s)

    def grow(self, d):
        self.w += d
        self.h += d
        if self.w > 40:
            self.w = self.h = 1


class Circle(Shape):
    def __init__(self, x, y, r):
        super().__init__(x, y)
        self.r = r

    def area(self):
        return 3 * self.r * self.r

    @property
    def diameter(self):
        return 2 * self.r


class Node:
    def __init__(self, value, nxt):
        self.value = value
        self.next = nxt


def make_shapes(count):
    shapes = []
    for i in range(count):
        k = i % 3
        if k == 0:
            shapes.append(Rect(i, -i, i % 7 + 1, i % 5 + 1))
        elif k == 1:
            shapes.append(Square(-i, i, i % 9 + 1))
        else:
            shapes.append(Circle(i, i, i % 4 + 1))
    return shapes


def step(shapes, t):
    total = 0
    for s in shapes:
        s.move(1, -1) if t & 1 else s.move(-1, 2)
        total += s.key()
        if isinstance(s, Square):
            s.grow(1)
        elif isinstance(s, Circle):
            total += s.diameter
        else:
            total += s.perimeter()
    return total


def walk(head):
    n = 0
    acc = 0
    node = head
    while node is not None:
        acc = (acc * 31 + node.value) & 0xFFFFFF
        n += 1
        node = node.next
    return acc + n


def main(n):
    shapes = make_shapes(60)
    check = 0
    for t in range(n):
        check = (check + step(shapes, t)) & 0xFFFFFFF
    head = None
    for i in range(200):
        head = Node(i * 7 % 101, head)
    for _ in range(n // 4 + 1):
        check = (check ^ walk(head)) & 0xFFFFFFF
    moves = sum(s.moves for s in shapes)
    print("checksum", check, moves)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 400)
