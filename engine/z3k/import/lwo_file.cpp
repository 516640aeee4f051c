/*
 * Reads an LWO2 file chunk by chunk into the records of one layer and hands them to BuildLayer,
 * which makes the meshes. Import first lists the layers, then has LoadLayer walk the file again
 * for each of them. These passes share the position of form_, so a pass has to begin with Start.
 * Chunks refer back to earlier ones by number: polygon tags need the tags and polygons already
 * read, and count only if the polygon chunk before them held faces. The chunk readers log a
 * problem and reading goes on.
 */
#include "z3k/import/lwo_file.h"

#include <cstdio>
#include <type_traits>

#include "core/ifs_file.h"
#include "core/lua_state.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/import/import_path.h"
#include "z3k/light.h"
#include "z3k/mesh.h"

namespace {

constexpr float k_default_gray = 200.0f / 255.0f;
// Both the mask for the low ten bits of a polygon's count word and the size of the corner buffer,
// so a masked count, at most 1023, always fits.
constexpr uint32_t k_max_corners = 0x3FF;

template <class M>
M& MapNamed(std::vector<M>& _maps, const char* _name) {
  // Finds the map or adds it, so that the VMAP and VMAD chunks of one name fill the same record.
  // The reference holds only until the next map is added to this vector.
  for (M& map : _maps) {
    if (map.name == _name) return map;
  }
  _maps.emplace_back();
  _maps.back().name = _name;
  return _maps.back();
}

// Entries of a VMAP or VMAD chunk after its header, each read whole or not at all.
template <class M, class F>
void ReadEntries(iff_reader_c& _chunk, M& _map, bool _discontinuous, F&& _values) {
  auto& entries = _discontinuous ? _map.discontinuous : _map.continuous;
  while (_chunk.GetLeft()) {
    typename std::remove_reference_t<decltype(entries)>::value_type entry{};
    entry.point = _chunk.ReadVX();
    if (_discontinuous) entry.polygon = _chunk.ReadVX();
    _values(entry);
    if (_chunk.IsCut()) break;
    entries.push_back(entry);
  }
}

lwo_surface_t* SurfaceOf(lwo_layer_t& _layer, lwo_tag_t& _tag, renderer_c* _renderer) {
  // Later calls for the same tag skip the search by name. The pointer stays good while the list
  // grows, because the list holds the surfaces through unique_ptr.
  if (_tag.surface) return _tag.surface;
  for (const auto& surface : _layer.surfaces) {
    if (surface->material.GetName() == _tag.name) return _tag.surface = surface.get();
  }
  _layer.surfaces.push_back(std::make_unique<lwo_surface_t>(_tag.name.GetData(), _renderer));
  lwo_surface_t* surface = _layer.surfaces.back().get();
  surface->material.ambient = surface->material.diffusion = vector3_c(k_default_gray, k_default_gray, k_default_gray);
  return _tag.surface = surface;
}

void Count(lwo_surface_t& _surface, uint32_t _corners) {
  if (_corners == 1) ++_surface.point_count;
  if (_corners == 2) ++_surface.line_count;
  if (_corners == 3) ++_surface.triangle_count;
}

}  // namespace

lwo_layer_t::lwo_layer_t() {
  // The readers use entry 0 of both lists without a test, so it has to exist from the start.
  point_lists.emplace_back();
  point_lists[0].name = "(base)";
  polygon_lists.emplace_back();
  polygon_lists[0].name = "(base)";
}

void lwo_layer_t::GetTriangles(uint32_t _polygon, uint32_t& _first, uint32_t& _end) const {
  // The table holds the first triangle of each file polygon, and the next start is this one's end.
  // A triangle, a quad and a triangle give 0, 1, 3, so polygon 1 covers 1 to 3, end excluded.
  // _polygon must lie within the table.
  _first = first_triangle[_polygon];
  _end = _polygon + 1 < first_triangle.size() ? first_triangle[_polygon + 1]
                                              : static_cast<uint32_t>(polygon_lists[0].polygons.size());
}

uint32_t ReadLayer(iff_reader_c& _chunk, vector3_c& _pivot, string_c& _name) {
  const uint32_t number = _chunk.ReadU2();
  _chunk.ReadU2();
  _pivot = _chunk.ReadVEC12();
  _name = _chunk.ReadS0();
  // Layer 0 becomes Layer1. The name must not stay empty, since Import takes an empty name for an
  // unused number.
  if (_name.IsEmpty()) _name = string_c("Layer%u", number + 1);
  return number;
}

