// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320, all ones at the start, complemented at the end).
#pragma once

#include <cstdint>

// 0 for a null pointer or a count of 0.
uint32_t Crc32(uint32_t _count, const void* _bytes);
