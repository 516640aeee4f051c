// One HUD frame with 50 targets (markers on and off screen, lock-on candidates), 10 mission target icons and 4
// messages, on the recording renderer: the markers, then Process, then Render. The peer of the marker placement is
// the same placement written plainly over the same targets and clones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ofs_file.h"
#include "hud/hud.h"
#include "image/image.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/scene.h"

namespace {

// Each icon takes five targets of its own, so k_icons * 5 must not exceed k_targets; 10 * 5 uses
// up all 50.
constexpr int k_targets = 50, k_icons = 10, k_messages = 4;

// The content, saved into a folder of its own that is the current one while the benchmark runs.
class content_c {
 public:
  content_c() {
    char name[] = "/tmp/bench_hud_XXXXXX";
    dir_ = mkdtemp(name);
    // The old folder is noted before the switch, because the destructor has to return to it. From
    // here on relative names, both those saved below and those in the HUD definition, resolve
    // inside the scratch folder.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directories("data/hud/ikonki");
  }
  ~content_c() {
    // The process leaves the folder before it is deleted, so the current path never names a folder
    // that is gone.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  void Put(const char* _name, const null_object_c& _object) {
    ofs_file_c file(_name);
    _object.Save(file);
  }

 private:
  std::filesystem::path dir_, old_;
};

// The playing state's calls without the test double's log.
class bench_level_c : public test_level_c {
 public:
  camera_c* GetCamera() override { return free_camera; }
  scene_c* GetMainScene() override { return main_scene; }
  gom_c* GetObjectManager() override { return object_manager; }
  game_object_c* GetPlayerObject() override { return player_object; }
  void AddToMainScene(null_object_c*) override {}
  void RemoveFromMainScene(null_object_c*) override {}
};

struct frame_t {
  // The order matters: the content files are saved first, then the level gets its camera, scene,
  // manager and player, then the targets are added, and only then is the HUD created and its
  // definition loaded. The registry is a function-local static, so it outlives the manager that is
  // built on it.
  frame_t() : gom(Registry()) {
    systems.renderer.SetResolution(640, 480, 640, 480);
    renderer_c* renderer = &systems.renderer;
    scene_c layers("layers", renderer);
    layers.AddCamera(new camera_c("hud camera"))->SetZoom(10.0f / 3.0f);
    // These names have to match the ones the add_*_anim_layer commands in the definition below
    // refer to.
    for (const char* name : {"energy", "shield", "speed", "boost", "compass", "altitude"})
      layers.AddObject(new null_object_c(name));
    content.Put("layers.z3k", layers);
    content.Put("sight.z3k", null_object_c("sight"));
    aggregate_c frame("frame", renderer);
    frame.AddObject(new null_object_c("shield bar"));
    frame.AddObject(new null_object_c("energy bar"));
    content.Put("frame.z3k", frame);
    content.Put("lock.z3k", null_object_c("lock"));
    aggregate_c icon("icon_proto", renderer);
    auto* layer = new geom_object_c("icon_proto:Layer1", renderer);
    layer->AddSurface(new material_c("icon", renderer));
    icon.AddObject(layer);
    content.Put("data/hud/ikonki/icon_proto.z3k", icon);
    content.Put("data/hud/ikonki/border.z3k", aggregate_c("border", renderer));
    image_c image;
    image.Create(64, 64, bgra);
    image.Save("icon.png");
    // Each .z3k file named here was saved above under the same name, so a rename has to be made in
    // both places.
    const std::string definition =
        "add_hud_layer layers.z3k\nadd_sight sight.z3k\nadd_frame frame.z3k 0 0\nadd_frame frame.z3k 0 1\n"
        "show_frames\nadd_energy_anim_layer energy 0 1\nadd_shield_anim_layer shield 0 1\n"
        "add_speed_anim_layer speed 0 1\nadd_boost_anim_layer boost 0 1\nadd_compass_anim_layer compass\n"
        "add_altitude_anim_layer altitude 0 1\nadd_font Arial 12 0 0\nadd_panel \"0.1 0.7\"\n"
        "add_panel \"0.6 0.1\" \"0.4\"\nlock_on_target_frame lock.z3k a.wav b.wav\n";
    {
      // The inner block ends the file object's life, so the text is written out before
      // LoadDefinition opens it.
      ofs_file_c text("hud.txt");
      text.Write(definition.data(), uint32_t(definition.size()));
    }

    camera.SetZoom(10.0f / 3.0f);
    camera.Update();
    gom.CreateOctree(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000), 4);
    level.free_camera = &camera;
    level.main_scene = &main_scene;
    level.object_manager = &gom;
    level.player_object = level.player_aircraft = Add("usrp", vector3_c(0, 0, 0), 1);
    for (int i = 0; i < k_targets; ++i) {
      // Half ahead, half around: markers on and off screen.
      const float a = float(i) * 0.7f;
      // Odd targets stay within 40 x 30 units of the view axis at a depth of 201 to 249. Even ones
      // are spread on a wide curve whose depth runs from -400 to 400, so some of them lie behind
      // the camera.
      const vector3_c p = i % 2 ? vector3_c(std::sin(a) * 40.0f, std::cos(a) * 30.0f, 200.0f + float(i))
                                : vector3_c(std::sin(a) * 500.0f, std::cos(a) * 300.0f, std::cos(a * 1.3f) * 400.0f);
      targets.push_back(Add(i % 3 ? "aipl" : "robo", p, -1));
    }
    hud = std::make_unique<hud_c>();
    hud->LoadDefinition("hud.txt");
    hud->SelectSight(0);
    // Icon i takes targets i * 5 to i * 5 + 4, so icon 3 has 15 to 19 and no target is shared.
    for (int i = 0; i < k_icons; ++i)
      hud->AddMissionTargetIcon(i % 3, "icon.png", i % 2 ? 2 : 4,
                                {targets.begin() + i * 5, targets.begin() + i * 5 + 5}, -1);
    for (int i = 0; i < k_messages; ++i)
      hud->ShowMessage(u"A message of the mission that runs over more than one line of its panel, the second.", i % 2,
                       0, vector3_c(1, 1, 1), 0, nullptr, 1e6f, false);
  }
  ~frame_t() {
    // The HUD goes first, while the targets, the scene and the camera it was used with still
    // exist. Members are destroyed in reverse order, so the manager goes before the level;
    // clearing the pointer keeps the level from holding a dead one.
    hud.reset();
    level.object_manager = nullptr;
  }

