// The sound back ends, apart from the renderer: the declarations of their stand-ins and the renderer's do not
// mix.
#include "shell/game_systems.h"

#include "audio/a3d/a3d_sound_system.h"
#include "audio/dsound/dsound_sound_system.h"
#include "audio/sound_system.h"
#include "audio/waveout/waveout_sound_system.h"

sound_system_c* game_systems_c::MakeNamedSoundSystem(HWND _window, const game_settings_c& _settings) {
  const uint32_t frequency = uint32_t(_settings.sound_frequency), bits = uint32_t(_settings.sound_bits);
  switch (_settings.sound_system) {
    case 0:
      return new dsound_sound_system_c(_window, 2, frequency, bits, _settings.software_mixing,
                                       _settings.sound_refresh_frequency, k_system_3d);
    case 1:
      return new a3d_sound_system_c(_window, -1, -1, _settings.sound_refresh_frequency, k_system_3d, false);
    case 2:
      return new waveout_sound_system_c(2, frequency, bits);
    default:
      return nullptr;
  }
}
