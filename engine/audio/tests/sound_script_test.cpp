#include "audio/sound_script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/dsound/dsound_sound_system.h"
#include "audio/testing/recording_sound_system.h"
#include "audio/dsound/dsound_streamed_source.h"
#include "audio/waveout/waveout_sound_system.h"
#include "audio_test_local.h"
#include "stream_test_local.h"
#include "core/lua_state.h"

using namespace audio_test;

namespace {

// Runs a chunk under lua_pcall; returns the error text, or "" when it ran.
std::string RunScript(lua_State* _state, const char* _chunk) {
  int status = luaL_loadbuffer(_state, _chunk, std::strlen(_chunk), "mission");
  if (status == 0) status = lua_pcall(_state, 0, 0, 0);
  return status ? LuaPopError(_state) : std::string();
}

sound_source_c* GlobalSource(lua_State* _state, const char* _name) {
  lua_getglobal(_state, _name);
  void* source = LuaGetPointerField(_state, "this");
  lua_pop(_state, 1);
  return static_cast<sound_source_c*>(source);
}

// The audio table over a recording system, in a state of the base and string libraries; the state closes first.
struct recorded_sounds_t {
  recorded_sounds_t() {
    state.OpenLibraries(lua_library_base | lua_library_string);
    RegisterSoundScript(state, &system);
  }
  recording_sound_system_c system;
  lua_state_c state;
};

bytes_t Beep() {
  std::vector<int16_t> samples(44100 * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 40) % 2 ? 8000 : -8000;
  return Wave(2, 44100, 16, Samples16(samples));
}

}  // namespace

TEST(SoundScript, ScriptsLoadPlayAndDeleteSounds) {
  capture_c capture(test_support::ScratchDir());
  memory_loader_c files;
  files.Add("snd\\beep.wav", Beep());
  dsound_sound_system_c system(nullptr, 2, 44100, 16, false, 60, k_system_3d);
  lua_state_c state;
  state.OpenLibraries(lua_library_base | lua_library_string);
  RegisterSoundScript(state, &system);
  EXPECT_EQ(lua_gettop(state), 0);

  ASSERT_EQ(RunScript(state, R"(
    flat = audio.load("snd\\Beep.WAV")
    beep = audio.load("snd\\Beep.WAV", true)
    assert(beep.type == "wav" and beep.channels == 2 and beep.frequency == 44100)
    assert(beep.bits == 16 and beep.total_time == 1.0)
    beep:distance(5) beep:position({0, 0, 1}) beep:cone(1, 2, 1) beep:priority(0.5) beep:pitch(1)
    beep:velocity({0, 0, 0}) beep:rotation({0, 0, 0}) beep:volume(0) beep:looping(false) beep:seek(0)
    audio.cutoff_volume(-20) audio.listener_position({0, 0, 0}) audio.listener_rotation({0, 0, 0})
    audio.idle()
    beep:play()
    assert(beep:playing())
    copy = audio.clone(beep)
    assert(copy.this ~= beep.this and copy.type == "wav" and copy.total_time == 1.0)
    assert(audio.load("snd\\notes.txt") == nil)
  )"),
            "");
  EXPECT_EQ(GlobalSource(state, "flat")->GetFlags(), 0u);
  EXPECT_EQ(GlobalSource(state, "beep")->GetFlags(), k_source_3d);
  capture.Clock().Advance(50);
  const std::vector<int16_t> heard = capture.Samples();
  ASSERT_EQ(heard.size(), 2205u * 2);
  EXPECT_EQ(heard[0], -8000);
  EXPECT_EQ(heard[40], 8000);

  ASSERT_EQ(RunScript(state, R"(
    audio.delete(beep)
    assert(beep.this == nil)
    beep:play() beep:gain(1) beep:stop() beep:idle()
    assert(beep:playing() == false)
    audio.delete(beep)
    assert(audio.clone(beep) == nil)
    local ok, message = pcall(audio.load, "snd\\missing.wav")
    assert(not ok)
    missing = message
  )"),
            "");
  lua_getglobal(state, "missing");
  EXPECT_NE(std::string(lua_tostring(state, -1)).find("file_error_c: path=\"snd\\missing.wav\" cause=2"),
            std::string::npos)
      << lua_tostring(state, -1);
  lua_pop(state, 1);
  EXPECT_EQ(RunScript(state, "assert(audio.load('snd\\\\beep.wav').bits == 16)"), "");
  EXPECT_EQ(RunScript(state, "audio.load('snd\\\\missing.wav')"),
            "[string \"mission\"]:1: file_error_c: path=\"snd\\missing.wav\" cause=2 message=\"File does not exist\"");
}

