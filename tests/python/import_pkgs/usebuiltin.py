def get():
    return foo
