# repr of text writes the runs between escapes in one piece: escapes at either end, next to
# each other and between multi-byte characters, with both quote choices.
cases = ["ab\ncd", "\tab", "ab\r", "\n\n", "é\x01é", "a\x7fb\x9fc\xa0d\xa1e\xade", "x'y", "x'\"y",
         "'\\'", "\u2000a\u200fb\u2010c\u2028\u2029", "\uffff\U0001ffff\U0001f600z", "", "plain",
         "€" * 3 + "\\" + "é"]
for s in cases:
    print(repr(s), len(repr(s)))
print(repr(cases), str(cases[4:6]))
print("%r|%5r|{!r:>12}".format("e\n") % ("a\tb", "q"))
