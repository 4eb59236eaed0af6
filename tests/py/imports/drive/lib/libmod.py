L = "from /lib"