const char* ReadTags(std::vector<lwo_tag_t>& _tags, iff_reader_c& _chunk) {
  while (_chunk.GetLeft()) {
    const char* name = _chunk.ReadS0();
    if (_chunk.IsCut()) break;
    // Tags keep their file order, because ReadPolygonTags looks them up by position; the surface
    // stays null until SurfaceOf finds or makes one.
    _tags.push_back(lwo_tag_t{name, nullptr});
  }
  return nullptr;
}

const char* ReadPoints(lwo_point_list_t& _points, iff_reader_c& _chunk) {
  const uint32_t count = _chunk.GetSize() / 12;
  _points.points.reserve(_points.points.size() + count);
  for (uint32_t i = 0; i < count; ++i) _points.points.push_back(_chunk.ReadVEC12());
  return nullptr;
}

const char* ReadPolygons(lwo_layer_t& _layer, iff_reader_c& _chunk) {
  // Noted even when the chunk is not read, so that ReadLayerRecords can pass over the PTAG and
  // VMAD chunks that belong to it.
  _layer.last_polygon_type = _chunk.ReadID4();
  if (_layer.last_polygon_type != IffId("FACE")) return nullptr;
  const char* message = nullptr;
  std::vector<lwo_polygon_t>& polygons = _layer.polygon_lists[0].polygons;
  uint32_t corners[k_max_corners];
  // A triangle takes at least eight bytes of the chunk.
  polygons.reserve(polygons.size() + _chunk.GetLeft() / 8);
  _layer.first_triangle.reserve(_layer.first_triangle.size() + _chunk.GetLeft() / 8);
  while (_chunk.GetLeft()) {
    const uint32_t count = _chunk.ReadU2() & k_max_corners;
    for (uint32_t i = 0; i < count; ++i) corners[i] = _chunk.ReadVX();
    if (_chunk.IsCut()) break;
    // Pushed for each whole polygon, even one without corners, so the numbers used by tags and
    // maps keep matching the file.
    _layer.first_triangle.push_back(static_cast<uint32_t>(polygons.size()));
    if (count >= 1 && count <= 3) {
      polygons.emplace_back();
      lwo_polygon_t& polygon = polygons.back();
      polygon.count = count;
      for (uint32_t i = 0; i < count; ++i) polygon.vertex[i] = corners[i];
      continue;
    }
    // Splits the polygon into a fan around its first corner: corners 0, 1, 2, 3 give (0,1,2) and
    // (0,2,3). With a count of 0 the loop adds nothing.
    for (uint32_t i = 2; i < count; ++i) {
      polygons.emplace_back();
      lwo_polygon_t& triangle = polygons.back();
      triangle.count = 3;
      triangle.vertex[0] = corners[0];
      triangle.vertex[1] = corners[i - 1];
      triangle.vertex[2] = corners[i];
    }
    message = "All >3 vertices polygons passed over";
  }
  return message;
}

const char* ReadPolygonTags(lwo_layer_t& _layer, iff_reader_c& _chunk, renderer_c* _renderer) {
  const uint32_t type = _chunk.ReadID4();
  if (type != IffId("SURF") && type != IffId("SMGP")) return nullptr;
  const char* message = nullptr;
  std::vector<lwo_polygon_t>& polygons = _layer.polygon_lists[0].polygons;
  while (_chunk.GetLeft()) {
    const uint32_t polygon = _chunk.ReadVX();
    const uint32_t tag = _chunk.ReadU2();
    if (_chunk.IsCut()) break;
    if (polygon >= _layer.GetFilePolygonCount()) {
      message = "Polygon not found";
      continue;
    }
    if (tag >= _layer.tags.size()) {
      message = "Tag not found";
      continue;
    }
    uint32_t first = 0, end = 0;
    _layer.GetTriangles(polygon, first, end);
    if (type == IffId("SMGP")) {
      // The tag's number itself serves as the group; ComputePolygonNormals only compares it for
      // equality.
      for (uint32_t i = first; i < end; ++i) polygons[i].smoothing_group = tag;
      continue;
    }
    lwo_surface_t* surface = SurfaceOf(_layer, _layer.tags[tag], _renderer);
    for (uint32_t i = first; i < end; ++i) {
      polygons[i].surface = surface;
      Count(*surface, polygons[i].count);
    }
  }
  return message;
}

