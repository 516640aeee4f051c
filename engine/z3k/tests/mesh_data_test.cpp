#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "saved_bytes.h"
#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "support.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh_data.h"

namespace {

std::vector<uint8_t> Record(const mesh_data_c& _data) {
  ofs_file_c out;
  out << _data;
  return Bytes(out);
}

mesh_data_c ReadRecord(const std::vector<uint8_t>& _bytes) {
  ifs_file_c in(_bytes.data(), static_cast<uint32_t>(_bytes.size()));
  mesh_data_c data(0);
  in >> data;
  return data;
}

mesh_data_c Unindexed(uint32_t _type, const std::vector<vector3_c>& _points) {
  mesh_data_c data(_type);
  data.points = _points;
  return data;
}

TEST(MeshData, CountsAndCornersFollowTheTypeAndTheKindFilter) {
  struct case_t {
    uint32_t type;
    uint32_t n;
    bool indexed;
    uint32_t counts[4];  // kinds 0 to 3
  };
  const case_t cases[] = {
      {k_point_list, 5, false, {5, 5, 0, 0}},    {k_line_list, 5, true, {2, 0, 2, 0}},
      {k_line_strip, 5, false, {4, 0, 4, 0}},    {k_line_strip, 0, false, {0, 0, 0, 0}},
      {k_triangle_list, 7, true, {2, 0, 0, 2}},  {k_triangle_strip, 5, false, {3, 0, 0, 3}},
      {k_triangle_strip, 2, true, {0, 0, 0, 0}}, {7, 9, false, {0, 0, 0, 0}},
  };
  for (const case_t& c : cases) {
    mesh_data_c data(c.type);
    // An indexed part counts its indices, not its points.
    data.points.resize(c.indexed ? 1 : c.n);
    if (c.indexed) data.indices.assign(c.n, 0);
    for (uint32_t kind = 0; kind < 4; ++kind)
      EXPECT_EQ(data.GetPrimitiveCount(kind), c.counts[kind]) << "type " << c.type << " n " << c.n << " kind " << kind;
  }
  EXPECT_EQ(mesh_data_c(k_point_list).GetVerticesPerPrimitive(), 1u);
  EXPECT_EQ(mesh_data_c(k_line_strip).GetVerticesPerPrimitive(), 2u);
  EXPECT_EQ(mesh_data_c(k_triangle_strip).GetVerticesPerPrimitive(), 3u);
  EXPECT_EQ(mesh_data_c(5).GetVerticesPerPrimitive(), 0u);

  // Triangle 1 of an unindexed strip, of a list and of an indexed line list.
  mesh_data_c strip(k_triangle_strip);
  strip.points.resize(5);
  EXPECT_EQ(std::make_tuple(strip.GetVertexIndex(1, 0), strip.GetVertexIndex(1, 1), strip.GetVertexIndex(1, 2)),
            std::make_tuple(1u, 2u, 3u));
  mesh_data_c list(k_triangle_list);
  list.indices = {9, 8, 7, 6, 5, 4};
  EXPECT_EQ(list.GetVertexIndex(1, 2), 4u);
  // A position past the index list names no vertex rather than reading past it.
  EXPECT_EQ(list.GetVertexIndex(2, 0), mesh_data_c::k_no_vertex);
  mesh_data_c lines(k_line_list);
  lines.indices = {3, 2, 1, 0};
  EXPECT_EQ(lines.GetVertexIndex(1, 1), 0u);
}

TEST(MeshData, FormatAndIndexChecks) {
  mesh_data_c data(k_triangle_list);
  data.points.resize(3);
  data.weights.resize(3);
  data.colors[0].resize(3);
  data.uv_sets[0].resize(3);
  data.uv_sets[1].resize(3);
  EXPECT_TRUE(data.MatchesFormat(vertex_format_t(1, 0, 1, 0, 1, 2)));
  EXPECT_TRUE(data.MatchesFormat(vertex_format_t(1, 2, 3, 0, 1, 2)));
  EXPECT_FALSE(data.MatchesFormat(vertex_format_t(1, 0, 0, 0, 1, 2)));  // weights without blending
  EXPECT_FALSE(data.MatchesFormat(vertex_format_t(1, 1, 2, 1, 1, 2)));  // normals asked for
  EXPECT_FALSE(data.MatchesFormat(vertex_format_t(1, 1, 2, 0, 2, 2)));  // second colour set asked for
  EXPECT_FALSE(data.MatchesFormat(vertex_format_t(1, 1, 2, 0, 1, 1)));  // one uv set too many

  // Indices must name the part's points; a part without points (an index set) is not checked.
  data.indices = {0, 1, 2};
  EXPECT_TRUE(data.IndicesInRange());
  data.indices = {0, 1, 3};
  EXPECT_FALSE(data.IndicesInRange());
  EXPECT_FALSE(data.IsValidFor(vertex_format_t(1, 0, 1, 0, 1, 2)));
  mesh_data_c index_set(k_triangle_list);
  index_set.indices = {100, 200, 300};
  EXPECT_TRUE(index_set.IsValidFor(vertex_format_t(1, 0, 0, 1, 2, 8)));

  // A description with an out-of-range part is refused whole.
  geometry_def_c geometry("g");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  mesh_data_c* part = new mesh_data_c(k_triangle_list);
  part->points.resize(3);
  part->indices = {0, 1, 2};
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(part));
  EXPECT_TRUE(geometry.IsValid());
  part->indices[2] = 3;
  EXPECT_FALSE(geometry.IsValid());
}

