W = "namespace part"
