# Empty dependencies file for embed_web.
# This may be replaced when dependencies are built.
