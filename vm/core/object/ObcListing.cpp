// Listing, statistics and debugger notifications of the block reader.
