// Reader listing and statistics, namespace enumeration and metadata positions.
