// The page logic of the menu state: what each page and dialog of the front end does, frame by frame.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "crt/text.h"
#include "input/controllers.h"
#include "menu/any_menu.h"
#include "menu/list_box_control.h"
#include "menu/board_control.h"
#include "menu/menu_manager.h"
#include "menu/menu_ret.h"
#include "menu/text_box_control.h"
#include "menu/text_window_control.h"
#include "shell/option_reader.h"
#include "shell/application.h"
#include "shell/game_systems.h"
#include "shell/state_menu.h"
#include "world/class_id.h"
#include "z3k/mesh.h"
#include "z3k/renderer.h"

namespace {

// Activated tests a control's index against this value, so it has to match the state that the
// menu's buttons report.
constexpr int k_activated = 2;
constexpr size_t k_line_size = 512;
constexpr size_t k_device_shown = 13;

// Finds a control and checks its kind in one step: a null page, a null control or a control of
// another class gives null, so callers test just the result.
template <typename control_t>
control_t* Control(any_menu_c* _page, const char* _name) {
  return _page ? dynamic_cast<control_t*>(_page->FindControl(_name)) : nullptr;
}

}  // namespace

any_menu_c* state_menu_c::Page(const char* _name) const {
  return menu_manager ? menu_manager->GetMenu(_name) : nullptr;
}

// The index means what the control makes of it: callers read a selected row from lists and a
// button state from buttons. A missing page gives -1, which the list callers also take as no row
// selected.
int state_menu_c::ControlIndex(const char* _page, const char* _control) const {
  any_menu_c* page = Page(_page);
  if (!page) return -1;
  menu_ret_c ret;
  page->ControlGetState(_control, ret);
  return ret.index;
}

bool state_menu_c::Activated(const char* _page, const char* _control) const {
  return Page(_page) && ControlIndex(_page, _control) == k_activated;
}

void state_menu_c::SetDialogText(const char* _dialog, const char* _key) {
  auto* text = Control<text_window_control_c>(Page(_dialog), "Text");
  if (text && application) text->SetText(application->GetLocalString(_key));
}

// Null covers both a missing application and a current_index outside the records, so callers need
// no range check of their own. The pointer leads into records and must not be kept over AddPlayer
// or an erase.
player_record_t* state_menu_c::CurrentPlayer() const {
  if (!application) return nullptr;
  player_profiles_c& profiles = application->profiles;
  const int32_t i = profiles.current_index;
  if (i < 0 || size_t(i) >= profiles.records.size()) return nullptr;
  return &profiles.records[size_t(i)];
}

game_settings_c* state_menu_c::Settings() const { return g_game_systems ? &g_game_systems->GetSettings() : nullptr; }

controllers_c* state_menu_c::Controllers() const { return g_game_systems ? g_game_systems->GetControllers() : nullptr; }

void state_menu_c::SaveProfiles() {
  if (application) application->profiles.Save();
}

// Without a player the mission is -1, which ShowMissionDescription takes as nothing to show. A
// stored 0xFFFFFFFF becomes 0x7FFFFFFF instead of turning into -1 in the cast.
void state_menu_c::DescribeSelectedMission() {
  const player_record_t* player = CurrentPlayer();
  // A selection past the signed range is as damaged as any other outside the list.
  ShowMissionDescription(player ? int(std::min<uint32_t>(player->selected_mission, 0x7FFFFFFF)) : -1);
}

