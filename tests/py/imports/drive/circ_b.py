import circ_a
SEEN = str(sorted(k for k in dir(circ_a) if not k.startswith("_")))
