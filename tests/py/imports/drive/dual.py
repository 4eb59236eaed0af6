D = "the file beside the directory"
