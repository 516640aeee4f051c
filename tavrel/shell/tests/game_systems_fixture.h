// The game systems' tests: a scratch store and folder, a headless window on a 640 × 480 desktop, the null audio
// output, and a default binding file of two actions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "crt/file_io.h"
#include "shell/game_systems.h"
#include "shell_fixture.h"
#include "win32/window_api.h"

// The working folder of the process is changed for the length of a test, because the game opens
// actions.accfg by its bare name. Tests write that file themselves, since some of them need it to
// be missing.
class GameSystems : public shell_test_c {
 protected:
  void SetUp() override {
    shell_test_c::SetUp();
    win32_display_seam::SetDesktop({640, 480, 32, 60});
    win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
    win32_window_seam::Reset();
    WNDCLASSEXA type{};
    type.lpfnWndProc = DefWindowProcA;
    type.lpszClassName = "Game";
    RegisterClassExA(&type);
    window_ = CreateWindowExA(0, "Game", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    SetAudioSink(audio_sink_null);
    dir_ = test_support::ScratchDir();
    char here[4096];
    // If the folder cannot be read, "." makes the later change back do nothing.
    old_dir_ = crt_getcwd(here, sizeof here) ? here : ".";
    ASSERT_EQ(crt_chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // The process leaves the scratch folder first and the base is torn down last, the reverse of
    // SetUp.
    crt_chdir(old_dir_.c_str());
    win32_window_seam::Reset();
    win32_window_seam::SetMode(win32_window_seam::mode_e::automatic);
    shell_test_c::TearDown();
  }

  // The settings as stored before the game starts.
  template <typename F>
  static void Settings(F _change) {
    // Loading first keeps the values that _change does not touch. The save also writes version 4,
    // without which the game would ignore the change and use the defaults. Call this before making
    // the game systems, which read the settings at their start.
    game_settings_c settings;
    settings.Load();
    _change(settings);
    settings.Save();
  }

  // Lowest byte first: 0x43FA0000 becomes 00 00 FA 43.
  static void PutLe32(std::vector<uint8_t>& _out, uint32_t _value) {
    for (int i = 0; i < 4; ++i) _out.push_back(uint8_t(_value >> (8 * i)));
  }
  // A tag of four characters, the payload's length without this header, then the payload. _id must
  // have at least four characters. The count chunk takes 4 + 4 + 4 = 12 bytes.
  static std::vector<uint8_t> Chunk(const char* _id, const std::vector<uint8_t>& _payload) {
    std::vector<uint8_t> out(_id, _id + 4);
    PutLe32(out, uint32_t(_payload.size()));
    out.insert(out.end(), _payload.begin(), _payload.end());
    return out;
  }
  // "left" on the keyboard's A and "right" on its S, and the mouse scale as the bits of a float.
  void WriteDefaultBindings(uint32_t _scale_bits = 0x43FA0000u) {
    const std::vector<uint8_t> keyboard = {0x61, 0x2B, 0x1D, 0x6F, 0xA0, 0xD5, 0xCF, 0x11,
                                           0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
    std::vector<uint8_t> scale, count, body;
    PutLe32(scale, _scale_bits);
    // Must equal the number of actions the loop below writes.
    PutLe32(count, 2);
    auto add = [&](const std::vector<uint8_t>& _chunk) { body.insert(body.end(), _chunk.begin(), _chunk.end()); };
    add(Chunk("musS", scale));
    add(Chunk("nuac", count));
    for (const auto& [name, key] : {std::pair<std::string, uint32_t>{"left", 0x1E}, {"right", 0x1F}}) {
      std::vector<uint8_t> text(name.begin(), name.end()), id, zero(4, 0);
      // The name is stored with its closing zero, so "left" has a payload of 5 bytes.
      text.push_back(0);
      PutLe32(id, key);
      add(Chunk("name", text));
      add(Chunk("devg", keyboard));
      add(Chunk("objn", id));
      add(Chunk("conn", {0}));
      add(Chunk("cent", zero));
      add(Chunk("mmxt", zero));
    }
    // The outer chunk comes last because its length covers everything gathered in body.
    test_support::WriteBytes(dir_ + "/actions.accfg", Chunk("acac", body));
  }
  static std::vector<uint8_t> StoredBindings() {
    registry_reader_c reader(HKEY_CURRENT_USER, GameRegistryKey().c_str());
    std::vector<uint8_t> bytes(reader.BinarySize("controllers"));
    reader.ReadBinary("controllers", bytes.data(), uint32_t(bytes.size()));
    return bytes;
  }

  HWND window_ = nullptr;
  std::string dir_, old_dir_;
};
