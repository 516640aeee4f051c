/*
 * Assembles a small LightWave object in memory, chunk by chunk, and hands out its bytes. Build
 * writes the surface names first, has Layer append four layers and closes the form last, so that
 * it encloses them all. The work is done at the first call of SymbolObjectBytes; later calls
 * return a reference to the same bytes.
 */
#include "z3k/symbol_object.h"

#include "z3k/iff_writer.h"

#include <initializer_list>

namespace {

struct point_t {
  float x, y, z;
};

// _number is both the layer's number and the index of its surface name in TAGS, so the names in
// Build must stand in layer order.
void Layer(iff_writer_c& _w, uint32_t _number, const char* _name, std::initializer_list<point_t> _points,
           std::initializer_list<std::initializer_list<uint32_t>> _polygons) {
  size_t at = _w.Open("LAYR");
  _w.U2(_number);
  _w.U2(0);
  for (int i = 0; i < 3; ++i) _w.F4(0.0f);
  _w.S0(_name);
  _w.Close(at);
  at = _w.Open("PNTS");
  for (const point_t& p : _points) {
    _w.F4(p.x);
    _w.F4(p.y);
    _w.F4(p.z);
  }
  _w.Close(at);
  at = _w.Open("POLS");
  _w.Id("FACE");
  for (const auto& polygon : _polygons) {
    // The count precedes the indices into this layer's own points: the axis line {0, 2} becomes 2,
    // 0, 2.
    _w.U2(static_cast<uint32_t>(polygon.size()));
    for (uint32_t v : polygon) _w.U2(v);
  }
  _w.Close(at);
  at = _w.Open("PTAG");
  _w.Id("SURF");
  for (uint32_t i = 0; i < _polygons.size(); ++i) {
    _w.U2(i);
    _w.U2(_number);
  }
  _w.Close(at);
}

std::vector<uint8_t> Build() {
  iff_writer_c w;
  const size_t form = w.Open("FORM");
  w.Id("LWO2");
  size_t at = w.Open("TAGS");
  for (const char* tag : {"Axes", "Camera", "Distant", "Point"}) w.S0(tag);
  w.Close(at);
  // Three lines along +X, +Y and +Z.
  Layer(w, 0, "Axes", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1}, {0, 2}, {0, 3}});
  // A pyramid looking down +Z from its apex.
  Layer(w, 1, "Camera", {{0, 0, 0}, {-0.4f, -0.3f, 1}, {0.4f, -0.3f, 1}, {0.4f, 0.3f, 1}, {-0.4f, 0.3f, 1}},
        {{0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {0, 1, 4}, {1, 2, 3}, {1, 3, 4}});
  // An arrow shining along +Z.
  Layer(w, 2, "Distant",
        {{-0.05f, 0, -0.5f}, {0.05f, 0, -0.5f}, {0, 0, 0.2f}, {-0.2f, 0, 0.2f}, {0.2f, 0, 0.2f}, {0, 0, 0.5f}},
        {{0, 1, 2}, {3, 4, 5}});
  // An octahedron.
  Layer(w, 3, "Point", {{0.3f, 0, 0}, {-0.3f, 0, 0}, {0, 0.3f, 0}, {0, -0.3f, 0}, {0, 0, 0.3f}, {0, 0, -0.3f}},
        {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}});
  w.Close(form);
  return w.Bytes();
}

}  // namespace

const std::vector<uint8_t>& SymbolObjectBytes() {
  static const std::vector<uint8_t> bytes = Build();
  return bytes;
}
