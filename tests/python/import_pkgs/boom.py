print('boom running')
raise ValueError('boom')
