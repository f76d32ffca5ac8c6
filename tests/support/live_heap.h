// Test helper: the heap memory a process holds now, to tell what a record keeps.
#pragma once
#include <cstddef>

namespace bl {

// Bytes allocated and not yet freed; under the address sanitizer its own count, which leaves
// out what it keeps in quarantine.
std::size_t live_heap_bytes();

}  // namespace bl