TEST(MeshData, WeldingMergesEqualVerticesFirstMatchFirst) {
  const vector3_c a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0);
  // The second triangle repeats the first one's third and second corners.
  mesh_data_c quad = Unindexed(k_triangle_list, {a, b, c, c, b, d});
  quad.colors[1] = {1, 2, 3, 3, 2, 4};
  EXPECT_TRUE(quad.BuildIndices());
  EXPECT_EQ(quad.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(quad.points.size(), 4u);
  EXPECT_EQ(quad.colors[1], (std::vector<uint32_t>{1, 2, 3, 4}));

  // Within FLT_EPSILON is equal; a vertex near two kept ones takes the first.
  const float e = FLT_EPSILON / 2;
  mesh_data_c near = Unindexed(k_line_list, {vector3_c(1, 1, 1), vector3_c(1, 1, 1 + 3 * e), vector3_c(1, 1, 1 + e)});
  EXPECT_TRUE(near.BuildIndices());
  EXPECT_EQ(near.indices, (std::vector<uint32_t>{0, 1, 0}));

  // Equal positions with uvs 0.01 apart stay apart, so nothing merges: no index list is left.
  mesh_data_c uvs = Unindexed(k_triangle_list, {a, vector3_c(e, 0, 0), b});
  uvs.uv_sets[0] = {vector2_c(0, 0), vector2_c(0.01f, 0), vector2_c(1, 1)};
  EXPECT_FALSE(uvs.BuildIndices());
  EXPECT_TRUE(uvs.indices.empty());
  EXPECT_EQ(uvs.points.size(), 3u);

  // Weights differ in one bone slot; normals differ beyond the tolerance.
  mesh_data_c weights = Unindexed(k_line_list, {a, a});
  weights.weights.resize(2);
  weights.weights[1].bones[3] = 1;
  EXPECT_FALSE(weights.BuildIndices());
  mesh_data_c normals = Unindexed(k_line_list, {a, a});
  normals.normals = {vector3_c(0, 0, 1), vector3_c(0, 0, 1 + 2 * FLT_EPSILON)};
  EXPECT_FALSE(normals.BuildIndices());

  // Strips, indexed lists and empty parts are left alone.
  mesh_data_c strip = Unindexed(k_triangle_strip, {a, a, a});
  EXPECT_FALSE(strip.BuildIndices());
  EXPECT_TRUE(strip.indices.empty());
  mesh_data_c indexed = Unindexed(k_triangle_list, {a, a, a});
  indexed.indices = {2, 1, 0};
  EXPECT_FALSE(indexed.BuildIndices());
  EXPECT_EQ(indexed.points.size(), 3u);
  EXPECT_FALSE(mesh_data_c(k_triangle_list).BuildIndices());
}

