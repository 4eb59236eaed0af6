# A file that shadows an extensible built-in.
def dumps(x):
    return "file json"
