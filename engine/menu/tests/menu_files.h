// Description files of our own making for the page and manager tests: a saved body scene, one description per
// control kind, a strings file, all in a scratch folder.
#pragma once

#include <string>
#include <vector>

#include "core/ofs_file.h"
#include "menu/local_strings.h"
#include "support.h"
#include "z3k/scene.h"

struct menu_files_t {
  menu_files_t() : dir(test_support::ScratchDir()) {
    {
      scene_c scene("body", nullptr);
      ofs_file_c file(Path("body.scn").c_str());
      scene.Save(file);
      file.Close();
    }
    const std::string body = Path("body.scn");
    const std::string clips = "Disabled start=0 end=1 loop=0\nEnabled start=1 end=2 loop=1\n";
    Write("button.txt", "BodyFile " + body + "\n" + clips + "Action start=2 end=2 loop=0\n");
    Write("check.txt", "BorderFile " + body + "\nCheckFile " + body + "\nSize x=0.05 y=0.05\n");
    Write("gfx.txt", "BodyFile " + body + "\n" + clips + "GoIn start=0 end=0.4 loop=0\nGoOut start=0 end=0.6 loop=0\n");
    Write("bar.txt", "BarFile " + body + "\nBar_Action start=0 end=1 loop=0\n");
    Write("item.txt", "BodyFile " + body + "\n" + clips);
    Write("tab.txt", "BorderFile " + body + "\nButtonControl order " + Path("button.txt") + " x=0 y=0 w=0.1 h=0.03\n");
    // The strings file: UTF-16 little-endian with a byte-order mark.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char16_t c : std::u16string(u"key1 \"First\"\r\nkey2 \"Second\"\r\n")) {
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    test_support::WriteBytes(Path("strings.txt"), bytes);
    texts.Load(Path("strings.txt").c_str());
  }
  std::string Path(const std::string& _name) const { return dir + "/" + _name; }
  std::string Write(const std::string& _name, const std::string& _text) const {
    test_support::WriteText(Path(_name), _text);
    return Path(_name);
  }

  std::string dir;
  local_strings_c texts;
};