TEST(SoundScript, WithoutASystemTheFunctionsDoNothing) {
  lua_state_c state;
  state.OpenLibraries(lua_library_base);
  RegisterSoundScript(state, nullptr);
  EXPECT_EQ(RunScript(state, R"(
    assert(audio.load("a.wav") == nil)
    audio.delete({}) audio.idle() audio.cutoff_gain(0.5) audio.listener_velocity({1, 2, 3})
  )"),
            "");
}

// The script may rewrite any field it sees; none of that reaches the sound system with a pointer of another kind.
TEST(SoundScript, AForgedOrStaleSoundIsAScriptError) {
  recording_sound_system_c system, other;
  lua_state_c state;
  state.OpenLibraries(lua_library_base | lua_library_string);
  RegisterSoundScript(state, &system);
  ASSERT_EQ(RunScript(state, R"(
    shot = audio.load("data\\sounds\\shot.wav")
    audio.sound_system = shot.this
    shot.play(shot)
    kept = shot.this
    audio.delete(shot)
  )"),
            "");
  EXPECT_EQ(system.Count("data\\sounds\\shot.wav Play"), 1u);
  const std::string k_refused = "the sound table's \"this\" is no live sound of the audio table";
  const struct {
    const char* what;
    const char* chunk;
  } k_cases[] = {
      {"a deleted sound's pointer put back", "shot.this = kept shot:play()"},
      {"the pointer in a table of the script's own", "audio.delete({this = kept})"},
      {"a clone of a deleted sound", "audio.clone({this = kept})"},
      {"a number for the pointer", "shot.this = 7 shot:gain(1)"},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    const std::string error = RunScript(state, c.chunk);
    EXPECT_NE(error.find(k_refused), std::string::npos) << error;
    EXPECT_EQ(error.rfind("[string \"mission\"]:1: ", 0), 0u) << error;
  }
  // A sound of another system's table is not one of ours.
  ASSERT_EQ(RunScript(state, "mine = audio.load('mine.wav')"), "");
  RegisterSoundScript(state, &other);
  EXPECT_NE(RunScript(state, "audio.delete(mine)").find(k_refused), std::string::npos);
  EXPECT_EQ(RunScript(state, "mine:play() theirs = audio.load('theirs.wav') theirs:play()"), "");
  EXPECT_EQ(system.Count("mine.wav Play"), 1u);
  EXPECT_EQ(other.Count("theirs.wav Play"), 1u);
  EXPECT_EQ(other.calls.size(), 2u);
}

