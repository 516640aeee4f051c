// The process heap's page size. A scene's thousands of objects, meshes and materials lie scattered over the heap;
// a frame's walks over them in draw order reach a new small page at nearly every step, and spend more time on
// address translation than on the data. Backed by 2 MB pages, the same walks meet a few hundred.
#pragma once

#include <cstddef>

// Reserves _bytes at the heap's end for the allocations to come and asks for large pages over them; true when the
// system took the request. Meant for the start of a program, before its data is loaded: what was allocated before
// keeps its pages, and allocations beyond the reserve get small ones again. The heap then keeps its top instead of
// returning it to the system. Does nothing (false) where the allocator is not the C library's.
bool crt_use_large_pages(size_t _bytes);
