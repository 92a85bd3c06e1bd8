LEAF = 'nsdir.leaf'
