HERE = 1
def __getattr__(name):
    return 'lazy ' + name
