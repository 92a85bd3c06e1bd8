WHICH = 'file'
