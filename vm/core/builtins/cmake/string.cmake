# C++ classes and natives of the VM library: string.
