// Where the mixed sound goes, and the seams through which tests make the sound device fail or lose its memory.
#pragma once

#include <string>

#include "win32/windows_types.h"

enum audio_sink_e {
  audio_sink_default,  // SDL2 audio when a device opens, else the null sink with one line on standard error
  audio_sink_sdl,
  audio_sink_wav,  // a 16-bit or 8-bit PCM WAV file in the output format, rewritten as it grows
  audio_sink_null,
};

// Applies to devices made from now on.
void SetAudioSink(audio_sink_e _sink, const std::string& _wav_path = std::string());

// Signals the event of a position notification; SetEvent unless a test sets its own.
using audio_signal_f = void (*)(HANDLE _event);
void SetAudioNotificationSignal(audio_signal_f _signal);

namespace audio_seam {
// The next device creations fail (DSERR_NODRIVER) while set.
void SetDeviceCreationFails(bool _fails);
// Every live secondary buffer is lost: it stops and its memory is cleared until restored and refilled.
void LoseAllBuffers();
// The next _count calls of Restore answer DSERR_BUFFERLOST (a negative count: for ever); 0 ends it.
void SetRestoreFailures(int _count);
// The sink of the newest live device ("sdl", "wav", "null"), or "" when none lives.
std::string ActiveSinkName();
}  // namespace audio_seam