// Runs the handler of the current page_code; a handler moves to another page by setting page_code,
// which this switch sees at the next call. The dialog codes (remove player, new player, new game,
// capture, exit) skip HandleMainBar, so the bar of the page behind an open dialog does not act.
void state_menu_c::RunPageLogic() {
  switch (page_code) {
    case k_first_frame:
      if (return_request == "career") {
        // Defeats the same-mission shortcut in ShowMissionDescription, so a valid selected mission
        // gets its text, map and voice again.
        described_mission = -1;
        DescribeSelectedMission();
        menu_manager->Process(time);
        menu_manager->ShowPage("Career", k_page_time);
        FillMissionList();
        page_code = k_career;
        // Used up here, so a later first frame opens the main page unless Start has set it again.
        return_request = "";
      } else {
        menu_manager->Process(time);
        menu_manager->ShowPage("main", k_page_time);
        page_code = k_main;
      }
      break;
    case k_main:
      HandleMainBar("main");
      break;
    case k_players:
      HandleMainBar("Players");
      HandlePlayersPage();
      break;
    case k_remove_player:
      HandleRemovePlayer();
      break;
    case k_new_player:
      HandleNewPlayer();
      break;
    case k_career:
      HandleMainBar("Career");
      HandleCareerPage();
      break;
    case k_new_game:
      HandleNewGame();
      break;
    case k_options:
      HandleMainBar("Options");
      HandleOptionsPage();
      break;
    case k_capture:
      HandleControlCapture();
      break;
    case k_credits:
      HandleMainBar("Credits");
      break;
    case k_exit:
      HandleExit();
      break;
    default:
      break;
  }
}

// Serves the bar that several pages carry; _page tells whose buttons to test. Leaving the Players
// page through Career, Options, Credits or Exit saves the profiles, because HandlePlayersPage
// changes current_index in memory only.
void state_menu_c::HandleMainBar(const char* _page) {
  if (Activated(_page, "Players")) {
    FillPlayerList();
    menu_manager->SwitchPage("Players", k_page_time);
    page_code = k_players;
  }
  if (Activated(_page, "Career")) {
    if (page_code == k_players) SaveProfiles();
    DescribeSelectedMission();
    menu_manager->SwitchPage("Career", k_page_time);
    FillMissionList();
    page_code = k_career;
  }
  if (Activated(_page, "Options")) {
    if (page_code == k_players) SaveProfiles();
    FillControlsList();
    FillOptionsPage();
    // For ControlDisable true means usable, so false turns apply off until HandleOptionsPage sees
    // another resolution chosen.
    if (any_menu_c* options = Page("Options")) options->ControlDisable("apply", false);
    menu_manager->SwitchPage("Options", k_page_time);
    page_code = k_options;
  }
  if (Activated(_page, "Credits")) {
    if (page_code == k_players) SaveProfiles();
    menu_manager->SwitchPage("Credits", k_page_time);
    page_code = k_credits;
  }
  if (Activated(_page, "Exit")) {
    if (page_code == k_players) SaveProfiles();
    // Kept before page_code becomes k_exit, so that No in HandleExit can go back to whichever page
    // asked.
    return_page_code = page_code;
    SetDialogText("Dialog_Yes_No", "ask_exit_game");
    menu_manager->ShowDialog("Dialog_Yes_No", k_page_time);
    page_code = k_exit;
  }
}

void state_menu_c::HandlePlayersPage() {
  const int row = ControlIndex("Players", "player_list");
  // A row of -1 keeps the present player. This runs before the buttons below, so play saves and
  // describes the player selected in this same frame.
  if (row >= 0 && application) application->profiles.current_index = row;
  if (Activated("Players", "play")) {
    SaveProfiles();
    DescribeSelectedMission();
    menu_manager->SwitchPage("Career", k_page_time);
    FillMissionList();
    page_code = k_career;
  }
  if (Activated("Players", "new_player")) {
    return_page_code = page_code;
    SetDialogText("Dialog_New_Player", "ask_new_player");
    menu_manager->ShowDialog("Dialog_New_Player", k_quick_dialog_time);
    page_code = k_new_player;
  }
  if (Activated("Players", "remove")) {
    return_page_code = page_code;
    SetDialogText("Dialog_Yes_No", "ask_remove_player");
    menu_manager->ShowDialog("Dialog_Yes_No", k_page_time);
    page_code = k_remove_player;
  }
}

