// The game world's per-frame sound and effect work: updating looping emitters that play near the camera, and the
// effect spawner's frame over running effects and one-shot sounds.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_quiet_sound.h"
#include "core/script_loader.h"
#include "world/effect_params.h"
#include "world/effect_spawner.h"
#include "world/sound_emitter.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/null_object.h"

namespace {

// Voices that only remember whether they play, so the figure is the emitter's own work.
class quiet_world_systems_c : public recording_world_systems_c {
 public:
  // The sources go back to the registry while their system still lives.
  ~quiet_world_systems_c() override { resources.ReleaseAll(); }
  sound_system_c* GetSoundSystem() override { return &quiet; }
  quiet_system_c quiet;
};

void EmitterUpdate(benchmark::State& _state) {
  quiet_world_systems_c systems;
  systems.resources.SetMode(0);
  fixture_level_c level;
  sound_params_c set;
  set.Read(script_command_c("engine file=a.wav file2=b.wav volume=-3 cut_dist=5000 position_offset=\"0 1 2\""));
  std::vector<std::unique_ptr<sound_emitter_c>> emitters;
  for (int i = 0; i < 1000; ++i) {
    emitters.push_back(std::make_unique<sound_emitter_c>(set.GetRecords()[0]));
    emitters.back()->AddInterval(0.0f, 0.0f, 1.0f);
    emitters.back()->AddInterval(1.0f, -10.0f, 2.0f);
    emitters.back()->SetPosition(vector3_c(float(i), 0.0f, 10.0f));
    emitters.back()->Update(0.0f);
  }
  float control = 0.0f;
  for (auto _ : _state) {
    control = control >= 1.0f ? 0.0f : control + 0.01f;
    for (auto& emitter : emitters) emitter->Update(control);
  }
  _state.SetItemsProcessed(int64_t(_state.iterations()) * 1000);
}
BENCHMARK(EmitterUpdate);

// 500 moving effects that never end and 100 one-shot sounds that keep playing.
void SpawnerProcess(benchmark::State& _state) {
  quiet_world_systems_c systems;
  systems.resources.SetMode(0);
  systems.resources.Add("fx.z3k", new null_object_c("fx"));
  fixture_level_c level;
  std::vector<effect_params_t> effects;
  effect_params_t::Read(effects, script_command_c("fx file=fx.z3k time=1e9"));
  sound_params_c sounds;
  sounds.Read(script_command_c("hit file=a.wav file2=b.wav cut_dist=5000"));
  float time = 0.0f;
  {
    effect_spawner_c spawner;
    for (int i = 0; i < 500; ++i) {
      effect_instance_c* effect =
          spawner.SpawnExplosion(effects[0], vector3_c(float(i), 0.0f, 10.0f), vector3_c(1.0f, 0.0f, 0.0f));
      effect->SetOffset(vector3_c(0.0f, 1.0f, 0.0f));
      effect->SetOffsetRotation(vector3_c(0.3f, 0.1f, 0.0f));
    }
    for (int i = 0; i < 100; ++i) spawner.PlaySound(sounds.GetRecords()[0], vector3_c(float(i), 0.0f, 0.0f), {});
    for (auto _ : _state) {
      time += 0.01f;
      spawner.Process(time);
    }
    if (spawner.GetEffects().size() != 500 || spawner.GetSounds().size() != 100) _state.SkipWithError("lists");
  }
  _state.SetItemsProcessed(int64_t(_state.iterations()));
}
BENCHMARK(SpawnerProcess);

}  // namespace

BENCHMARK_MAIN();