// Every sound is memory outside the script's own budget: a table holds a bounded number, and takes them along when
// it goes.
TEST(SoundScript, ATableHoldsBoundedSoundsAndDeletesThemWhenItGoes) {
  recording_sound_system_c system;
  std::unique_ptr<sound_source_c> own(system.CreateStaticSource("music.wav", 0));  // the game's, not the script's
  const std::string fill =
      "keep = {} for i = 1, " + std::to_string(k_max_script_sounds) + " do keep[i] = audio.load('shot.wav') end";
  {
    lua_state_c state;
    state.OpenLibraries(lua_library_base | lua_library_string);
    RegisterSoundScript(state, &system);
    ASSERT_EQ(RunScript(state, fill.c_str()), "");
    EXPECT_EQ(system.GetSourceCount(), k_max_script_sounds + 1);
    EXPECT_NE(RunScript(state, "audio.load('one.wav')").find("audio.load(): too many sounds"), std::string::npos);
    EXPECT_NE(RunScript(state, "audio.clone(keep[1])").find("audio.clone(): too many sounds"), std::string::npos);
    EXPECT_EQ(RunScript(state, "assert(audio.load('notes.txt') == nil)"), "");
    EXPECT_EQ(system.GetSourceCount(), k_max_script_sounds + 1);
    // A deleted sound makes room.
    ASSERT_EQ(RunScript(state, "audio.delete(keep[1]) keep[1] = audio.clone(keep[2])"), "");
    // A finalizer that runs while the state closes may still call the table.
    ASSERT_EQ(RunScript(state,
                        "late = newproxy(true) getmetatable(late).__gc = function() "
                        "local s = audio.load('late.wav') if s then s:play() end end"),
              "");
  }
  EXPECT_EQ(system.GetSourceCount(), 1u);
  EXPECT_TRUE(system.Lists(own.get()));
  // A table nobody can reach any more is collected with its sounds.
  lua_state_c state;
  state.OpenLibraries(lua_library_base | lua_library_string);
  RegisterSoundScript(state, &system);
  ASSERT_EQ(RunScript(state, fill.c_str()), "");
  ASSERT_EQ(RunScript(state, "audio, keep = nil, nil collectgarbage('collect')"), "");
  EXPECT_EQ(system.GetSourceCount(), 1u);
}

// The cap counts what the script can still reach and what still plays: a sound leaves with its table, or, when it
// plays then, once it has played out. Each case alone stays under the cap, the cases together do not.
TEST(SoundScript, ASoundLeavesWithItsTableOrOnceItHasPlayedOut) {
  recorded_sounds_t sounds;
  recording_sound_system_c& system = sounds.system;
  lua_state_c& state = sounds.state;
  const struct {
    const char* what;
    const char* chunk;
    size_t alive;  // after a full collection
  } k_cases[] = {
      {"tables dropped", "for i = 1, 200 do audio.load('a.wav') end", 0},
      {"clones dropped", "local s = audio.load('b.wav') for i = 1, 199 do audio.clone(s) end", 0},
      {"deleted, then dropped", "for i = 1, 200 do audio.delete(audio.load('c.wav')) end", 0},
      {"a method kept", "play = audio.load('d.wav').play for i = 1, 199 do audio.load('d.wav') end", 1},
      {"playing when dropped",
       "played = {} for i = 1, 200 do local s = audio.load('e.wav') s:play() "
       "played[i] = s.this end",
       201},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunScript(state, c.chunk), "");
    ASSERT_EQ(RunScript(state, "collectgarbage()"), "");
    EXPECT_EQ(system.GetSourceCount(), c.alive);
  }
  EXPECT_EQ(system.Count("e.wav Stop"), 0u) << "a sound still playing is not cut off";
  // Played out, they make room at the next load.
  lua_getglobal(state, "played");
  for (int i = 1; i <= 200; ++i) {
    lua_rawgeti(state, -1, i);
    static_cast<recording_sound_system_c::source_c*>(lua_touserdata(state, -1))->SetPlaying(false);
    lua_pop(state, 1);
  }
  lua_pop(state, 1);
  ASSERT_EQ(RunScript(state, "played = nil kept = audio.load('f.wav')"), "");
  EXPECT_EQ(system.GetSourceCount(), 2u);
  // The handle of a deleted sound leaves alone the sound that came after it, wherever that was made.
  ASSERT_EQ(RunScript(state,
                      "play = nil old = audio.load('g.wav') audio.delete(old) new = audio.load('h.wav') "
                      "old = nil collectgarbage() new:play()"),
            "");
  EXPECT_EQ(system.Count("h.wav Play"), 1u);
  EXPECT_EQ(system.GetSourceCount(), 2u);
}

