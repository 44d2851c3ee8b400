// Address space management: what the collector's page heap and the compiler's
// code memory need of the operating system. Memory is reserved as an
// inaccessible range, committed (made readable and writable, zero-filled on
// first touch) and decommitted (contents dropped, inaccessible again) in whole
// system pages, and finally released.
#pragma once
#include <cstddef>

namespace platform {

enum class Protection { None, ReadWrite, ReadExecute, ReadWriteExecute };

// Size of one system page in bytes.
size_t systemPageSize();

// Reserves `size` bytes of address space, inaccessible. With `at` non-null the
// range must start exactly there; null when that address (or any) cannot be had.
void* reserveMemory(size_t size, void* at = nullptr);
// Makes [address, address + size) readable and writable. Returns success.
bool commitMemory(void* address, size_t size);
// Drops the contents of the range and makes it inaccessible again; the address
// space stays reserved. Returns success.
bool decommitMemory(void* address, size_t size);
// Changes the protection of committed pages. Returns success.
bool protectMemory(void* address, size_t size, Protection protection);
// Gives a reserved range back to the system. Returns success.
bool releaseMemory(void* address, size_t size);

} // namespace platform