void state_menu_c::HandleRemovePlayer() {
  if (Activated("Dialog_Yes_no", "No")) {
    menu_manager->ShowDialog(nullptr, k_page_time);
    page_code = return_page_code;
  } else if (Activated("Dialog_Yes_no", "Yes")) {
    player_profiles_c& profiles = application->profiles;
    // The last remaining profile is kept. The index goes back to 0 before FillPlayerList, which
    // selects the row it names: after erasing row 2 of three, an index of 2 would lie past the
    // end.
    if (profiles.records.size() > 1 && CurrentPlayer()) {
      profiles.records.erase(profiles.records.begin() + profiles.current_index);
      profiles.current_index = 0;
      FillPlayerList();
      SaveProfiles();
    }
    menu_manager->ShowDialog(nullptr, k_page_time);
    page_code = return_page_code;
  }
}

void state_menu_c::HandleNewPlayer() {
  if (Activated("Dialog_New_Player", "cancel")) {
    menu_manager->ShowDialog(nullptr, k_page_time);
    page_code = return_page_code;
  } else if (Activated("Dialog_New_Player", "ok")) {
    auto* name = Control<text_box_control_c>(Page("Dialog_New_Player"), "name");
    application->profiles.AddPlayer(name ? name->text.GetData() : u"");
    FillPlayerList();
    SaveProfiles();
    menu_manager->ShowDialog(nullptr, k_page_time);
    page_code = return_page_code;
  }
}

void state_menu_c::FillPlayerList() {
  auto* list = Control<list_box_control_c>(Page("Players"), "player_list");
  if (!list || !application) return;
  // Row -1 stands for the whole list; without this a refill would add to the rows already there.
  list->RemoveRow(-1);
  const player_profiles_c& profiles = application->profiles;
  char16_t line[k_line_size];
  for (size_t i = 0; i < profiles.records.size(); ++i) {
    const player_record_t& record = profiles.records[i];
    // The stored name may lack its terminator.
    const std::u16string name(record.name, std::find(record.name, record.name + player_record_t::k_name_length, 0));
    // Columns are parted by "|" and numbers count from 1: the first record, with last_mission 2
    // and a total of 1500, gives "1|name|03|01500".
    crt_swprintf(line, k_line_size, u"%d|%s|%02d|%05d", int(i + 1), name.c_str(), int(record.last_mission + 1),
                 record.TotalScore());
    list->AddItem(line);
  }
  // Selects the current player's row once the rows exist. HandlePlayersPage copies the selected
  // row back into current_index, so the two must agree.
  menu_ret_c selection;
  selection.index = profiles.current_index;
  list->SetState(&selection);
}

void state_menu_c::HandleCareerPage() {
  any_menu_c* career = Page("Career");
  if (!career) return;
  if (auto* description = Control<text_window_control_c>(career, "Desc")) {
    const bool overflowing = description->IsOverflowing();
    // IsDisabled answers true for a usable control.
    const bool usable = career->ControlIsDisabled("Desc_scroll");
    // ControlDisable also takes true for usable, so overflowing is passed as it is. Acting only on
    // a difference matters: a reset in each frame would put the scroll bar back before the player
    // could move it.
    if (overflowing != usable) {
      career->ControlDisable("Desc_scroll", overflowing);
      menu_ret_c reset;
      career->ControlSetState("Desc_scroll", &reset);
    }
    menu_ret_c scroll;
    career->ControlGetState("Desc_scroll", scroll);
    description->SetScroll(scroll.value);
  }

  // With no row selected the list is made to follow described_mission; otherwise the selected row
  // decides what is described.
  const int row = ControlIndex("Career", "miss_list");
  if (row == -1)
    career->ControlSetState("miss_list", described_mission);
  else
    ShowMissionDescription(row);

  if (Activated("Career", "newgame")) {
    SetDialogText("Dialog_Yes_No", "ask_new_game");
    menu_manager->ShowDialog("Dialog_Yes_No", k_page_time);
    page_code = k_new_game;
  }
  if (Activated("Career", "Start")) {
    player_record_t* player = CurrentPlayer();
    // What starts is the mission described, not the list row. It is checked again here because a
    // damaged profile can leave described_mission outside the list.
    if (!application || !player || described_mission < 0 || size_t(described_mission) >= application->missions.size())
      return;
    // Makes the first frame of RunPageLogic open the Career page instead of the main one.
    return_request = "career";
    player->selected_mission = uint32_t(described_mission);
    mission_script = application->missions[size_t(described_mission)]->script;
    application->SwitchState(MakeClassId("level"), mission_script.GetData());
  }
}

