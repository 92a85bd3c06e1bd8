V = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG'
