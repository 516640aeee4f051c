/*
 * Packs the parts of a geometry into one vertex and one index buffer and draws each part by its
 * record. BuildRecords works out the totals and where each part's vertices and indices start, the
 * Make methods create buffers of the wanted capacities, and the Fill methods copy the lists in the
 * same part order. Load and Update keep to this order, though Update makes new buffers only when
 * the old ones do not serve. OnResetDevice repeats the last two steps from the kept geometry_def.
 */
#include "d3d9/d3d_mesh.h"

#include <algorithm>
#include <cstring>

// The vertex fields are copied straight from the parts' lists.
static_assert(sizeof(vector3_c) == 12 && sizeof(vector2_c) == 8, "packed vectors");

namespace {

uint32_t PrimitiveType(uint32_t _part_type) {
  switch (_part_type) {
    case k_point_list:
      return D3DPT_POINTLIST;
    case k_line_list:
      return D3DPT_LINELIST;
    case k_line_strip:
      return D3DPT_LINESTRIP;
    case k_triangle_list:
      return D3DPT_TRIANGLELIST;
    case k_triangle_strip:
      return D3DPT_TRIANGLESTRIP;
    default:
      return d3d_mesh_c::k_no_primitive;
  }
}

uint8_t* Put(uint8_t* _at, const void* _data, size_t _size) {
  std::memcpy(_at, _data, _size);
  return _at + _size;
}

// Element i of _source to _destination + i * _stride.
template <class T>
void Scatter(uint8_t* _destination, size_t _stride, const T* _source, size_t _count) {
  for (size_t i = 0; i < _count; ++i) std::memcpy(_destination + i * _stride, &_source[i], sizeof(T));
}

// Buffer lengths are 32-bit on the device.
bool FitsLength(uint64_t _count, uint64_t _size) { return _count * _size <= 0xFFFFFFFFu; }

}  // namespace

d3d_mesh_c::d3d_mesh_c(const string_c& _key) : geometry_res_c(_key) {}

d3d_mesh_c::~d3d_mesh_c() { Release(); }

// Adds up the fields that FillVertexBuffer writes, then pads to 16, 24 or a multiple of 32.
// Position and one uv set take 20 bytes and get 24; position, normal, one colour and one uv set
// take 36 and get 64.
uint32_t d3d_mesh_c::Stride(const vertex_format_t& _format) {
  const uint32_t packed = (_format.declaration ? 12 : 0) + 4 * _format.blend_weights + (_format.blend_indices ? 4 : 0) +
                          (_format.normals ? 12 : 0) + 4 * _format.colors + 8 * _format.uv_sets;
  if (packed <= 16) return 16;
  if (packed <= 24) return 24;
  return (packed + 31) / 32 * 32;
}

bool d3d_mesh_c::Load(IDirect3DDevice9* _device, const geometry_def_c& _geometry, bool _dynamic,
                      bool _software_processing) {
  Release();
  device = _device;
  geometry_def = _geometry;
  dynamic = _dynamic ? 1 : 0;
  software_processing = _software_processing ? 1 : 0;
  stride = Stride(geometry_def.vertex_format);
  if (BuildRecords()) {
    vertex_capacity = vertex_total;
    index_capacity = index_total;
    if (MakeVertexBuffer() && MakeIndexBuffer() && FillVertexBuffer() && FillIndexBuffer()) return true;
  }
  Release();
  return false;
}

void d3d_mesh_c::ClearRecords() {
  records.clear();
  vertex_total = primitive_total = index_total = 0;
  points = 0;
  index_size = 2;
}

