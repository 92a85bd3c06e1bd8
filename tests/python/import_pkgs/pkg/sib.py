print('sib init', __name__)
VAL = 'sib.VAL'
