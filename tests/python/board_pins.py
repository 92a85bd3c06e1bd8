# The board module: its table in order (name, id, the 108 pads, then the aliases), pins
# printing under their P-name even when reached through an alias, and the Pin type.
import board
import microcontroller

names = list(board.__dict__)
print(len(names), names[:4], names[-6:])
pads = [n for n in names if n.startswith('P')]
want = ['P%d_%d' % (port, pad) for port, count in ((0, 32), (1, 32), (2, 32), (3, 10), (4, 2))
        for pad in range(count)]
print(len(pads), pads == want)
print(board.__name__, board.board_id)
print(all(type(getattr(board, n)) is microcontroller.Pin for n in pads))

# Aliases are the same objects; every pin prints under the first name it has in the table.
print(board.LED0, board.LED1, board.LED2, board.S2)
print(board.LED0 is board.P2_1, board.S2 is board.P1_27, repr(board.LED1))
print(board.P0_0, board.P3_9, board.P4_0, board.P4_1)
print([str(getattr(board, n)) for n in pads] == ['board.' + n for n in pads])

# Pins are constant objects: usable as keys, not constructible, not writable.
d = {board.P0_4: 'a', board.LED0: 'b'}
print(d[board.P0_4], d[board.P2_1], board.P0_4 == board.P0_4, board.P0_4 == board.P0_5)
for f in (lambda: microcontroller.Pin(), lambda: setattr(board, 'P0_0', 1),
          lambda: board.P9_9):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)
