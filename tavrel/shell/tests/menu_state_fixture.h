// The menu state's tests: the application over the recording devices, a small menu set held in memory (every page
// and control the front end names), three missions (the third without a voice) and the texts of the pages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application_fixture.h"
#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ofs_file.h"
#include "dinput/fake_dinput.h"
#include "menu/any_menu.h"
#include "menu/list_box_control.h"
#include "menu/menu_manager.h"
#include "shell/state_menu.h"
#include "shell/testing/test_level.h"
#include "z3k/scene.h"

// Files by name, '\' and '/' alike and letter case ignored; anything else comes from the loader it replaced.
class memory_files_c : public file_loader_c {
 public:
  // The fallback is not owned and must outlive this loader, since each name not found here is
  // passed on to it.
  explicit memory_files_c(file_loader_c* _fallback) : fallback_(_fallback) {}
  // Adding a path again replaces its bytes, also when only case or slashes differ.
  void Add(const std::string& _path, const std::string& _bytes) { files_[Key(_path.c_str())] = _bytes; }
  uint32_t GetSize(const char* _path) override {
    auto found = files_.find(Key(_path));
    return found == files_.end() ? fallback_->GetSize(_path) : uint32_t(found->second.size());
  }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    auto found = files_.find(Key(_path));
    if (found == files_.end()) return fallback_->Load(_path, _buffer, _buffer_size);
    // A buffer smaller than the file gets the first part of it. The return value is the number of
    // bytes copied, and no terminator is added.
    const uint32_t n = std::min(_buffer_size, uint32_t(found->second.size()));
    std::copy_n(found->second.data(), n, static_cast<char*>(_buffer));
    return n;
  }

 private:
  // Both adding and looking up go through this, which makes "Data\Menu\A.txt" and
  // "data/menu/a.txt" one file. The cast to unsigned char is needed because tolower is undefined
  // for negative values.
  static std::string Key(const char* _path) {
    std::string key(_path);
    for (char& c : key) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return key;
  }
  file_loader_c* fallback_;
  std::map<std::string, std::string> files_;
};

// SetUp prepares files, settings and devices, then the application and its two states, but builds
// no pages: they exist only after Enter. From then on a test alternates between changing what a
// page reports, through Press or Report, and running Frame, where the menu reacts. Page, Press,
// Report and Rows need an entered menu.
class menu_state_test_c : public application_test_c {
 protected:
  static constexpr const char* k_voice_1 = "data/voices/v01.ogg";
  static constexpr const char* k_voice_2 = "data/voices/v02.ogg";

  void SetUp() override {
    application_test_c::SetUp();
    // Written after the base SetUp, which provides the directory, and before the application is
    // made, so that the application finds its three missions.
    test_support::WriteText(
        dir_ + "/data/menu/missions.txt",
        std::string("add_mission script=\"m01.lua\" map=\"data/menu/map.scn\" voice=\"") + "data/voices/v01.ogg\"\n" +
            "add_mission script=\"m02.lua\" map=\"data/menu/map.scn\" voice=\"data/voices/v02.ogg\"\n"
            "add_mission script=\"m03.lua\" map=\"data/menu/map.scn\"\n");
    WriteTexts();
    // The current loader is read before the new object's constructor runs, so the fallback is the
    // loader that was in place until now and never the new one itself.
    files_ = std::make_unique<memory_files_c>(file_loader_c::GetCurrent());
    AddMenuSet();
    Settings([](game_settings_c& _settings) { _settings.sound_volume = 0.5f; });
    input_ = std::make_unique<dinput_fake::fake_input_c>();
    // The pointer refers to a device owned by the fake input and is valid only as long as that
    // lives.
    keyboard_ = &input_->AddKeyboard();
    input_->AddMouse();
    application_ = MakeApplication(false);
    // Fonts measure on the screen's size.
    g_made.renderer->SetResolution(800, 600, 800, 600);
    level_ = std::make_unique<test_level_c>(k_level);
    menu_ = std::make_unique<state_menu_c>(k_menu);
    // A fixed list instead of the machine's own modes makes indices such as 2 for 1024 × 768 hold
    // everywhere.
    state_menu_seam::SetModeLister([] {
      std::vector<d3d_display_config_c> modes(3);
      modes[0].Set(640, 480, 32, 60);
      modes[1].Set(800, 600, 32, 60);
      modes[2].Set(1024, 768, 32, 60);
      return modes;
    });
  }
  // Taken down in the reverse of the order in SetUp: the states go before the application, the
  // application before the devices and files it was made over. The mode lister is global and has
  // to be cleared, or the next test would inherit it.
  void TearDown() override {
    menu_.reset();
    level_.reset();
    application_.reset();
    input_.reset();
    files_.reset();
    state_menu_seam::SetModeLister(nullptr);
    application_test_c::TearDown();
  }

