# Empty dependencies file for generate_leads.
# This may be replaced when dependencies are built.
