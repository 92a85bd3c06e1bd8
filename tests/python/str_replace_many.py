# replace with few and with many matches (more than the counting pass keeps), with a count,
# with matches next to each other, on str, bytes and bytearray.
t = "ab-" * 50
for old, new, count in [("ab", "X", -1), ("ab", "", -1), ("-", "--", 40), ("-", "", 33),
                        ("b-a", "_", -1), ("ab-ab", "#", -1), ("zz", "y", -1), ("ab", "Q", 0)]:
    r = t.replace(old, new, count)
    print(len(r), r[:12], r[-12:], r.count(new) if new else r.count(old))
print("aaaa".replace("aa", "b"), "aaa".replace("aa", "b"), "a" * 70 == ("b" * 70).replace("b", "a"))
print(b"x.y." * 20 == (b"x,y," * 20).replace(b",", b"."), bytearray(b"1-2-3").replace(b"-", b"+"))
print(("é-" * 40).replace("-", "€").count("€"), ("é-" * 40).replace("é", "e", 35)[-10:])
