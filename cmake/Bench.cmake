# bench application targets (filled in below)
