# Build-time generation with the scriptc driver.
