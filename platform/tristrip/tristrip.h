// Triangle strips from an indexed triangle list: the generator turns the list into primitive groups, of which the
// first is one strip stitched with degenerate joining triangles. It keeps the winding by alternation: strip
// triangle i is (s[i], s[i+1], s[i+2]) for even i and (s[i+1], s[i], s[i+2]) for odd i.
#pragma once

#include <cstdint>
#include <vector>

namespace tristrip {

enum primitive_kind_e { k_list, k_strip, k_fan };

struct primitive_group_t {
  primitive_kind_e type = k_strip;
  std::vector<uint16_t> indices;
};

// The vertex cache size the strips are tuned for. Accepted for callers that set it; this generator has no such
// setting and ignores it.
void SetCacheSize(uint32_t _entries);

// Replaces _groups with the strips of the whole triangles of the list (a trailing partial triangle is left out).
// False, with no groups, when there is no whole triangle.
bool GenerateStrips(const uint16_t* _indices, uint32_t _count, std::vector<primitive_group_t>& _groups);

}  // namespace tristrip
