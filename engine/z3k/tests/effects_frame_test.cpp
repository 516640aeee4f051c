#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect_test.h"
#include "z3k/testing/recording_renderer.h"
#include "z3k/camera.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "z3k/sprite.h"
#include "z3k/trail.h"

namespace {

// The draw calls of a frame, in order.
std::vector<std::string> Draws(const recording_renderer_c& _renderer) {
  std::vector<std::string> draws;
  for (const std::string& line : _renderer.calls)
    if (line.compare(0, 4, "Draw") == 0) draws.push_back(line);
  return draws;
}

size_t Points(const mesh_c* _mesh) { return _mesh->GetGeometryDef().parts.at(0)->points.size(); }

// At detail level 2 nothing is reduced; the fixture puts the default back.
class EffectsFrame : public detail_level_test_c {
 protected:
  void SetUp() override { SetDetailLevel(2); }
};

}  // namespace

// One scene holding a trail, an emitter, a sprite, an animated sprite and a flare with a secondary: a frame reaches
// each object's draw slot once, in the order of the lists the objects chose.
TEST_F(EffectsFrame, EachEffectReachesItsDrawSlot) {
  recording_renderer_c renderer;
  renderer.SetResolution(320, 240, 320, 240);
  renderer.render_object = [](null_object_c* _object, int _pass) { _object->Render(_pass); };
  scene_c scene("effects", &renderer);
  scene.AddCamera(new camera_c("eye"));

  sprite_c* sprite = new sprite_c("glow", &renderer);
  sprite->SetPosition(vector3_c(-2, 0, 20));
  scene.AddObject(sprite);
  trail_c* trail = new trail_c("smoke trail", &renderer);
  trail->SetSegmentCount(4);
  trail->SetMeasurement(1.0f);
  trail->SetLifetime(10.0f);
  scene.AddObject(trail);
  emitter_c* emitter = new emitter_c("sparks", &renderer);
  emitter->SetParticleCount(10);
  emitter->SetLifetime(1.0f, 2.0f);
  emitter->SetPosition(vector3_c(0, 2, 20));
  scene.AddObject(emitter);
  anim_sprite_c* anim = new anim_sprite_c("flash", &renderer);
  anim->SetFlags(k_sprite_additive);
  anim->SetPosition(vector3_c(2, 0, 20));
  scene.AddObject(anim);
  flare_c* flare = new flare_c("sun", &renderer);
  flare->SetPosition(vector3_c(1, 1, 50));
  flare_c* ghost = flare->AddSecondary(new flare_c("ghost", &renderer));
  ASSERT_NE(ghost, nullptr);
  scene.AddObject(flare);

  // The trail records a point each unit it moves.
  for (int frame = 0; frame < 3; ++frame) {
    trail->SetPosition(vector3_c(float(frame), -2, 20));
    scene.Process(0.5f * frame, true);
    scene.Prepare();
  }
  renderer.calls.clear();
  scene.Render();

  ASSERT_EQ(renderer.Count("RenderScene"), 1u);
  // The opaque sprite in list 0; trail, emitter, animated sprite, secondary and flare in list 2.
  EXPECT_NE(renderer.calls[0].find("lists:1,0,5,0"), std::string::npos) << renderer.calls[0];
  mesh_c* ribbon_a = trail->GetMesh(0);
  mesh_c* ribbon_b = trail->GetMesh(1);
  mesh_c* particles = emitter->GetMesh();
  ASSERT_TRUE(ribbon_a && ribbon_b && particles);
  const vector3_c* e = trail->GetEdges();
  using recording::Text;
  using recording::Vec;
  const std::vector<std::string> expected{
      Text("DrawSprite %p", static_cast<void*>(sprite)),
      Text("DrawTrail %p %p %s %s %p %s %s %g", static_cast<void*>(trail), static_cast<void*>(ribbon_a),
           Vec(e[0]).c_str(), Vec(e[1]).c_str(), static_cast<void*>(ribbon_b), Vec(e[2]).c_str(), Vec(e[3]).c_str(),
           1.0),
      Text("DrawEmitter %p %p %g", static_cast<void*>(emitter), static_cast<void*>(particles), 1.0),
      Text("DrawAnimSprite %p %g", static_cast<void*>(anim), 30.0),
      Text("DrawSprite %p", static_cast<void*>(ghost)),
      Text("DrawSprite %p", static_cast<void*>(flare)),
  };
  EXPECT_EQ(Draws(renderer), expected);
  // Ribbons of 2 x head + 2 vertices after two recordings; four corners for each particle.
  EXPECT_EQ(trail->GetHead(), 2);
  EXPECT_EQ(Points(ribbon_a), 6u);
  EXPECT_EQ(Points(ribbon_b), 6u);
  EXPECT_EQ(Points(particles), 40u);
  EXPECT_EQ(particles->GetGeometryDef().parts[0]->indices.size(), 60u);
}
