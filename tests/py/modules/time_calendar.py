# Seconds since 1970 to calendar dates and back over 2000-2099, against
# CPython's time.gmtime and calendar.timegm (the board's localtime and
# mktime are UTC; it has no time zone).  tm_isdst is left out: the board
# gives -1 where gmtime gives 0.
import time

try:
    import calendar

    def to_seconds(t):
        # timegm takes months 1-12 only; carry the rest into the year.
        year, month = t[0] + (t[1] - 1) // 12, (t[1] - 1) % 12 + 1
        return calendar.timegm((year, month) + tuple(t[2:]))
    to_date = time.gmtime
except ImportError:
    to_seconds = time.mktime
    to_date = time.localtime

FIRST = 946684800      # 2000-01-01 00:00:00
LAST = 4102444799      # 2099-12-31 23:59:59

cases = [FIRST, FIRST + 59, FIRST + 86399, FIRST + 86400, 951782400, 951868799, 951868800,
         978307199, 978307200, 1709164800, 1709251199, 2147483647, 2147483648, 4107542399 - 5097600, LAST]
x = 12345
for i in range(60):
    x = (x * 1103515245 + 12345) % 2147483648
    cases.append(FIRST + x * 3103 % (LAST - FIRST))

for secs in cases:
    t = to_date(secs)
    back = to_seconds(tuple(t))
    print(secs, tuple(t)[:8], back == secs)

# Out-of-range fields are normalised: months into years, and the rest as
# timegm does.
for fields in [(2000, 13, 1, 0, 0, 0), (2000, 1, 0, 0, 0, 0), (2001, 3, 0, 0, 0, 0), (2004, 3, 0, 0, 0, 0),
               (2000, 1, 1, 24, 0, 0), (2000, 1, 1, 0, 0, -1), (2000, 1, 1, -1, 0, 0), (2000, 0, 1, 0, 0, 0),
               (2000, -11, 1, 0, 0, 0), (2010, 1, 1000, 0, 0, 0), (2000, 1, 1, 0, 0, 86400 * 400),
               (2020, 2, 30, 25, 61, 61), (2050, 1, -400, 0, 0, 0)]:
    print(fields, to_seconds(fields + (0, 0, 0)))
