# One-character subscripts of ASCII texts (both signs, out of range on either side) and
# membership of one character in short texts, beside longer and non-ASCII cases.
t = "abcdefghijklmnopqrstuvwxyz0123"
print(t[0], t[-1], t[29], t[-30], t[5:7])
for i in (30, -31, 100, -100):
    try:
        t[i]
    except IndexError as e:
        print("IndexError", e)
u = "é" * 20 + "abc"
print(u[20], u[-1], u[0])
print("5" in "0123456789", "x" in "0123456789", "" in "abc", "é" in "aé", "ab" in "xab", "a" in "", b"a" in b"xa")
