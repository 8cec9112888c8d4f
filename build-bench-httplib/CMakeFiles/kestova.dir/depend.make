# Empty dependencies file for kestova.
# This may be replaced when dependencies are built.