// Welding looks only among the kept vertices near each one; the result must be the in-order scan's: the same indices,
// the same kept vertices in the same order. The cases put equal points on both sides of cell borders wherever those
// lie (a sweep at steps below the tolerance, on each axis), chain points within the tolerance so that the first kept
// match is not the nearest one, keep many vertices at one place apart by their normals, and add far and NaN
// components.
TEST(MeshData, WeldingEqualsTheInOrderScan) {
  const float e = FLT_EPSILON / 3;
  const float c = 1.0f / 65536;
  std::vector<vector3_c> round = {vector3_c(0, 0, 0),        vector3_c(c, 0.5f, -2),       vector3_c(3 * c - e, c, 0),
                                  vector3_c(1e13f, 0, 0.5f), vector3_c(-1e13f, -1e13f, 1), vector3_c(NAN, 0, 0),
                                  vector3_c(1, 2, 3),        vector3_c(-0.25f, 0.75f, 8)};
  std::vector<vector3_c> sweep;
  for (int axis = 0; axis < 3; ++axis) {
    for (int j = 0; j < 300; ++j) {
      vector3_c p(c, -2 * c, 5 * c);  // small, so that the jitter below is not rounded away
      float* components[] = {&p.x, &p.y, &p.z};
      *components[axis] += float(j) * (c / 128);
      sweep.push_back(p);
    }
  }
  struct case_t {
    const char* name;
    const std::vector<vector3_c>* bases;
    int vertices;
    int normals;  // distinct normals the vertices draw from
    int jitter;   // steps of e each component may move
  };
  const case_t cases[] = {
      {"round, far and NaN", &round, 3 * 400, 2, 3},
      {"across cell borders", &sweep, 3 * 3000, 2, 3},
      {"chained within the tolerance", &sweep, 3 * 3000, 1, 0},
      {"many kept at one place", &round, 3 * 700, 40, 0},
  };
  std::mt19937 random(11);
  for (const case_t& test : cases) {
    SCOPED_TRACE(test.name);
    mesh_data_c data(k_triangle_list);
    for (int i = 0; i < test.vertices; ++i) {
      vector3_c p = (*test.bases)[random() % test.bases->size()];
      float* components[] = {&p.x, &p.y, &p.z};
      for (float* component : components) *component += float(int(random() % (2 * test.jitter + 1)) - test.jitter) * e;
      data.points.push_back(p);
      data.normals.push_back(vector3_c(0, float(random() % test.normals), 1));
    }
    const mesh_data_c original = data;
    std::vector<uint32_t> kept, expected;
    for (uint32_t v = 0; v < original.points.size(); ++v) {
      uint32_t match = static_cast<uint32_t>(kept.size());
      for (uint32_t s = 0; s < kept.size(); ++s) {
        if (original.VerticesEqual(kept[s], v)) {
          match = s;
          break;
        }
      }
      if (match == kept.size()) kept.push_back(v);
      expected.push_back(match);
    }
    ASSERT_LT(kept.size(), original.points.size() / 2);
    ASSERT_TRUE(data.BuildIndices());
    EXPECT_EQ(data.indices, expected);
    ASSERT_EQ(data.points.size(), kept.size());
    for (size_t s = 0; s < kept.size(); ++s) {
      EXPECT_EQ(std::memcmp(&data.points[s], &original.points[kept[s]], sizeof(vector3_c)), 0) << s;
      EXPECT_EQ(data.normals[s], original.normals[kept[s]]);
    }
  }
}

TEST(MeshData, StripifyRefusesWhatTheGeneratorCannotTake) {
  mesh_data_c five(k_triangle_list);
  five.points.resize(4);
  five.indices = {0, 1, 2, 2, 1};
  EXPECT_FALSE(five.Stripify());
  EXPECT_EQ(five.primitive_type, uint32_t{k_triangle_list});

  mesh_data_c lines(k_line_list);
  lines.points.resize(4);
  lines.indices = {0, 1, 2, 2, 1, 3};
  EXPECT_FALSE(lines.Stripify());

  mesh_data_c large(k_triangle_list);
  large.points.resize(65536);
  large.indices = {0, 1, 2, 2, 1, 3};
  EXPECT_FALSE(large.Stripify());
  EXPECT_EQ(large.indices.size(), 6u);

  // An index past the points (or past 16 bits for an index set) is refused before it is narrowed.
  mesh_data_c past(k_triangle_list);
  past.points.resize(4);
  past.indices = {0, 1, 2, 2, 1, 4};
  EXPECT_FALSE(past.Stripify());
  mesh_data_c wide(k_triangle_list);
  wide.indices = {0, 1, 2, 2, 1, 65536};
  EXPECT_FALSE(wide.Stripify());
  EXPECT_EQ(wide.indices[5], 65536u);

  // Separate triangles need joins that add more than a fifth: the list stays.
  mesh_data_c apart(k_triangle_list);
  apart.points.resize(12);
  for (uint32_t i = 0; i < 12; ++i) apart.indices.push_back(i);
  const std::vector<uint32_t> apart_indices = apart.indices;
  EXPECT_FALSE(apart.Stripify());
  EXPECT_EQ(apart.primitive_type, uint32_t{k_triangle_list});
  EXPECT_EQ(apart.indices, apart_indices);

  // Two triangles make a strip of four indices: fewer than six, and 2 / 2 is below 1.2.
  mesh_data_c quad(k_triangle_list);
  quad.points.resize(4);
  quad.indices = {0, 1, 2, 2, 1, 3};
  EXPECT_TRUE(quad.Stripify());
  EXPECT_EQ(quad.primitive_type, uint32_t{k_triangle_strip});
  EXPECT_EQ(quad.indices.size(), 4u);
}

