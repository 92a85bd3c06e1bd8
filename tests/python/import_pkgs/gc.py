FAKE = 'file gc'
