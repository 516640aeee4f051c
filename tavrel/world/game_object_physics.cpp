// What ties a game object to the physics and collision kits and to other objects: the collision model of a scene
// or a box, the immovable boxes of a building's collision file, debris pieces of a broken model, and objects
// carried on a part of another's model.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/random.h"
#include "physics/tokamak.h"
#include "world/collision_context.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/game_object.h"
#include "world/physics_piece.h"
#include "world/resource_registry.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"

namespace {

constexpr float k_debris_density = 40.0f;
constexpr float k_still_speed = 0.1f;
constexpr float k_still_impulse_factor = 80.0f;

// The box around every point of every part of the object's meshes, in its own space.
bounding_box_c MeshPointsBox(const geom_object_c& _geometry) {
  bounding_box_c box;
  for (uint32_t m = 0; m < _geometry.GetMeshCount(); ++m) {
    const mesh_c* mesh = _geometry.GetMeshByIndex(m);
    if (!mesh) continue;
    for (const auto& part : mesh->GetGeometryDef().parts)
      if (part.Get())
        for (const vector3_c& p : part.Get()->points) box.Union(box, bounding_box_c(p, p));
  }
  return box;
}

}  // namespace

void game_object_c::MakeCollisionModel(null_object_c* _scene, collision_object_c* _object, uint32_t _key) {
  world_level_c* level = GetWorldLevel();
  collision_system_c* system = level ? level->GetCollisionSystem() : nullptr;
  collision_context_c* context = system ? system->GetContext() : nullptr;
  if (!context || !_object) return;
  if (!_scene) {
    // A box around the object's own bounds.
    null_object_c* source = GetModel();
    bounding_box_c box = source ? source->GetBoundingBox() : bounding_box_c();
    if (!box.IsValid()) box.Set(vector3_c(-0.1f, -0.1f, -0.1f), vector3_c(0.1f, 0.1f, 0.1f));
    _object->SetModel(context->CreateBoxModel(box));
    return;
  }
  collision_model_c* model = context->CreateModel(_key);
  if (!model->IsPrepared()) {
    model->BeginBuild(0, 0);
    uint32_t base = 0;
    if (auto* aggregate = dynamic_cast<aggregate_c*>(_scene)) {
      for (null_object_c* object : aggregate->GetObjects())
        if (auto* geometry = dynamic_cast<geom_object_c*>(object)) base = AddGeometryTriangles(*model, *geometry, base);
    } else if (auto* geometry = dynamic_cast<geom_object_c*>(_scene)) {
      AddGeometryTriangles(*model, *geometry, base);
    }
    model->Prepare();
    _object->SetName(_scene->GetName().GetData());
  }
  _object->SetModel(model);
}

void game_object_c::CreateStaticPhysics(const char* _file_name) {
  std::unique_ptr<null_object_c> loaded;
  {
    ifs_file_c file(_file_name);
    // Only its vertices are read: it needs no resources of the renderer.
    loaded.reset(LoadObject(file, nullptr));
  }
  auto* aggregate = dynamic_cast<aggregate_c*>(loaded.get());
  world_level_c* level = GetWorldLevel();
  neSimulator* simulator = level ? level->GetPhysicsSimulator() : nullptr;
  if (!aggregate || !simulator) return;
  aggregate->SetPosition(position_);
  aggregate->SetRotation(orientation_);
  aggregate->UpdateTransform();
  aggregate->UpdateAll();
  for (null_object_c* child : aggregate->GetObjects()) {
    auto* geometry = dynamic_cast<geom_object_c*>(child);
    if (!geometry || geometry->GetMeshCount() == 0) continue;
    const bounding_box_c box = MeshPointsBox(*geometry);
    if (!box.IsValid()) continue;
    // A loose aggregate does not carry its objects: their matrices are in its space.
    const matrix4x3_c world = child->GetMatrix() * aggregate->GetMatrix();
    neAnimatedBody* body = simulator->CreateAnimatedBody();
    if (!body) return;
    if (neGeometry* shape = body->AddGeometry()) shape->SetBoxSize(ToKit(box.GetSize()));
    body->UpdateBoundingInfo();
    body->SetPos(ToKit(box.GetCenter() * world));
    body->SetRotation(KitRotation(world));
  }
}

