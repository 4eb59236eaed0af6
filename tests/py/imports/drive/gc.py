def collect():
    return "file gc"
