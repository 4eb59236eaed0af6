# Executed once however often it is imported.
print("running mod")
X = 1
_hidden = 2
public = 3