void game_object_c::SpawnDebris(null_object_c* _model, float _piece_mass, const vector3_c& _velocity) {
  if (!_model) return;
  UnfreezeEntityTree(_model);
  UpdateEntityTreeIfAny(_model);
  _model->Update();
  world_level_c* level = GetWorldLevel();
  if (level) level->RemoveFromMainScene(_model);
  // A model held by another aggregate must leave it too before it is deleted.
  if (auto* holder = dynamic_cast<aggregate_c*>(_model->GetAggregate())) holder->RemoveObject(_model);

  // The parts that become pieces, and with them the objects that hang on them; the rest goes with the shell.
  if (auto* aggregate = dynamic_cast<aggregate_c*>(_model)) {
    std::vector<geom_object_c*> parts;
    for (null_object_c* object : aggregate->GetObjects())
      if (auto* geometry = dynamic_cast<geom_object_c*>(object); geometry && !geometry->GetParent())
        parts.push_back(geometry);
    for (geom_object_c* part : parts) {
      const matrix4x3_c world = part->GetMatrix();
      std::vector<null_object_c*> hanging;
      for (entity_c* child : part->GetChildren())
        if (auto* object = dynamic_cast<null_object_c*>(child); object && object->GetAggregate() == aggregate)
          hanging.push_back(object);
      aggregate->RemoveObject(part);
      for (null_object_c* object : hanging) aggregate->RemoveObject(object);
      if (level) level->AddToMainScene(part);
      for (null_object_c* object : hanging) {
        if (level) level->AddToMainScene(object);
        object->SetParent(part);
      }
      part->SetPosition(world.GetTranslation());
      part->SetRotation(euler_c(world));

      debris_pieces_.push_back(new physics_piece_t());
      physics_piece_t& piece = *debris_pieces_.back();
      piece.Init(part, k_debris_density, _piece_mass);
      const vector3_c n = FastUnit(piece.local_centre);
      vector3_c impulse;
      impulse.x = RandomRange(0.4f, 1.0f) * n.x;
      impulse.y = RandomRange(0.2f, 3.0f) * n.y;
      impulse.z = RandomRange(0.4f, 1.0f) * n.z;
      if (_velocity.Length() < k_still_speed) impulse = impulse * k_still_impulse_factor;
      if (piece.body) piece.body->ApplyImpulse(ToKit(impulse + _velocity));
      part->SetVisible(true, false);
    }
  }

  // Whatever pointed into the shell would dangle once it is gone.
  std::vector<const entity_c*> doomed{_model};
  if (auto* aggregate = dynamic_cast<aggregate_c*>(_model))
    for (null_object_c* object : aggregate->GetObjects()) doomed.push_back(object);
  const auto is_doomed = [&](const entity_c* _e) {
    return _e && std::find(doomed.begin(), doomed.end(), _e) != doomed.end();
  };
  attachments_.erase(std::remove_if(attachments_.begin(), attachments_.end(),
                                    [&](const attachment_t& _a) { return is_doomed(_a.mount); }),
                     attachments_.end());
  for (rotor_anim_t& rotor : rotor_anims_)
    if (is_doomed(rotor.entity)) rotor.entity = nullptr;
  if (is_doomed(view_point_part_)) view_point_part_ = nullptr;

  // The shell is consumed, never given back: a pooled copy without its parts would be handed out broken.
  if (world_systems_c* systems = GetWorldSystems()) systems->GetResources().Forget(_model);
  delete _model;
}

void game_object_c::ReleaseDebris() {
  world_level_c* level = GetWorldLevel();
  scene_c* scene = level ? level->GetMainScene() : nullptr;
  std::vector<null_object_c*> doomed;
  for (physics_piece_t* piece : debris_pieces_) {
    if (!piece->entity) continue;
    doomed.push_back(piece->entity);
    if (scene)
      for (null_object_c* object : scene->GetObjects())
        if (object->GetParent() == piece->entity) doomed.push_back(object);
  }
  FreeDebrisPieces();
  for (null_object_c* object : doomed) {
    if (level) level->RemoveFromMainScene(object);
    delete object;
  }
}

void game_object_c::FreeDebrisPieces() {
  for (physics_piece_t* piece : debris_pieces_) delete piece;
  debris_pieces_.clear();
}

void AttachObjectToObject(game_object_c* _child, game_object_c* _parent, const char* _mount_name,
                          const char* _part_name) {
  if (!_child || !_parent) return;
  auto* parent_model = dynamic_cast<aggregate_c*>(_parent->GetModel());
  if (!parent_model) return;
  _child->attached_to_ = _parent;
  null_object_c* mount = FindObject(parent_model, _mount_name);
  null_object_c* part = FindObject(dynamic_cast<aggregate_c*>(_child->GetModel()), _part_name);
  _parent->attachments_.push_back({_child, mount, part});
}