  // The texts every page asks for, and one of each key family.
  void WriteTexts() {
    std::string texts = "player \"Pilot\"\r\n";
    for (const char* key : {"ask_exit_game", "ask_new_player", "ask_remove_player", "ask_new_game",
                            "ask_input_controls", "action_left", "action_right"})
      texts += std::string(key) + " \"" + key + " text\"\r\n";
    // The keys are built with a fixed leading zero, which works for numbers up to 9.
    for (int i = 1; i <= 3; ++i) {
      texts += "mission_0" + std::to_string(i) + " \"Mission " + std::to_string(i) + "\"\r\n";
      texts += "mission_0" + std::to_string(i) + "_desc \"About mission " + std::to_string(i) + "\"\r\n";
    }
    // The file is UTF-16, little endian: the mark FF FE comes first, then each character as its
    // byte and a zero, so "A" becomes 41 00. This holds only for ASCII texts.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char c : texts) bytes.insert(bytes.end(), {uint8_t(c), 0});
    test_support::WriteBytes(dir_ + "/data/common/game_strings.txt", bytes);
  }

  // Gives the bytes of an empty scene whose time range ends at _end. The scene is saved to a real
  // file and read back, as saving goes through an output file.
  static std::string SceneBytes(const std::string& _path, float _end) {
    {
      // The block closes the file and destroys the scene before the bytes are read, so nothing is
      // left unwritten.
      scene_c scene("s", nullptr);
      scene.SetTimeRange(0.0f, 0.0f, _end, true);
      ofs_file_c file(_path.c_str());
      scene.Save(file);
      file.Close();
    }
    const std::vector<uint8_t> bytes = test_support::ReadBytes(_path);
    return std::string(bytes.begin(), bytes.end());
  }

  // Each page is written as a text of control lines, and its name is added to the list of menus
  // that is stored at the very end. One empty scene serves as the body, border, mark and arrow of
  // the controls, because the tests look at state and not at pictures.
  void AddMenuSet() {
    const std::string body = SceneBytes(dir_ + "/body.scn", 1.0f);
    for (const char* name : {"data/menu/body.scn", "data/menu/map.scn"}) files_->Add(name, body);
    for (int i = 1; i <= 3; ++i)
      files_->Add("Data/menu/gfx/loading" + std::to_string(i) + ".z3k", SceneBytes(dir_ + "/loading.scn", 4.0f));
    const std::string b = "data/menu/body.scn";
    const std::string font = "Charset name=Liberation Sans height=0.03 bold=0 italic=0 underline=0 strikeout=0\n";
    const std::string arrows = "ArrowUpFile " + b + "\nArrowDownFile " + b + "\nArrowLeftFile " + b +
                               "\nArrowRightFile " + b + "\nBarFile " + b + "\nSpeed 0.25\n";
    files_->Add("data/menu/button.txt", "BodyFile " + b + "\nEnabled start=0 end=1 loop=1\n");
    files_->Add("data/menu/board.txt", "BodyFile " + b + "\nEnabled start=0 end=1 loop=1\n");
    files_->Add("data/menu/slider.txt", arrows);
    // Four columns match the four parts of a player's row: position, name, mission and score.
    files_->Add("data/menu/list.txt", font + "BorderFile " + b + "\nMarkFile " + b +
                                          "\nSliderFile data/menu/slider.txt\nRowShift 0.04\nColumnsNo "
                                          "4\nSetColumnSpace 1 0.05\nSetColumnSpace 2 0.15\nSetColumnSpace 3 0.2\n");
    files_->Add("data/menu/text.txt", font);
    // The box takes 31 characters, the same length the tests allow for a player's name.
    files_->Add("data/menu/box.txt",
                font + "BodyFile " + b +
                    "\nInputMode AllowNumbers=1 AllowLetters=1 AllowOther=0 AllowSpace=1\nInputLenght 31\n");
    files_->Add("data/menu/combo.txt", font + "MainBorderFile " + b + "\nSelectBorderFile " + b + "\nMarkFile " + b +
                                           "\nButtonDownFile " + b + "\nSliderFile data/menu/slider.txt\nMaxItems 4\n");

    // The row counter is shared by the helpers below: each control line takes the next row, and
    // whoever starts a page must set it back to 0.
    int row = 0;
    auto at = [&row](const char* _kind, const std::string& _name, const char* _file) {
      // Rows are 0.05 apart and controls 0.04 high, so they do not overlap: row 0 lies at 0.02,
      // row 1 at 0.07. Long pages run past 1.0, which does no harm as presses do not go by
      // position.
      const float y = 0.02f + 0.05f * float(row++);
      return std::string(_kind) + " " + _name + " data/menu/" + _file + " x=0.3 y=" + std::to_string(y) +
             " w=0.3 h=0.04\n";
    };
    // The five buttons shared by the main pages. Being the start of a page, it also sets the row
    // back.
    auto bar = [&] {
      row = 0;
      std::string text;
      for (const char* name : {"Players", "Career", "Options", "Credits", "Exit"})
        text += at("ButtonControl", name, "button.txt");
      return text;
    };
    std::string set;
    // Does two things that belong together: it stores the page's file and adds the line that makes
    // the manager load it.
    auto page = [&](const char* _name, const std::string& _lines) {
      files_->Add(std::string("data/menu/") + _name + ".txt", _lines);
      set += std::string("AddMenu ") + _name + " data/menu/" + _name + ".txt\n";
    };
    page("main", bar());
    page("Players", bar() + at("ListBoxControl", "player_list", "list.txt") +
                        at("ButtonControl", "play", "button.txt") + at("ButtonControl", "new_player", "button.txt") +
                        at("ButtonControl", "remove", "button.txt"));
    std::string career = bar() + at("TextWindowControl", "Desc", "text.txt") +
                         at("SliderControl", "Desc_scroll", "slider.txt") +
                         at("ListBoxControl", "miss_list", "list.txt") + "BoardControl Map data/menu/board.txt\n" +
                         at("ButtonControl", "newgame", "button.txt") + at("ButtonControl", "Start", "button.txt");
    // The names run from ms01 to ms16, with a zero in front below 10.
    for (int i = 1; i <= 16; ++i)
      career += at("TextBoxControl", "ms" + std::string(i < 10 ? "0" : "") + std::to_string(i), "box.txt");
    page("Career", career);
    std::string options = bar() + at("ListBoxControl", "Controls", "list.txt") +
                          at("ComboBoxControl", "Resolution", "combo.txt") +
                          at("ButtonControl", "apply", "button.txt") + at("ButtonControl", "Back", "button.txt") +
                          at("ComboBoxControl", "graphic_details", "combo.txt");
    for (const char* name : {"Glow", "Blur", "InvertY"}) options += at("ComboBoxControl", name, "combo.txt");
    for (const char* name : {"Gamma", "music_volume", "sound_volume", "mouse_speed"})
      options += at("SliderHorizontalControl", name, "slider.txt");
    // The order of the lines gives the indices: "off" is 0 and "on" is 1. Resolution gets no items
    // here, since its list comes from the display modes.
    for (const char* name : {"Glow", "Blur", "InvertY"})
      options += std::string("AddItem ") + name + " off\nAddItem " + name + " on\n";
    // Low, medium and high become the indices 0, 1 and 2.
    options += "AddItem graphic_details low\nAddItem graphic_details medium\nAddItem graphic_details high\n";
    page("Options", options);
    page("Credits", bar());
    // The dialogs have no button bar to set the row back, so it is done by hand before each.
    row = 0;
    page("Dialog_Yes_no", at("TextWindowControl", "Text", "text.txt") + at("ButtonControl", "Yes", "button.txt") +
                              at("ButtonControl", "No", "button.txt"));
    row = 0;
    page("Dialog_New_Player", at("TextWindowControl", "Text", "text.txt") + at("TextBoxControl", "name", "box.txt") +
                                  at("ButtonControl", "ok", "button.txt") +
                                  at("ButtonControl", "cancel", "button.txt"));
    row = 0;
    page("Dialog", at("TextWindowControl", "Text", "text.txt"));
    // Must stay last: the text is complete only after the final page was added.
    files_->Add("data/menu/all_menus.txt", set);
  }

