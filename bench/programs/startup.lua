local N = 0
-- Start-up cost: an empty program that prints one line.
print("ready")
