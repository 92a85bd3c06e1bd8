FAKE = 'file errno'