const char* ReadVertexMap(lwo_layer_t& _layer, iff_reader_c& _chunk, bool _discontinuous) {
  const uint32_t type = _chunk.ReadID4();
  const uint32_t dimension = _chunk.ReadU2();
  const char* name = _chunk.ReadS0();
  switch (type) {
    case IffId("TXUV"):
      // The dimension is checked before MapNamed, so a refused chunk leaves no empty map behind.
      if (dimension != 2) return "Invalid UV mapping dimension";
      ReadEntries(_chunk, MapNamed(_layer.uv_maps, name), _discontinuous, [&](lwo_uv_entry_t& _entry) {
        _entry.u = _chunk.ReadF4();
        // Turns the vertical axis over: 0.25 in the file becomes 0.75.
        _entry.v = 1.0f - _chunk.ReadF4();
      });
      return nullptr;
    case IffId("WGHT"):
      if (dimension != 1) return "Invalid weight mapping dimension";
      ReadEntries(_chunk, MapNamed(_layer.weight_maps, name), _discontinuous,
                  [&](lwo_weight_entry_t& _entry) { _entry.weight = _chunk.ReadF4(); });
      return nullptr;
    case IffId("RGB "):
    case IffId("RGBA"): {
      const bool alpha = type == IffId("RGBA");
      if (dimension != (alpha ? 4u : 3u))
        return alpha ? "Invalid RGBA mapping dimension" : "Invalid RGB mapping dimension";
      ReadEntries(_chunk, MapNamed(_layer.color_maps, name), _discontinuous, [&](lwo_color_entry_t& _entry) {
        _entry.r = _chunk.ReadF4();
        _entry.g = _chunk.ReadF4();
        _entry.b = _chunk.ReadF4();
        _entry.a = alpha ? _chunk.ReadF4() : 0.0f;
      });
      return nullptr;
    }
    case IffId("MORF"):
    case IffId("SPOT"): {
      if (_discontinuous) return "Invalid discontinuous vertex mapping type";
      if (dimension != 3) return "Invalid vertex displacement mapping dimension";
      lwo_displacement_map_t& map = MapNamed(_layer.displacement_maps, name);
      // MORF entries are offsets from the base point, SPOT entries are positions; BuildLayer tells
      // them apart by this flag.
      map.relative = type == IffId("MORF");
      while (_chunk.GetLeft()) {
        lwo_displacement_entry_t entry{};
        entry.point = _chunk.ReadVX();
        const vector3_c offset = _chunk.ReadVEC12();
        if (_chunk.IsCut()) break;
        entry.x = offset.x;
        entry.y = offset.y;
        entry.z = offset.z;
        map.continuous.push_back(entry);
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

lwo_file_c::lwo_file_c(const ifs_file_c& _file) : file_name_(_file.GetName()), directory_(_file.GetName()) {
  uint32_t consumed = 0;
  form_ = iff_reader_c(file_name_.GetData(), _file.GetPointer(), _file.GetSize() - _file.GetPosition(), &consumed, 4);
}

void lwo_file_c::Log(const char* _message) const {
  if (_message) std::printf("[%s] %s\n", file_name_.GetData(), _message);
}

void lwo_file_c::Start() {
  // Puts form_ behind the four bytes of the form type, so the next ReadChunk gets the first chunk.
  // A pass leaves form_ at its end, which is why the next one has to start here.
  form_.Rewind();
  if (form_.GetLeft() >= 4) form_.Read(4);
}

bool lwo_file_c::IsLwo2() {
  form_.Rewind();
  if (form_.GetId() != IffId("FORM") || form_.GetLeft() < 4) return false;
  return ByteSwap32(form_.GetData()) == IffId("LWO2");
}

uint32_t lwo_file_c::GetLayers(std::vector<string_c>& _names) {
  _names.clear();
  Start();
  uint32_t layers = 0;
  for (iff_reader_c chunk = form_.ReadChunk(4); !chunk.IsEmpty(); chunk = form_.ReadChunk(4)) {
    if (chunk.GetId() != IffId("LAYR")) continue;
    vector3_c pivot;
    string_c name;
    const uint32_t number = ReadLayer(chunk, pivot, name);
    // Layer numbers may leave gaps: layers 0 and 2 give three names with an empty one at 1, while
    // the result is 2.
    if (_names.size() < number + 1) _names.resize(number + 1);
    _names[number] = name;
    ++layers;
  }
  return layers;
}

void lwo_file_c::ReadLayerRecords(lwo_layer_t& _records, uint32_t _layer, renderer_c* _renderer) {
  Start();
  // Until the first LAYR chunk, data counts as layer 0.
  uint32_t current = 0;
  for (iff_reader_c chunk = form_.ReadChunk(4); !chunk.IsEmpty(); chunk = form_.ReadChunk(4)) {
    const bool ours = current == _layer;
    // Tells of the last POLS chunk of the wanted layer; tags and discontinuous maps that follow
    // another type would refer to polygons that were not stored.
    const bool faces = _records.last_polygon_type == IffId("FACE");
    switch (chunk.GetId()) {
      case IffId("LAYR"): {
        vector3_c pivot;
        string_c name;
        current = ReadLayer(chunk, pivot, name);
        if (current == _layer) {
          _records.found = true;
          _records.pivot = pivot;
          _records.name = name;
        }
        break;
      }
      // Tags, envelopes, clips and surfaces are taken whatever the current layer is, since they
      // belong to the file and not to one layer.
      case IffId("TAGS"):
        Log(ReadTags(_records.tags, chunk));
        break;
      case IffId("PNTS"):
        if (ours) Log(ReadPoints(_records.point_lists[0], chunk));
        break;
      case IffId("POLS"):
        if (ours) Log(ReadPolygons(_records, chunk));
        break;
      case IffId("PTAG"):
        if (ours && faces) Log(ReadPolygonTags(_records, chunk, _renderer));
        break;
      case IffId("VMAP"):
        if (ours) Log(ReadVertexMap(_records, chunk, false));
        break;
      case IffId("VMAD"):
        if (ours && faces) Log(ReadVertexMap(_records, chunk, true));
        break;
      case IffId("ENVL"):
        Log(ReadEnvelopeChunk(_records.envelopes, chunk));
        break;
      case IffId("CLIP"):
        Log(ReadClip(_records.clips, chunk));
        break;
      case IffId("SURF"):
        Log(ReadSurface(_records.surfaces, _records.envelopes, _records.clips, chunk));
        break;
      default:
        break;
    }
  }
}

void lwo_file_c::LoadLayer(geom_object_c* _object, uint32_t _layer, renderer_c* _renderer) {
  const lua_import_scope_c scripts(file_name_.GetData());
  const string_c base = GetBaseName(file_name_.GetData());
  _object->SetName(base);
  while (_object->GetMeshCount()) delete _object->RemoveMesh(_object->GetMeshByIndex(0));
  while (_object->GetSurfaceCount()) delete _object->RemoveSurface(_object->GetSurfaceByIndex(0));
  while (_object->GetBoneCount()) delete _object->RemoveBone(_object->GetBoneByIndex(0));

  lwo_layer_t records;
  ReadLayerRecords(records, _layer, _renderer);
  // Without a LAYR chunk of this number the object keeps the base name and its old pivot.
  if (records.found) {
    _object->SetPivotPosition(records.pivot);
    string_c name(base);
    name += ":";
    name += records.name;
    _object->SetName(name);
  }
  const bool points = !records.point_lists[0].points.empty();
  const bool polygons = !records.polygon_lists[0].polygons.empty();
  if (!points && polygons) Log("List of points not found");
  if (points && !polygons) Log("List of polygons not found");
  if (points && polygons) BuildLayer(file_name_.GetData(), *_object, records, _renderer);
}

void lwo_file_c::Import(aggregate_c* _aggregate, renderer_c* _renderer) {
  const lua_import_scope_c scripts(file_name_.GetData());
  _aggregate->SetName(GetBaseName(file_name_.GetData()));
  while (_aggregate->GetCameraCount()) delete _aggregate->GetCamera(0);
  while (_aggregate->GetLightCount()) delete _aggregate->GetLight(0);
  while (_aggregate->GetObjectCount()) delete _aggregate->GetObject(0);
  std::vector<string_c> names;
  if (GetLayers(names) == 0) return;
  for (uint32_t i = 0; i < names.size(); ++i) {
    // An empty name marks a gap in the layer numbers, as ReadLayer gives nameless layers a name.
    if (names[i].IsEmpty()) continue;
    auto* object = new geom_object_c("(Unnamed)", _renderer);
    LoadLayer(object, i, _renderer);
    // LoadLayer has set a name made of file and layer; inside the aggregate the layer name alone
    // is used.
    object->SetName(names[i]);
    _aggregate->AddObject(object);
  }
}
