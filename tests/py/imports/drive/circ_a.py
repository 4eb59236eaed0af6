import circ_b
A = "a done, b sees " + circ_b.SEEN