  // Builds the pages anew, so pointers to pages or controls from an earlier Enter must not be used
  // afterwards.
  void Enter() { application_->SwitchState(k_menu, ""); }
  // One frame of the menu state at _time, with the input the test put into the application.
  void Frame(float _time) {
    // The application gets the same time that the menu is ticked with. Only the menu runs, not the
    // application's own Tick, and the input is cleared last so that a key is seen by exactly one
    // frame.
    application_->time = _time;
    menu_->Tick(_time);
    application_->input.ClearFrame();
  }
  // There is no manager while another state is active, so this must be called only with the menu
  // entered.
  any_menu_c* Page(const char* _name) { return menu_->menu_manager->GetMenu(_name); }
  // The control reports an activation on the next frame, as a button does for one frame after a click.
  void Press(const char* _page, const char* _control) {
    for (auto& snapshot : Page(_page)->snapshots)
      if (snapshot.first == _control) {
        snapshot.second.index = 2;
        return;
      }
    // FAIL returns from this helper alone. The calling test is marked as failed but goes on.
    FAIL() << _control << " not on " << _page;
  }
  // Sets a control's reported state for the next frame.
  template <typename F>
  void Report(const char* _page, const char* _control, F _change) {
    // The change is made to the page's report and not to the control.
    for (auto& snapshot : Page(_page)->snapshots)
      if (snapshot.first == _control) {
        _change(snapshot.second);
        return;
      }
    FAIL() << _control << " not on " << _page;
  }
  // A control that is missing or is not a list gives no rows, which a comparison with expected
  // rows then shows as a failure.
  std::vector<std::u16string> Rows(const char* _page, const char* _list) {
    auto* list = dynamic_cast<list_box_control_c*>(Page(_page)->FindControl(_list));
    std::vector<std::u16string> rows;
    if (list)
      for (const wstring_c& row : list->rows) rows.emplace_back(row.GetData());
    return rows;
  }

  std::unique_ptr<memory_files_c> files_;
  std::unique_ptr<dinput_fake::fake_input_c> input_;
  dinput_fake::device_c* keyboard_ = nullptr;
  std::unique_ptr<application_c> application_;
  std::unique_ptr<test_level_c> level_;
  std::unique_ptr<state_menu_c> menu_;
};
