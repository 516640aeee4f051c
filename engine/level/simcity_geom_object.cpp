/*
 * Stores and edits the settings of a water object, and builds the textured square that shows a sim
 * object on screen. SerializeBlock runs one sequence of fields for reading and writing, and
 * CreateParameters runs one sequence of binds for building a list and for applying it.
 * BuildSimDisplayObject stands apart from both: it takes the name, transform and map of the sim
 * object and leaves the wave and caustic settings at their defaults.
 */
#include "level/simcity_geom_object.h"

#include <memory>

#include "core/chunk_saver.h"
#include "level/chunk_fields.h"
#include "level/parameter_scene.h"
#include "z3k/geometry_def.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/surface.h"

namespace {

constexpr float k_float_max = 3.4028235e38f;
// Field tags indexed like waves[]; they are part of the file format, so changing one cuts off the
// values stored under it.
const char* const k_wave_amplitude[3] = {"wam1", "wam2", "wam3"};
const char* const k_wave_length[3] = {"wal1", "wal2", "wal3"};
const char* const k_wave_velocity[3] = {"wa1V", "wa2V", "wa3V"};

}  // namespace

simcity_geom_object_c::simcity_geom_object_c(const string_c& _name, renderer_c* _renderer)
    : geom_object_c(_name, _renderer) {}

simcity_geom_object_c::~simcity_geom_object_c() { ClearParameterList(parameters); }

void simcity_geom_object_c::SerializeBlock(CChunkSaver& _file) {
  if (_file.OpenChunk("prms")) {
    SerializeField(_file, "name", name);
    SerializeField(_file, "posi", position);
    SerializeField(_file, "exte", extent);
    // Values are grouped by kind, not by wave: three amplitudes, then three lengths, then three
    // velocities. CreateParameters goes wave by wave instead.
    for (int i = 0; i < 3; ++i) SerializeField(_file, k_wave_amplitude[i], waves[i].amplitude);
    for (int i = 0; i < 3; ++i) SerializeField(_file, k_wave_length[i], waves[i].length);
    for (int i = 0; i < 3; ++i) SerializeField(_file, k_wave_velocity[i], waves[i].velocity);
    SerializeField(_file, "geoM", geography_map);
    SerializeField(_file, "refM", reflection_map);
    SerializeField(_file, "cauM", caustic_map);
    SerializeField(_file, "hiQU", high_quality);
    SerializeField(_file, "biDI", caustic_bidirectional);
    SerializeField(_file, "mfps", caustic_fps);
    SerializeField(_file, "bord", border);
    SerializeField(_file, "intE", caustic_intensity);
    SerializeField(_file, "caMS", caustic_scale);
    SerializeField(_file, "fixe", fixed);
    SerializeField(_file, "viRa", visibility_range);
    SerializeField(_file, "grid", grid);
    if (_file.OpenChunk("obje")) {
      // A read loads a temporary object and moves its meshes, then its surfaces, into this one.
      // Each pass takes index 0 because the removal shrinks the list. The emptied temporary is
      // deleted at the end of the branch, and a null result from Load adds nothing.
      if (IsWriting(_file)) {
        // The geometry alone: the settings above are not part of the engine object.
        geom_object_c water(*this);
        // Saving through the base-class copy writes a plain geom_object_c, the same class whose
        // Load reads the chunk back.
        water.Save(*_file.GetOutputFile());
      } else if (std::unique_ptr<geom_object_c> water{geom_object_c::Load(*_file.GetInputFile(), GetRenderer())}) {
        while (water->GetMeshCount() > 0) AddMesh(water->RemoveMesh(water->GetMeshByIndex(0)));
        while (water->GetSurfaceCount() > 0) AddSurface(water->RemoveSurface(water->GetSurfaceByIndex(0)));
      }
    }
    _file.CloseChunk();
    SerializeParameterList(parameters, _file);
  }
  _file.CloseChunk();
}

