# Loops, break/continue/else, and leaving try/finally blocks by break, continue and return.

i = 0
out = []
while i < 8:
    i += 1
    if i == 2:
        continue
    if i == 6:
        break
    out.append(i)
else:
    out.append('else')
print(out)

for x in []:
    print('never')
else:
    print('for else')

for x in [1, 2]:
    if x == 2:
        break
else:
    print('not reached')

# break and continue through finally
out = []
for i in [1, 2, 3]:
    try:
        if i == 1:
            continue
        if i == 3:
            break
        out.append(i)
    finally:
        out.append(-i)
print(out)

# two finally blocks on the way out of one loop
out = []
while True:
    try:
        try:
            break
        finally:
            out.append('inner')
    finally:
        out.append('outer')
print(out)

# break inside finally cancels a pending continue or exception
out = []
for i in [1, 2]:
    for j in [3, 4]:
        try:
            continue
        finally:
            out.append(j)
            break
    out.append(i)
print(out)
for i in [1]:
    try:
        raise ValueError
    finally:
        break
print('exception dropped by break')


def ret_finally():
    try:
        return 'try'
    finally:
        print('finally runs')


def ret_override():
    try:
        return 'try'
    finally:
        return 'finally'


def ret_from_loops():
    log = []
    try:
        for i in [1, 2]:
            for j in [3, 4]:
                try:
                    return (i, j, log)
                finally:
                    log.append(j)
    finally:
        log.append('outer')


def ret_in_except():
    try:
        raise KeyError
    except KeyError:
        return 'from except'
    finally:
        print('finally after except')


print(ret_finally())
print(ret_override())
print(ret_from_loops())
print(ret_in_except())

# while loop whose condition is evaluated lazily
n = 0
while n < 3 and n != 10:
    n += 1
print(n, 1 < 2 and 'and' or 'or', 0 or None)

# nested loops with else and continue
found = []
for a in [2, 3, 4, 5, 6, 7]:
    for b in [2, 3]:
        if a != b and a % b == 0:
            break
    else:
        found.append(a)
        continue
    found.append(-a)
print(found)
