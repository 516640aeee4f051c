/*
 * Owns the settings, renderer, sound system, controllers and profiler, and builds, rebuilds and
 * releases them in a fixed order. The constructor loads the settings first because the devices are
 * made from them. Display changes and full device resets release the resources and the old
 * renderer, resize the window, then make new devices from the same settings. The remaining methods
 * pass calls on to the application hook or the profiler and tolerate either being absent.
 */
#include "shell/game_systems.h"

#include <cstdio>

#include "audio/sound_system.h"
#include "input/controllers.h"
#include "shell/profiler.h"
#include "win32/window_api.h"
#include "z3k/renderer.h"

game_systems_c* g_game_systems = nullptr;

namespace {

constexpr const char* k_bindings_value = "controllers";
constexpr const char* k_default_bindings = "actions.accfg";

// Null selects MakeFullScreenRenderer and, for the sound, MakeNamedSoundSystem. They are read at
// each creation, so a change also affects later resets.
game_systems_seam::renderer_maker_f s_renderer_maker = nullptr;
game_systems_seam::sound_maker_f s_sound_maker = nullptr;

}  // namespace

namespace game_systems_seam {

void SetMakers(renderer_maker_f _renderer, sound_maker_f _sound) {
  s_renderer_maker = _renderer;
  s_sound_maker = _sound;
}

}  // namespace game_systems_seam

game_systems_c::game_systems_c(HWND* _window) {
  resources_.SetMode(k_pool_warning_level);
  // Published before the parts are built, so that code running during their construction can find
  // the holder.
  g_game_systems = this;
  SetWorldSystems(this);
  window_ = _window ? *_window : nullptr;
  try {
    settings_.Load();
    MakeRenderer();
    renderer_->SetGammaLevel(GammaLevel(settings_.gamma), true);
    MakeSoundSystem();
    controllers_.reset(new controllers_c(window_));
    profiler_.reset(new profiler_c);
    // Saving here stores a full set of defaults under the current version after a first start or
    // after Load deleted an old layout.
    settings_.Save();
    LoadBindings();
    controllers_->SetMouseScale(MouseScale(settings_.mouse_sensitivity));
  } catch (...) {
    // A half-built holder is taken down here: its destructor would not run, and nothing may see it after.
    DeleteAll();
    throw;
  }
}

game_systems_c::~game_systems_c() { DeleteAll(); }

// Resources go first, while the renderer still exists. The global pointers are cleared last, and
// only when they point to this object, so another holder's registration is left alone.
void game_systems_c::DeleteAll() {
  resources_.ReleaseAll();
  renderer_.reset();
  sound_system_.reset();
  controllers_.reset();
  profiler_.reset();
  if (GetWorldSystems() == this) SetWorldSystems(nullptr);
  if (g_game_systems == this) g_game_systems = nullptr;
}

void game_systems_c::MakeRenderer() {
  // reset takes the new renderer already made and only then deletes the old one. Callers drop the
  // old one beforehand, so that two never exist for the same window.
  renderer_.reset(s_renderer_maker
                      ? s_renderer_maker(window_, settings_.render_config, settings_.display_config)
                      : MakeFullScreenRenderer(window_, settings_.render_config, settings_.display_config));
}

void game_systems_c::MakeSoundSystem() {
  sound_system_.reset(s_sound_maker ? s_sound_maker(window_, settings_) : MakeNamedSoundSystem(window_, settings_));
}

void game_systems_c::ReleaseRendererResources() {
  // There is no renderer after ReleaseDevices, nor when its creation failed.
  if (!renderer_) return;
  renderer_->PurgeFonts(0);
  renderer_->PurgeGeometries(0);
  renderer_->PurgeShaders(0);
  renderer_->PurgeTextures(0);
}

void game_systems_c::PurgeAndDeleteRenderer() {
  ReleaseRendererResources();
  renderer_.reset();
}

void game_systems_c::MoveGameWindow() {
  // A mode of 0 × 0 keeps the desktop, which the full-screen window already covers.
  if (!settings_.display_config.width || !settings_.display_config.height) return;
  MoveWindow(window_, 0, 0, int(settings_.display_config.width), int(settings_.display_config.height), FALSE);
}

// Changes only the picture: sound and controllers stay. The window gets its new size before the
// renderer is made for it.
void game_systems_c::ResetDisplay() {
  resources_.ReleaseAll();
  PurgeAndDeleteRenderer();
  MoveGameWindow();
  MakeRenderer();
}

// Settings and profiler stay, so RecreateDevices can rebuild everything from the options in
// memory.
void game_systems_c::ReleaseDevices() {
  resources_.ReleaseAll();
  PurgeAndDeleteRenderer();
  sound_system_.reset();
  controllers_.reset();
}

void game_systems_c::RecreateDevices() {
  // May follow an earlier ReleaseDevices; the device pointers are then null and their resets do
  // nothing.
  ReleaseDevices();
  MoveGameWindow();
  MakeRenderer();
  MakeSoundSystem();
  controllers_.reset(new controllers_c(window_));
  // Bindings and mouse scale belonged to the controllers object just replaced, so both are applied
  // to the new one.
  LoadBindings();
  controllers_->SetMouseScale(MouseScale(settings_.mouse_sensitivity));
}

void game_systems_c::LoadBindings() {
  // An empty stored set is no choice of the player's: it was stored while the defaults could not be read.
  if (controllers_->LoadFromRegistry(k_company_name, k_product_name, k_bindings_value, k_bindings_version) &&
      controllers_->GetActionCount() > 0)
    return;
  // Reached when nothing stored could be loaded or the stored set has no actions.
  ResetControls();
}

void game_systems_c::ResetControls() {
  // Between ReleaseDevices and RecreateDevices there are no controllers to reset.
  if (!controllers_) return;
  if (!controllers_->LoadFromFile(k_default_bindings))
    std::printf("[%s] Cannot read the default controls\n", k_default_bindings);
  // Never an empty set: the store keeps what it had, and the next start reads the file again.
  if (controllers_->GetActionCount() > 0)
    controllers_->SaveToRegistry(k_company_name, k_product_name, k_bindings_value, k_bindings_version);
}

float game_systems_c::GetSoundVolume() { return settings_.sound_volume; }

int32_t game_systems_c::GetLodQuality() { return settings_.detail_quality; }

float game_systems_c::GetApplicationTime() {
  // Without a hook both clocks read 0 and scores are dropped.
  return application_hook_ ? application_hook_->GetApplicationTime() : 0.0f;
}

float game_systems_c::GetApplicationFrameTime() {
  return application_hook_ ? application_hook_->GetApplicationFrameTime() : 0.0f;
}

void game_systems_c::AddScore(const char* _category, float _score) {
  if (application_hook_) application_hook_->AddScore(_category, _score);
}

void game_systems_c::BeginBlock(const char* _label) {
  // Blocks opened before the constructor has made the profiler, or after DeleteAll, are ignored; a
  // null label becomes an empty one.
  if (profiler_) profiler_->BeginBlock(_label ? _label : "");
}

void game_systems_c::EndBlock() {
  if (profiler_) profiler_->EndBlock();
}