void simcity_geom_object_c::CreateParameters(parameter_list_t& _list, bool _apply) {
  // The list is emptied only when it is being built; when applying, its entries are the input of
  // the binds below.
  if (!_apply) ClearParameterList(_list);
  static const char* const k_names[3][3] = {{"Wave 1 amplitude", "Wave 1 length", "Wave 1 velocity"},
                                            {"Wave 2 amplitude", "Wave 2 length", "Wave 2 velocity"},
                                            {"Wave 3 amplitude", "Wave 3 length", "Wave 3 velocity"}};
  for (int i = 0; i < 3; ++i) {
    // The limits span all finite floats, so negative values are accepted too, whereas the caustic
    // fps and the visibility range start at 0.
    BindFloatParameter(_list, k_names[i][0], waves[i].amplitude, _apply, -k_float_max, k_float_max);
    BindFloatParameter(_list, k_names[i][1], waves[i].length, _apply, -k_float_max, k_float_max);
    BindFloatParameter(_list, k_names[i][2], waves[i].velocity, _apply, -k_float_max, k_float_max);
  }
  BindFloatParameter(_list, "Border", border, _apply, -k_float_max, k_float_max);
  BindFileParameter(_list, "Geography map", geography_map, _apply);
  BindFileParameter(_list, "Reflection map", reflection_map, _apply);
  BindFileParameter(_list, "Caustic map#multi", caustic_map, _apply);
  BindBoolParameter(_list, "Caustic bidirectional", caustic_bidirectional, _apply);
  BindBoolParameter(_list, "High quality", high_quality, _apply);
  BindFloatParameter(_list, "Caustic fps", caustic_fps, _apply, 0.0f, k_float_max);
  BindFloatParameter(_list, "Caustic intensity", caustic_intensity, _apply, -k_float_max, k_float_max);
  BindFloatParameter(_list, "Caustic scale", caustic_scale, _apply, -k_float_max, k_float_max);
  BindBoolParameter(_list, "Fixed", fixed, _apply);
  BindFloatParameter(_list, "Visibility range", visibility_range, _apply, 0.0f, k_float_max);
  BindIntParameter(_list, "Grid", grid, _apply, 0, 2147483647);
  float size[3] = {extent.x, extent.y, extent.z};
  BindVectorParameter(_list, "Size", size, _apply);
  extent = vector3_c(size[0], size[1], size[2]);
}

simcity_geom_object_c* BuildSimDisplayObject(const sim_object_t& _sim, renderer_c* _renderer) {
  simcity_geom_object_c* object = new simcity_geom_object_c(_sim.name, _renderer);
  geometry_def_c geometry((string_c(_sim.name) + "_geom").GetData());
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 1);
  mesh_data_c* square = new mesh_data_c(k_triangle_list);
  // Half sizes centre the square on the object's origin: a scale.x of 10 puts its edges at -5 and
  // 5. The y scale is not used, as the square is flat.
  const float hx = _sim.scale.x / 2.0f, hz = _sim.scale.z / 2.0f;
  square->points = {vector3_c(-hx, 0, -hz), vector3_c(hx, 0, -hz), vector3_c(hx, 0, hz), vector3_c(-hx, 0, hz)};
  // One corner gets (0,0) and the opposite one (1,1), so the map covers the square exactly once.
  square->uv_sets[0] = {vector2_c(0, 0), vector2_c(1, 0), vector2_c(1, 1), vector2_c(0, 1)};
  // The two triangles share the diagonal from point 0 to point 2. With positive scales the cross
  // product of their edges points along +y for both, so the order must be changed in both or in
  // neither.
  square->indices = {0, 2, 1, 0, 3, 2};
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(square));
  mesh_c* mesh = object->AddMesh(
      new mesh_c((string_c(_sim.name.GetData()) + "_msh").GetData(), geometry, _renderer, false, false));
  material_c* material = new material_c((string_c(_sim.name.GetData()) + "_mat").GetData(), _renderer);
  material->diffusion = vector3_c(1, 1, 1);
  // Without a map name the square keeps the plain white diffusion.
  if (_sim.map_name.GetLength()) material->SetColorMap(0, _sim.map_name.GetData());
  // The object's surface list and slot 0 of the mesh refer to the same material.
  object->AddSurface(material);
  mesh->SetSurface(0, material);
  // The scale is deliberately absent here: the vertices already carry it, and setting it on the
  // object would apply it twice.
  object->SetPosition(_sim.position);
  // The sim object keeps its angles in a plain vector: x is the heading, y the pitch and z the
  // bank.
  object->SetRotation(euler_c(_sim.rotation.x, _sim.rotation.y, _sim.rotation.z));
  return object;
}
