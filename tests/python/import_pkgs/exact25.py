V = 'abcdefghijklmnopqr'
