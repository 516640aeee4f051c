#include "z3k/symbol_object.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

struct point_t {
  float x, y, z;
};

// Big-endian IFF chunks with four-byte lengths, as LightWave writes them.
class writer_c {
 public:
  void Id(const char* _id) { bytes_.insert(bytes_.end(), _id, _id + 4); }
  void U2(uint32_t _v) { bytes_.insert(bytes_.end(), {uint8_t(_v >> 8), uint8_t(_v)}); }
  void U4(uint32_t _v) {
    U2(_v >> 16);
    U2(_v & 0xFFFF);
  }
  void F4(float _v) {
    uint32_t bits;
    std::memcpy(&bits, &_v, 4);
    U4(bits);
  }
  void S0(const char* _text) {
    bytes_.insert(bytes_.end(), _text, _text + std::strlen(_text) + 1);
    if (bytes_.size() & 1) bytes_.push_back(0);
  }
  size_t Open(const char* _id) {
    Id(_id);
    U4(0);
    return bytes_.size();
  }
  void Close(size_t _body) {
    const uint32_t length = static_cast<uint32_t>(bytes_.size() - _body);
    for (int i = 0; i < 4; ++i) bytes_[_body - 4 + i] = uint8_t(length >> (24 - 8 * i));
    if (length & 1) bytes_.push_back(0);
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

void Layer(writer_c& _w, uint32_t _number, const char* _name, std::initializer_list<point_t> _points,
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
  writer_c w;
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
