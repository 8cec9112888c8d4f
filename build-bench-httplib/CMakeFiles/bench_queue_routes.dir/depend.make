# Empty dependencies file for bench_queue_routes.
# This may be replaced when dependencies are built.
