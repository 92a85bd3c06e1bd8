A = 1
import circ_b
B_SEEN = circ_b.B