// Reading an argument may run the script, and the script may delete the sound: nothing is called through it then.
TEST(SoundScript, AnArgumentThatDeletesItsSoundLeavesNothingToCall) {
  recorded_sounds_t sounds;
  recording_sound_system_c& system = sounds.system;
  lua_state_c& state = sounds.state;
  ASSERT_EQ(RunScript(state, "deleting = setmetatable({}, {__index = function() audio.delete(s) return 1 end})"), "");
  for (const char* method : {"position", "velocity", "rotation"}) {
    SCOPED_TRACE(method);
    const size_t calls = system.calls.size();
    EXPECT_EQ(RunScript(state, (std::string("s = audio.load('s.wav') s:") + method + "(deleting)").c_str()), "");
    EXPECT_EQ(system.calls.size(), calls + 1) << "only the load";
    EXPECT_EQ(system.GetSourceCount(), 0u);
  }
}

TEST(SoundScriptInterop, StreamsCarryTheirTypeAndPlayUntilTheyRunOut) {
  const std::string dir = test_support::ScratchDir();
  capture_c capture(dir);
  memory_loader_c files;
  files.Add("m.ogg", OggTone(dir, "m", 44100, 2, 1.0).file);
  files.Add("m.mp3", Layer2Tone(dir, "m", 44100, 2, 0.5).file);
  dsound_sound_system_c system(nullptr, 2, 44100, 16, false, 60, 0);
  lua_state_c state;
  state.OpenLibraries(lua_library_base | lua_library_string);
  RegisterSoundScript(state, &system);
  ASSERT_EQ(RunScript(state, R"(
    music = audio.load("m.ogg", false, true, 2)
    assert(music.type == "ogg" and music.channels == 2 and music.frequency == 44100 and music.bits == 16)
    mp3 = audio.load("M.MP3")
    assert(mp3.type == "mp3")
    copy = audio.clone(music)
    assert(copy.this ~= music.this and copy.type == "ogg" and copy.total_time == music.total_time)
    audio.delete(copy)
    music:play()
  )"),
            "");
  auto* music = dynamic_cast<dsound_streamed_source_c*>(GlobalSource(state, "music"));
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->Ring().Segments(), 32) << "a 2-second ring of a stream with its own worker";
  EXPECT_TRUE(music->Ring().HasWorker());
  int playing_ms = 0;
  for (; playing_ms < 3000; playing_ms += 50) {
    capture.Clock().Advance(50);
    ASSERT_EQ(RunScript(state, "still = music:playing()"), "");
    lua_getglobal(state, "still");
    const bool still = lua_toboolean(state, -1);
    lua_pop(state, 1);
    if (!still) break;
  }
  // The first fill holds the whole second of sound and a second of silence; the end is seen at the first
  // refill, so the stream stops when the ring has gone round once.
  EXPECT_GE(playing_ms, 1000);
  EXPECT_LE(playing_ms, 2000 + 62 + 50);
}

TEST(SoundScriptInterop, AWaveOutCloneIsALuaErrorAndTheStateGoesOn) {
  const std::string dir = test_support::ScratchDir();
  capture_c capture(dir);
  memory_loader_c files;
  files.Add("m.ogg", OggTone(dir, "m", 44100, 2, 0.5).file);
  waveout_sound_system_c system(2, 44100, 16);
  lua_state_c state;
  state.OpenLibraries(lua_library_base | lua_library_string);
  RegisterSoundScript(state, &system);
  ASSERT_EQ(RunScript(state, R"(music = audio.load("m.ogg"))"), "");
  EXPECT_NE(RunScript(state, "copy = audio.clone(music)").find("waveout_ogg_stream_c::Clone() const"),
            std::string::npos);
  EXPECT_EQ(RunScript(state, R"(assert(copy == nil) music:play() audio.delete(music))"), "");
}
