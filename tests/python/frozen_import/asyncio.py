# Stands in for the frozen asyncio package in frozen_precedence.py.
SHADOW = "the file beside the script"
