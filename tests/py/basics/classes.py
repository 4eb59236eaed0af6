# Classes: instances, inheritance, super, special methods, properties.
class Shape:
    sides = 0

    def __init__(self, name):
        self.name = name

    def describe(self):
        return "%s with %d sides" % (self.name, self.sides)

    def __repr__(self):
        return "<%s %s>" % (type(self).__name__, self.name)


class Square(Shape):
    sides = 4

    def __init__(self, size):
        super().__init__("square")
        self.size = size

    @property
    def area(self):
        return self.size * self.size

    def __eq__(self, other):
        return isinstance(other, Square) and self.size == other.size

    def __lt__(self, other):
        return self.size < other.size


class Vector:
    def __init__(self, x, y):
        self.x, self.y = x, y

    def __add__(self, other):
        return Vector(self.x + other.x, self.y + other.y)

    def __len__(self):
        return 2

    def __getitem__(self, i):
        return (self.x, self.y)[i]

    def __str__(self):
        return "Vector(%d, %d)" % (self.x, self.y)

    @staticmethod
    def zero():
        return Vector(0, 0)

    @classmethod
    def unit(cls):
        return cls(1, 1)


sq = Square(3)
print(sq, sq.describe(), sq.area, Shape("dot").describe())
print(sq == Square(3), sq == Square(4), sorted([Square(5), Square(2)]))
print(isinstance(sq, Shape), issubclass(Square, Shape), type(sq) is Square)
v = Vector(1, 2) + Vector.unit() + Vector.zero()
print(v, len(v), list(v), v[1])
sq.colour = "red"
print(sq.colour, hasattr(sq, "colour"), getattr(sq, "missing", "none"))
try:
    sq.area = 5
except AttributeError:
    print("area is read-only")
