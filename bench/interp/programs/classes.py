# Classes: instances, attribute loads and stores, inheritance, super(),
# properties and special methods.
class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def __add__(self, other):
        return Vec(self.x + other.x, self.y + other.y)
    def dot(self, other):
        return self.x * other.x + self.y * other.y
class Named(Vec):
    def __init__(self, x, y, name):
        super().__init__(x, y)
        self.name = name
    @property
    def size(self):
        return abs(self.x) + abs(self.y)
total = Vec(0, 0)
s = 0
for i in range(200000):
    v = Named(i, -i, "v")
    total = total + v
    s += v.size + v.dot(total) % 7
    v.x = 3
    s += v.x
print(total.x, total.y, s)