// Every list filled with distinct values, so that a list read into another's place shows.
mesh_data_c FullPart() {
  mesh_data_c data(k_triangle_list);
  for (int i = 0; i < 3; ++i) {
    const float f = static_cast<float>(i);
    data.points.push_back(vector3_c(f, f + 0.5f, -f));
    blend_weight_t w;
    w.weights[0] = 0.25f * f;
    w.weights[1] = 0.5f;
    w.weights[2] = -f;
    w.bones[0] = static_cast<uint8_t>(i);
    w.bones[3] = 200;
    data.weights.push_back(w);
    data.normals.push_back(vector3_c(0, -f, 1));
    data.colors[0].push_back(0xFF000000u + i);
    for (uint32_t s = 0; s < mesh_data_c::k_uv_sets; s += 3)
      data.uv_sets[s].push_back(vector2_c(f * static_cast<float>(s), 1.0f - f));
  }
  data.indices = {2, 1, 0};
  return data;
}

TEST(MeshData, RecordRoundTripsEveryListIncludingEmptyOnes) {
  const mesh_data_c data = FullPart();
  const std::vector<uint8_t> bytes = Record(data);
  // Type byte, then aligned counts: 3 points, 3 weights, 3 normals, colours 3 and 0, eight uv sets, 3 indices.
  ASSERT_EQ(bytes.size(), 4u + (4 + 36) + (4 + 48) + (4 + 36) + (4 + 12) + 4 + 8 * 4 + 3 * 24 + (4 + 12));
  EXPECT_EQ(bytes[0], 3u);
  EXPECT_EQ(GetLe32(&bytes[4]), 3u);
  // The four bone slots are one word, slot 0 in the low byte.
  EXPECT_EQ(GetLe32(&bytes[48 + 16 + 12]), 0xC8000001u);

  const mesh_data_c back = ReadRecord(bytes);
  EXPECT_EQ(back.primitive_type, data.primitive_type);
  EXPECT_EQ(back.points.size(), 3u);
  EXPECT_TRUE(back.weights == data.weights);
  EXPECT_EQ(back.colors[0], data.colors[0]);
  EXPECT_TRUE(back.colors[1].empty());
  EXPECT_TRUE(back.uv_sets[1].empty());
  EXPECT_TRUE(back.uv_sets[6] == data.uv_sets[6]);
  EXPECT_EQ(back.indices, data.indices);
  EXPECT_EQ(Record(back), bytes);

  // The stored byte replaces only the low byte of the type the part had.
  std::vector<uint8_t> strip = bytes;
  strip[0] = 4;
  ifs_file_c in(strip.data(), static_cast<uint32_t>(strip.size()));
  mesh_data_c kept_high(0x100);
  in >> kept_high;
  EXPECT_EQ(kept_high.primitive_type, 0x104u);
}

TEST(MeshData, CountsPastTheRemainingBytesAreRefusedBeforeAllocating) {
  const std::vector<uint8_t> bytes = Record(FullPart());
  // Every list's count in turn made enormous: nothing of the record is kept and the input is read to its end.
  const size_t count_offsets[] = {4, 44, 96, 136, 152, 156, 192, 260};
  for (size_t offset : count_offsets) {
    for (uint32_t count : {0xFFFFFFFFu, 0x40000000u, 0x100000u}) {
      std::vector<uint8_t> hostile = bytes;
      PutLe32(&hostile[offset], count);
      ifs_file_c in(hostile.data(), static_cast<uint32_t>(hostile.size()));
      mesh_data_c data(0);
      in >> data;
      EXPECT_TRUE(data.points.empty() && data.weights.empty() && data.colors[0].empty() && data.indices.empty())
          << "offset " << offset << " count " << count;
      EXPECT_EQ(in.GetPosition(), in.GetSize());
    }
  }
  // Cut at every length: either the whole record or nothing.
  for (size_t size = 0; size < bytes.size(); ++size) {
    const mesh_data_c data = ReadRecord(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size));
    EXPECT_TRUE(data.points.empty() && data.indices.empty() && data.uv_sets[0].empty()) << "size " << size;
  }
}

