// A scratch folder with an empty saved scene, the recording renderer at 800 x 600 (a character of its font is
// 0.01 wide and a line 16/600 high) and the recording sound system.
#pragma once

#include <string>

#include "core/ofs_file.h"
#include "audio/testing/recording_sound_system.h"
#include "support.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"

struct control_fixture_t {
  control_fixture_t() : dir(test_support::ScratchDir()) {
    scene_c scene("body", nullptr);
    ofs_file_c file(Scene().c_str());
    scene.Save(file);
    file.Close();
    renderer.SetResolution(800, 600, 800, 600);
  }
  // Writes a description file and returns its path.
  std::string Write(const std::string& _name, const std::string& _text) const {
    const std::string path = dir + "/" + _name;
    test_support::WriteText(path, _text);
    return path;
  }
  std::string Scene() const { return dir + "/body.scn"; }
  // The "DrawText" lines of the renderer's log since _from, as "x y text".
  std::vector<std::string> Texts(size_t _from = 0) const {
    std::vector<std::string> out;
    for (size_t i = _from; i < renderer.calls.size(); ++i) {
      const std::string& line = renderer.calls[i];
      if (line.compare(0, 9, "DrawText ") != 0) continue;
      // "DrawText <font> x y w h text colour transparency"
      size_t p = line.find(' ', 9);
      const size_t x = p + 1, y = line.find(' ', x) + 1, w = line.find(' ', y) + 1, h = line.find(' ', w) + 1;
      const size_t text = line.find(' ', h) + 1, colour = line.rfind(' ', line.rfind(' ') - 1);
      out.push_back(line.substr(x, w - 1 - x) + " " + line.substr(text, colour - text));
    }
    return out;
  }

  std::string dir;
  recording_renderer_c renderer;
  recording_sound_system_c sounds;
};

inline const char* k_font_line = "Charset name=Arial height=10 bold=0 italic=0 underline=0 strikeout=0\n";
