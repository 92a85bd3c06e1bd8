WHICH = 'namespace'