// Makes one record per part, empty ones too, so a part's number is its record's index. Parts of
// 100 and 50 vertices start at vertex 0 and 100. On failure no records are left, and Draw does
// nothing.
bool d3d_mesh_c::BuildRecords() {
  ClearRecords();
  // A format out of its ranges has no layout the fill could follow.
  if (!geometry_def.vertex_format.IsValid()) return false;
  // Summed in 64 bits so that a total past 32 bits is seen before it is narrowed.
  uint64_t vertices = 0, primitives = 0, indices = 0;
  for (const linked_ptr_c<mesh_data_c>& link : geometry_def.parts) {
    const mesh_data_c* part = link.Get();
    const uint64_t n = part ? part->points.size() : 0;
    const uint64_t k = part ? part->indices.size() : 0;
    // A part whose lists do not match the format would be read past an array's end.
    if (part && !part->IsValidFor(geometry_def.vertex_format)) {
      ClearRecords();
      return false;
    }
    const uint32_t v = part ? part->GetVerticesPerPrimitive() : 0;
    // Points take no indices, and one such part marks both buffers for points through Usage.
    if (v == 1) {
      points = 1;
      if (k > 0) {
        ClearRecords();
        return false;
      }
    }
    // Indices count from their own part's first vertex, so their size depends on the largest part
    // and not on the total: two parts of 40000 vertices stay at 16 bits.
    if (n >= 65536) index_size = 4;
    // A null part ends here as well, its counts being 0, so part can be used below.
    if (n == 0 && k == 0) {
      records.push_back({k_no_primitive, 0, 0, 0, 0, 0, 0, 0});
      continue;
    }
    const uint32_t p = part->GetPrimitiveCount(0);
    records.push_back({PrimitiveType(part->primitive_type), v, uint32_t(vertices), uint32_t(n), uint32_t(primitives), p,
                       uint32_t(indices), uint32_t(k)});
    vertices += n;
    primitives += p;
    indices += k;
    if (!FitsLength(vertices, 1) || !FitsLength(indices, 1)) {
      ClearRecords();
      return false;
    }
  }
  vertex_total = uint32_t(vertices);
  primitive_total = uint32_t(primitives);
  index_total = uint32_t(indices);
  return true;
}

DWORD d3d_mesh_c::Usage() const {
  return D3DUSAGE_WRITEONLY | (dynamic ? D3DUSAGE_DYNAMIC : 0) | (points ? D3DUSAGE_POINTS : 0) |
         (software_processing ? D3DUSAGE_SOFTWAREPROCESSING : 0);
}

bool d3d_mesh_c::MakeVertexBuffer() {
  ReleaseVertexBuffer();
  if (vertex_capacity == 0 || stride == 0) return true;
  if (!device || !FitsLength(vertex_capacity, stride)) return false;
  return SUCCEEDED(
      device->CreateVertexBuffer(stride * vertex_capacity, Usage(), 0, D3DPOOL_DEFAULT, &vertex_buffer, nullptr));
}

bool d3d_mesh_c::MakeIndexBuffer() {
  ReleaseIndexBuffer();
  if (index_capacity == 0) return true;
  if (!device || !FitsLength(index_capacity, index_size)) return false;
  return SUCCEEDED(device->CreateIndexBuffer(index_size * index_capacity, Usage(),
                                             index_size == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                             &index_buffer, nullptr));
}

bool d3d_mesh_c::FillVertexBuffer() {
  if (!vertex_buffer) return true;
  void* data = nullptr;
  // Discarding is allowed for dynamic buffers only. The lock covers the current total, which may
  // be below the capacity after Update.
  if (FAILED(vertex_buffer->Lock(0, vertex_total * stride, &data, dynamic ? D3DLOCK_DISCARD : 0))) return false;
  const vertex_format_t& format = geometry_def.vertex_format;
  uint8_t* first = static_cast<uint8_t*>(data);
  // Field by field over each part's vertices: fixed-size copies at a fixed offset from each vertex.
  for (const linked_ptr_c<mesh_data_c>& link : geometry_def.parts) {
    const mesh_data_c* part = link.Get();
    if (!part) continue;
    const size_t n = part->points.size();
    uint32_t offset = 0;
    if (format.declaration) {
      Scatter(first + offset, stride, part->points.data(), n);
      offset += 12;
    }
    if (format.blend_weights || format.blend_indices) {
      for (size_t i = 0; i < n; ++i) {
        // Weights come first, then four bone bytes: after a position, two weights lie at 12 and
        // the bones at 20, and the normal follows at 24.
        uint8_t* at = Put(first + offset + i * stride, part->weights[i].weights, 4 * format.blend_weights);
        if (format.blend_indices) Put(at, part->weights[i].bones, 4);
      }
      offset += 4 * format.blend_weights + (format.blend_indices ? 4 : 0);
    }
    if (format.normals) {
      Scatter(first + offset, stride, part->normals.data(), n);
      offset += 12;
    }
    for (uint32_t c = 0; c < format.colors; ++c, offset += 4)
      Scatter(first + offset, stride, part->colors[c].data(), n);
    for (uint32_t u = 0; u < format.uv_sets; ++u, offset += 8)
      Scatter(first + offset, stride, part->uv_sets[u].data(), n);
    first += n * stride;
  }
  return SUCCEEDED(vertex_buffer->Unlock());
}