// Goes back to k_career directly instead of through return_page_code, since this dialog is opened
// from the Career page alone.
void state_menu_c::HandleNewGame() {
  if (Activated("Dialog_Yes_no", "No")) {
    menu_manager->ShowDialog(nullptr, k_page_time);
    page_code = k_career;
  } else if (Activated("Dialog_Yes_no", "Yes")) {
    ShowMissionDescription(0);
    menu_manager->ShowDialog(nullptr, k_page_time);
    page_code = k_career;
  }
}

void state_menu_c::ShowMissionDescription(int _mission) {
  // HandleCareerPage calls this each frame while a row is selected; without the early return the
  // text would be set and the voice started anew every time.
  if (_mission == described_mission) return;
  described_mission = _mission;
  any_menu_c* career = Page("Career");
  auto* description = Control<text_window_control_c>(career, "Desc");
  if (!application || _mission < 0 || size_t(_mission) >= application->missions.size()) {
    // A damaged profile: nothing to show.
    if (description) description->SetText(nullptr);
    return;
  }
  const mission_info_t& mission = *application->missions[size_t(_mission)];
  char key[32];
  // Keys count from 1: index 0 asks for "mission_01_desc".
  std::snprintf(key, sizeof key, "mission_%02d_desc", _mission + 1);
  if (description) description->SetText(application->GetLocalString(key));
  if (auto* map = Control<board_control_c>(career, "Map")) map->SetBody(mission.map.GetData());
  if (!mission.voice.IsEmpty() && voice_player) voice_player->PlayVoice(mission.voice.GetData());
}

void state_menu_c::FillMissionList() {
  any_menu_c* career = Page("Career");
  auto* list = Control<list_box_control_c>(career, "miss_list");
  if (!career || !application) return;
  if (list) list->RemoveRow(-1);
  const player_record_t* player = CurrentPlayer();
  // last_mission is an index, so 1 is added to make a count: 2 opens three rows, or fewer if the
  // mission list is shorter. No player gives 0, and that is why player can be read below without a
  // test wherever i < n.
  const uint64_t reached = player ? uint64_t(player->last_mission) + 1 : 0;
  const size_t n = size_t(std::min<uint64_t>(reached, application->missions.size()));
  char key[32];
  for (size_t i = 0; i < n && list; ++i) {
    std::snprintf(key, sizeof key, "mission_%02d", int(i + 1));
    list->AddItem(application->GetLocalString(key));
  }
  // Every score box is written, those past n with an empty string, so that scores of a player
  // shown earlier do not stay behind.
  for (size_t i = 0; i < size_t(player_record_t::k_missions); ++i) {
    char name[8], score[16] = "";
    std::snprintf(name, sizeof name, "ms%02d", int(i + 1));
    if (i < n) std::snprintf(score, sizeof score, "%05d", int32_t(player->scores[i]));
    career->ControlSetState(name, string_c(score));
  }
}