  static const class_registry_t& Registry() {
    static const class_registry_t registry = [] {
      class_registry_t r;
      for (const char* name : {"aipl", "robo", "usrp"})
        r.RegisterClass(MakeClassId(name), {CreateGameObject<game_object_c>, 2});
      return r;
    }();
    return registry;
  }
  // The cast holds because Registry() creates each of its classes as a game_object_c. The manager
  // keeps the object, and the pointer returned is only borrowed.
  game_object_c* Add(const char* _class, const vector3_c& _position, int32_t _side) {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(_class);
    desc.params_id = MakeClassId("____");
    auto* object = static_cast<game_object_c*>(gom.GetGameObject(gom.AddGameObject(desc, 0)));
    object->SetPosition(_position);
    object->SetSide(_side);
    object->SetTargetKind(0);
    return object;
  }

  recording_world_systems_c systems;
  content_c content;
  bench_level_c level;
  camera_c camera{"level camera"};
  scene_c main_scene{"game_main_scene", nullptr};
  gom_c gom;
  std::vector<game_object_c*> targets;
  std::unique_ptr<hud_c> hud;
};

void BM_HudFrame(benchmark::State& _state) {
  frame_t f;
  float now = 1.0f;
  for (auto _ : _state) {
    // The clock advances by a sixtieth of a second per pass, so time-driven parts of the HUD keep
    // moving as they would in play.
    now += 1.0f / 60.0f;
    f.level.level_time = now;
    f.level.frame_time = 1.0f / 60.0f;
    f.hud->ResetTargetMarkers();
    f.hud->UpdateTargets(f.targets, now);
    f.hud->Process(now, true);
    f.hud->Render(true);
    // The recording renderer logs its calls; without this the log would grow with the iterations
    // and weigh on the timing.
    f.systems.renderer.calls.clear();
  }
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

void BM_PlaceTargetMarkers(benchmark::State& _state) {
  frame_t f;
  f.hud->UpdateTargets(f.targets, 1.0f);  // the clones and the projection
  for (auto _ : _state)
    for (game_object_c* target : f.targets) f.hud->PlaceTargetMarker(target);
}
BENCHMARK(BM_PlaceTargetMarkers)->Unit(benchmark::kMicrosecond);

// The peer: the same placement written plainly over the same targets and clones: the frame's and the target's
// clone looked up in maps of the same shape, then the clone's visibility, its bars, scale, rotation and position (the
// arrow's with its atan2 off screen).
using plain_frames_t = std::map<int32_t, std::map<int32_t, hud_frame_t::instance_t>>;

// The bar shrinks along x with the loss: 0.25 leaves a scale of 0.75, and from a loss of 1 on it
// is hidden. A frame without this bar passes null, which is skipped.
void SetBar(null_object_c* _bar, float _loss) {
  if (!_bar) return;
  _bar->SetDissolve(0.0f);
  _bar->SetVisible(_loss < 1.0f, false);
  _bar->SetScale(vector3_c(1.0f - _loss, 1.0f, 1.0f));
}

void PlaceMarkerPlainly(plain_frames_t& _frames, const matrix4x4_c& _m, const euler_c& _facing, const vector3_c& _eye,
                        float _now, const game_object_c& _target) {
  const vector3_c& p = _target.GetPosition();
  const vector4_c c = vector4_c(p.x, p.y, p.z, 1.0f) * _m;
  // Comparing against w saves the division and also rejects points behind the eye: for w <= 0 no x
  // can be above -w and at most w. For w = 200, x may lie from just above -200 up to 200.
  const bool on_screen = -c.w < c.x && c.x <= c.w && -c.w < c.y && c.y <= c.w;
  // Frames are keyed by target kind and screen state: kind 0, the only one used here, has key 11
  // on screen and 10 off screen.
  const auto frame = _frames.find(10 * _target.GetTargetKind() + 10 + (on_screen ? 1 : 0));
  if (frame == _frames.end()) return;
  // The index operator would insert an empty instance for an unknown id, and its clone is used
  // below without a check. UpdateTargets must therefore have run before the instances were copied.
  const hud_frame_t::instance_t& marker = frame->second[_target.GetObjectId()];
  null_object_c* clone = marker.clone;
  clone->SetVisible(on_screen || c.z <= c.w, false);
  const float energy = _target.GetEnergyLoss();
  // A target with its energy used up overrides the visibility set above; its clone is still placed
  // below, but hidden.
  if (energy >= 1.0f) {
    clone->SetVisible(false, false);
  } else {
    SetBar(marker.shield_bar, _target.GetShieldLoss());
    SetBar(marker.energy_bar, energy);
    if (marker.energy_bar) marker.energy_bar->SetTimeOffset(_now - energy);
  }
  if (on_screen) {
    const float d = (p - _eye).Length();
    // Scaling with the distance cancels the perspective, so the marker keeps its size on screen:
    // at 200 units the scale is 12.
    clone->SetScale(vector3_c(0.06f * d, 0.06f * d, 0.06f * d));
    clone->SetRotation(_facing);
    clone->SetPosition(p);
    return;
  }
  float x = c.x, y = c.y;
  const float length = std::sqrt(x * x + y * y);
  // A point exactly on the view axis has no direction; x and y then stay 0 and the branch below
  // uses angle 0.
  if (length != 0.0f) {
    x /= length;
    y /= length;
  }
  // The larger component picks the edge the arrow sits on, and the 12 to 9 ratio matches the 640 x
  // 480 screen. The direction (0.6, 0.8) is steeper than it is wide, so the arrow goes to (7.2, 9,
  // 30), turned by -atan2(0.6, 0.8), about -0.64 radians.
  if (std::fabs(x) <= std::fabs(y)) {
    clone->SetPosition(vector3_c(12.0f * x, y > 0.0f ? 9.0f : -9.0f, 30.0f));
    clone->SetRotation(euler_c(0.0f, 0.0f, y == 0.0f ? 0.0f : -std::atan2(x, y)));
  } else {
    clone->SetPosition(vector3_c(x > 0.0f ? 12.0f : -12.0f, -9.0f * y, 30.0f));
    clone->SetRotation(euler_c(0.0f, 0.0f, y == 0.0f ? 0.0f : -std::atan2(x, -y)));
  }
}

void BM_PlainMarkerPlacement(benchmark::State& _state) {
  frame_t f;
  f.hud->UpdateTargets(f.targets, 1.0f);  // the clones and the projection
  plain_frames_t frames;
  // The maps are copied, but the clone pointers in them are the HUD's own, so both benchmarks move
  // the same objects.
  for (const auto& frame : f.hud->GetFrames()) frames[frame.first] = frame.second.instances;
  // The camera does not move, so the matrix, the facing and the eye are computed once, outside the
  // timing. Points are row vectors: the inverse camera matrix applies first, then the projection.
  const matrix4x4_c m = Matrix4x3To4x4(f.camera.GetInverseMatrix()) * f.camera.GetProjection();
  const matrix4x3_c& view = f.camera.GetMatrix();
  const euler_c facing(vector3_c(view.m[2][0], view.m[2][1], view.m[2][2]));
  const vector3_c eye = view.GetTranslation();
  for (auto _ : _state)
    for (game_object_c* target : f.targets) PlaceMarkerPlainly(frames, m, facing, eye, f.level.level_time, *target);
}
BENCHMARK(BM_PlainMarkerPlacement)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
