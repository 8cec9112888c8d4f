# Empty compiler generated dependencies file for kestova_core.
# This may be replaced when dependencies are built.