void state_menu_c::HandleOptionsPage() {
  any_menu_c* options = Page("Options");
  game_settings_c* settings = Settings();
  if (!options || !settings) return;

  const int row = ControlIndex("Options", "controls");
  // Picking an action starts its capture. escape_pressed is cleared first, as HandleControlCapture
  // would take an older press for a cancel. The return leaves the other options unread in this
  // frame.
  if (row != -1) {
    SetDialogText("Dialog", "ask_input_controls");
    escape_pressed = false;
    if (controllers_c* controllers = Controllers()) controllers->ResetActions(row);
    menu_manager->ShowDialog("Dialog", k_quick_dialog_time);
    page_code = k_capture;
    return;
  }

  // Choosing another entry only makes apply usable; the display settings stay as they are until it
  // is pressed. FillOptionsPage sets selected_resolution to the entry it shows, so opening the
  // page does not count as a choice.
  const int resolution = ControlIndex("Options", "Resolution");
  if (resolution != selected_resolution) {
    selected_resolution = resolution;
    options->ControlDisable("apply", true);
  }

  option_reader_t reader(options);
  reader.Flag("Glow", settings->glow);
  reader.Flag("Blur", settings->blur);
  // The level is set at once, without apply: a setting of 0.5 reaches the renderer as 0.5 × 1.5 +
  // 0.5 = 1.25.
  if (reader.Number("Gamma", settings->gamma))
    if (renderer_c* renderer = Renderer()) renderer->SetGammaLevel(game_systems_c::GammaLevel(settings->gamma), true);
  options->ControlGetState("graphic_details", reader.ret);
  if (reader.ret.index != settings->detail_quality) {
    settings->detail_quality = reader.ret.index;
    SetDetailLevel(reader.ret.index);
    reader.changed = true;
  }
  reader.Number("music_volume", settings->music_volume);
  reader.Number("sound_volume", settings->sound_volume);
  reader.Number("mouse_speed", settings->mouse_sensitivity);
  reader.Flag("InvertY", settings->invert_y_axis);

  if (Activated("Options", "apply")) {
    // The chosen index counts in this list, so its order has to be the one FillOptionsPage showed.
    // The range test catches a list that has become shorter since.
    const std::vector<d3d_display_config_c> modes = ListDisplayModes();
    if (selected_resolution >= 0 && size_t(selected_resolution) < modes.size()) {
      const d3d_display_config_c& mode = modes[size_t(selected_resolution)];
      settings->display_config.width = mode.width;
      settings->display_config.height = mode.height;
      settings->display_config.color_bits = mode.color_bits;
      // Only a request, so the renderer is not rebuilt in the middle of the page logic. This path
      // saves by itself because its return passes over the save below.
      g_game_systems->SetDisplayResetRequest(true);
      settings->Save();
      return;
    }
    std::printf("[menu] Resolution %d is not among the %zu display modes; nothing applied\n", selected_resolution,
                modes.size());
  }
  if (reader.changed) settings->Save();

  if (Activated("Options", "Back")) {
    menu_manager->ShowPage("Main", k_page_time);
    page_code = k_main;
  }
}

void state_menu_c::FillOptionsPage() {
  game_settings_c* settings = Settings();
  any_menu_c* options = Page("Options");
  if (!settings || !options) return;
  // Must come before the controls are set, so that they show the stored values.
  settings->Load();
  options->ControlSetState("music_volume", settings->music_volume);
  options->ControlSetState("sound_volume", settings->sound_volume);
  options->ControlSetState("mouse_speed", settings->mouse_sensitivity);
  options->ControlSetState("gamma", settings->gamma);
  options->ControlSetState("graphic_details", int(settings->detail_quality));
  options->ControlSetState("InvertY", int(settings->invert_y_axis));
  options->ControlSetState("blur", int(settings->blur));
  options->ControlSetState("glow", int(settings->glow));

  any_menu_control_c* resolution = options->FindControl("resolution");
  if (resolution) resolution->RemoveItem(nullptr);
  const std::vector<d3d_display_config_c> modes = ListDisplayModes();
  char16_t text[64];
  // Entry 0 is selected when no mode has the current size. Colour depth takes no part in the
  // match.
  int selected = 0;
  for (size_t i = 0; i < modes.size(); ++i) {
    crt_swprintf(text, 64, u"%dx%dx%dbpp ", int(modes[i].width), int(modes[i].height), int(modes[i].color_bits));
    if (resolution) resolution->AddItem(text);
    // Sizes are unique in the list: at most one matches.
    if (modes[i].width == settings->display_config.width && modes[i].height == settings->display_config.height)
      selected = int(i);
  }
  // Has to agree with the control, or the next HandleOptionsPage would see a new choice and enable
  // apply.
  selected_resolution = selected;
  options->ControlSetState("Resolution", selected);
}

