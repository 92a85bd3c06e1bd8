import circ_a
B = 2
A_SEEN = circ_a.A
