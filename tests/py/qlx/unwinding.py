# Leaving blocks with almost no stack: a return or break through a finally,
# and break, continue and return inside except clauses, while other calls
# use the frame stack.  (Each once overran its frame.)
def add(a, b):
    return a + b


def return_through_finally():
    try:
        return 1
    finally:
        pass


def break_through_finally():
    while True:
        try:
            break
        finally:
            pass
    while True:
        try:
            break
        finally:
            add(len([1, 2]), add(3, 4))
    return "broke"


def continue_in_except():
    n = 0
    for i in range(50):
        try:
            add(1, 2)
            raise KeyError(i)
        except KeyError:
            n += 1
            continue
    return n


def return_in_named_except():
    try:
        raise ValueError("v")
    except ValueError as e:
        return add(len(str(e)), 1)


def break_in_named_except():
    for i in range(5):
        try:
            raise KeyError(i)
        except KeyError as e:
            if i == 3:
                break
            add(i, i)
    return i


def nested_blocks_in_except():
    log = []
    for i in range(3):
        try:
            raise OSError(i)
        except OSError:
            try:
                log.append(add(i, 10))
            finally:
                log.append("f")
            with Manager(log):
                if i == 1:
                    continue
                log.append("body")
    return log


class Manager:
    def __init__(self, log):
        self.log = log

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.log.append("exit")


def return_from_with():
    log = []
    with Manager(log):
        return log


print(return_through_finally(), break_through_finally(), continue_in_except())
print(return_in_named_except(), break_in_named_except())
print(nested_blocks_in_except())
print(return_from_with())