bool d3d_mesh_c::FillIndexBuffer() {
  if (!index_buffer) return true;
  void* data = nullptr;
  if (FAILED(index_buffer->Lock(0, index_total * index_size, &data, dynamic ? D3DLOCK_DISCARD : 0))) return false;
  uint8_t* at = static_cast<uint8_t*>(data);
  for (const linked_ptr_c<mesh_data_c>& link : geometry_def.parts) {
    const mesh_data_c* part = link.Get();
    if (!part || part->indices.empty()) continue;
    if (index_size == 4) {
      at = Put(at, part->indices.data(), part->indices.size() * 4);
    } else {
      // CopyIndices16: the low half of each index.
      for (uint32_t index : part->indices) {
        // With 2-byte indices each part has fewer than 65536 vertices, so an index within its part
        // loses nothing.
        const uint16_t low = uint16_t(index);
        at = Put(at, &low, 2);
      }
    }
  }
  return SUCCEEDED(index_buffer->Unlock());
}

// Buffers only grow: going from 1000 vertices to 600 keeps the one for 1000, going to 1200 makes a
// new one. The stride stays as Load set it, so the vertex format must not change in between.
bool d3d_mesh_c::Update() {
  // Taken first, because BuildRecords overwrites points and index_size.
  const uint32_t old_vertex_capacity = vertex_capacity;
  const uint32_t old_index_size = index_size;
  const uint32_t old_index_capacity = index_capacity;
  const uint8_t old_points = points;
  if (!BuildRecords()) return false;
  vertex_capacity = std::max(vertex_total, old_vertex_capacity);
  index_capacity = std::max(index_total, old_index_capacity);
  // Usage depends on points, so a change there remakes both buffers even at equal capacity.
  if (!vertex_buffer || points != old_points || vertex_capacity != old_vertex_capacity)
    if (!MakeVertexBuffer()) return false;
  if (!index_buffer || points != old_points || index_size != old_index_size || index_capacity != old_index_capacity)
    if (!MakeIndexBuffer()) return false;
  return FillVertexBuffer() && FillIndexBuffer();
}

// Binds nothing itself: the vertex buffer, index buffer and declaration must already be set on the
// device.
void d3d_mesh_c::Draw(uint32_t _part) const {
  // Without a declaration the parts carry no positions.
  if (!vertex_buffer || !device || _part >= records.size() || !geometry_def.vertex_format.declaration) return;
  const mesh_record_t& r = records[_part];
  if (r.primitive_type == k_no_primitive || r.primitive_type == D3DPT_POINTLIST || r.primitive_count == 0) return;
  const D3DPRIMITIVETYPE type = D3DPRIMITIVETYPE(r.primitive_type);
  // The device adds base_vertex to each index, which is why the indices are stored as the part has
  // them.
  if (r.index_count == 0)
    device->DrawPrimitive(type, r.base_vertex, r.primitive_count);
  else
    device->DrawIndexedPrimitive(type, INT(r.base_vertex), 0, r.vertex_count, r.first_index, r.primitive_count);
}

void d3d_mesh_c::DrawAll() const {
  for (uint32_t i = 0; i < records.size(); ++i) Draw(i);
}

// Buffers in the default pool must be gone before the device can be reset. Capacities and records
// stay, and OnResetDevice makes buffers of the same size again.
void d3d_mesh_c::OnLostDevice() {
  ReleaseIndexBuffer();
  ReleaseVertexBuffer();
}

bool d3d_mesh_c::OnResetDevice() {
  return MakeVertexBuffer() && MakeIndexBuffer() && FillVertexBuffer() && FillIndexBuffer();
}

// Zero capacities let a later OnResetDevice succeed without making anything.
void d3d_mesh_c::Release() {
  ReleaseVertexBuffer();
  ReleaseIndexBuffer();
  records.clear();
  device = nullptr;
  dynamic = software_processing = 0;
  stride = 0;
  vertex_capacity = index_capacity = 0;
}

void d3d_mesh_c::ReleaseVertexBuffer() {
  if (vertex_buffer) vertex_buffer->Release();
  vertex_buffer = nullptr;
}

void d3d_mesh_c::ReleaseIndexBuffer() {
  if (index_buffer) index_buffer->Release();
  index_buffer = nullptr;
}
