WHICH = 'source'