std::u16string state_menu_c::ControlsLine(const char16_t* _action_text, const char* _device, const char* _object) {
  std::string device = _device ? _device : "";
  // A name of 20 characters is cut to its first 13 plus two dots; one of exactly 13 stays whole.
  if (device.size() > k_device_shown) device = device.substr(0, k_device_shown) + "..";
  char16_t line[k_line_size];
  // Here %s takes the UTF-16 text and %S the narrow strings; swapping them would misread the
  // arguments.
  crt_swprintf(line, k_line_size, u"%s|%S|%S", _action_text ? _action_text : u"", device.c_str(),
               _object ? _object : "");
  return line;
}

void state_menu_c::FillControlsList() {
  any_menu_c* options = Page("Options");
  auto* list = Control<list_box_control_c>(options, "Controls");
  if (!options) return;
  if (list) list->RemoveRow(-1);
  controllers_c* controllers = Controllers();
  for (int i = 0; controllers && list && i < controllers->GetActionCount(); ++i) {
    const input_action_t& action = controllers->GetAction(i);
    char key[256];
    std::snprintf(key, sizeof key, "action_%s", action.name.GetData());
    const char16_t* text = application ? application->GetLocalString(key) : u"";
    // An action without a device still gets a row, with empty device and object columns, so row
    // numbers keep matching the action indexes that HandleOptionsPage gives to ResetActions.
    const bool bound = action.device != nullptr;
    list->AddItem(
        ControlsLine(text, bound ? action.device->name.GetData() : "", bound ? action.object_name.GetData() : "")
            .c_str());
  }
  // A row left selected would make HandleOptionsPage open the capture dialog again at once.
  options->ControlSetState("controls", -1);
}

// Polled frame by frame: page_code stays at k_capture until DetectInput reports an input or
// escape_pressed is set. A detected input refills the list and stores the bindings; escape stores
// nothing. Both then close the dialog and return to the Options page.
void state_menu_c::HandleControlCapture() {
  press_x = press_y = -1.0f;
  if (!escape_pressed) {
    controllers_c* controllers = Controllers();
    if (!controllers || !controllers->DetectInput()) return;
    FillControlsList();
    controllers->SaveToRegistry(k_company_name, k_product_name, "controllers", game_systems_c::k_bindings_version);
  } else {
    escape_pressed = false;
    // This path does not refill the list, so it has to clear the selection itself.
    if (any_menu_c* options = Page("Options")) options->ControlSetState("controls", -1);
  }
  menu_manager->ShowDialog(nullptr, k_quick_dialog_time);
  page_code = k_options;
}

void state_menu_c::HandleExit() {
  if (Activated("Dialog_Yes_no", "No")) {
    menu_manager->ShowDialog(nullptr, k_page_time);
    page_code = return_page_code;
  } else if (Activated("Dialog_Yes_no", "Yes")) {
    // Records the moment of the answer. page_code stays at k_exit, so no other page's logic starts
    // while the menu is taken away.
    quit_time = time;
    menu_manager->ShowDialog(nullptr, k_page_time);
    menu_manager->ShowPage(nullptr, k_page_time);
  }
}
