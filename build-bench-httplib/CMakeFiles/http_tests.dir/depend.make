# Empty dependencies file for http_tests.
# This may be replaced when dependencies are built.
