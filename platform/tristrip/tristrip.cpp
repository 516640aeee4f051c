#include "tristrip/tristrip.h"

#include <meshoptimizer.h>

#include <algorithm>

namespace tristrip {

void SetCacheSize(uint32_t) {}

bool GenerateStrips(const uint16_t* _indices, uint32_t _count, std::vector<primitive_group_t>& _groups) {
  _groups.clear();
  const size_t count = _count / 3 * 3;
  if (count == 0 || !_indices) return false;
  std::vector<unsigned int> list(_indices, _indices + count);
  const size_t vertex_count = *std::max_element(list.begin(), list.end()) + size_t{1};
  // The stitcher follows the triangle order: meshes built in bands strip best as given, scattered ones after a
  // cache reordering. Both are tried and the shorter strip is kept; neither changes a triangle's corner order.
  // Restart index 0: joins are made by degenerate triangles rather than a restart value.
  std::vector<unsigned int> strip(meshopt_stripifyBound(count));
  strip.resize(meshopt_stripify(strip.data(), list.data(), count, vertex_count, 0));
  std::vector<unsigned int> ordered(count);
  meshopt_optimizeVertexCache(ordered.data(), list.data(), count, vertex_count);
  std::vector<unsigned int> other(meshopt_stripifyBound(count));
  other.resize(meshopt_stripify(other.data(), ordered.data(), count, vertex_count, 0));
  if (other.size() < strip.size()) strip.swap(other);
  primitive_group_t group;
  group.type = k_strip;
  group.indices.assign(strip.begin(), strip.end());
  _groups.push_back(std::move(group));
  return true;
}

}  // namespace tristrip