// A binary STL file as one unindexed triangle list: positions, and with _normals the facet normal at each corner.
mesh_data_c ReadStl(const std::vector<uint8_t>& _bytes, bool _normals) {
  mesh_data_c data(k_triangle_list);
  if (_bytes.size() < 84) return data;
  const uint32_t count = GetLe32(&_bytes[80]);
  if (_bytes.size() < 84 + 50 * uint64_t{count}) return data;
  const auto vec = [&](size_t _at) {
    float v[3];
    std::memcpy(v, &_bytes[_at], sizeof v);
    return vector3_c(v[0], v[1], v[2]);
  };
  for (uint32_t f = 0; f < count; ++f) {
    const size_t at = 84 + 50 * size_t{f};
    for (int c = 0; c < 3; ++c) {
      data.points.push_back(vec(at + 12 + 12 * c));
      if (_normals) data.normals.push_back(vec(at));
    }
  }
  return data;
}

// A triangle with its corners rotated so the smallest index comes first (the winding is kept).
std::array<uint32_t, 3> Canonical(uint32_t _a, uint32_t _b, uint32_t _c) {
  if (_b < _a && _b <= _c) return {_b, _c, _a};
  if (_c < _a && _c < _b) return {_c, _a, _b};
  return {_a, _b, _c};
}

std::map<std::array<uint32_t, 3>, int> Triangles(const mesh_data_c& _data) {
  std::map<std::array<uint32_t, 3>, int> triangles;
  const uint32_t count = _data.GetPrimitiveCount(3);
  for (uint32_t p = 0; p < count; ++p) {
    uint32_t a = _data.GetVertexIndex(p, 0), b = _data.GetVertexIndex(p, 1), c = _data.GetVertexIndex(p, 2);
    // Odd strip triangles run the other way round.
    if (_data.primitive_type == k_triangle_strip && p % 2 == 1) std::swap(a, b);
    if (a == b || b == c || a == c) continue;
    ++triangles[Canonical(a, b, c)];
  }
  return triangles;
}

TEST(MeshData, SoupFromOpenscadWeldsAsTheModelSaysAndStripsIntoTheSameTriangles) {
  if (test_support::RunCommand("command -v openscad >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "openscad is not installed (scripts/deps installs it)";
  const std::string dir = test_support::ScratchDir();
  const std::string scad = dir + "/soup.scad", stl = dir + "/soup.stl";
  // A shape made of bands of quads, which strips well.
  test_support::WriteText(scad, "scale([1, 0.7, 0.5]) sphere(r = 10, $fn = 28);\n");
  ASSERT_EQ(test_support::RunCommand("openscad --export-format binstl -o " + test_support::ShellQuote(stl) + " " +
                                     test_support::ShellQuote(scad) + " 2>/dev/null"),
            0);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(stl);
  std::string model;
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/weld_model.py", {stl}, &model), 0);

  std::istringstream lines(model);
  for (bool normals : {false, true}) {
    std::string tag;
    size_t kept = 0;
    lines >> tag >> kept;
    ASSERT_EQ(tag, normals ? "PN" : "P");
    mesh_data_c soup = ReadStl(bytes, normals);
    const size_t visited = soup.points.size();
    std::vector<uint32_t> expected(visited);
    for (uint32_t& index : expected) lines >> index;
    ASSERT_GT(visited, 1000u);
    ASSERT_TRUE(soup.BuildIndices());
    EXPECT_EQ(soup.points.size(), kept) << tag;
    EXPECT_EQ(soup.normals.size(), normals ? kept : 0u);
    EXPECT_EQ(soup.indices, expected) << tag;
    if (normals) continue;

    // The strip, joining triangles left out and odd ones turned back, is the list's set of triangles.
    const std::map<std::array<uint32_t, 3>, int> list_triangles = Triangles(soup);
    const size_t list_indices = soup.indices.size();
    ASSERT_TRUE(soup.Stripify());
    EXPECT_EQ(soup.primitive_type, uint32_t{k_triangle_strip});
    EXPECT_LT(soup.indices.size(), list_indices);
    EXPECT_LT((soup.indices.size() - 2) * 5, list_indices / 3 * 6);
    EXPECT_TRUE(soup.IndicesInRange());
    EXPECT_EQ(Triangles(soup), list_triangles);
  }
}

}  // namespace
