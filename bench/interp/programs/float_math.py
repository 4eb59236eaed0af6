# Float arithmetic: a Mandelbrot sweep and a numeric integration.  Printed
# rounded, as the two interpreters' float widths differ.
def mandel(w, h, limit):
    inside = 0
    for py in range(h):
        y0 = py * 2.0 / h - 1.0
        for px in range(w):
            x0 = px * 3.0 / w - 2.0
            x = y = 0.0
            it = 0
            while it < limit and x * x + y * y < 4.0:
                x, y = x * x - y * y + x0, 2.0 * x * y + y0
                it += 1
            if it == limit:
                inside += 1
    return inside
def integrate(f, a, b, n):
    step = (b - a) / n
    s = 0.0
    for k in range(n):
        s += f(a + (k + 0.5) * step)
    return s * step
area = integrate(lambda t: t * t, 0.0, 3.0, 600000)
print(mandel(200, 120, 60) > 0, round(area, 1))
