// The menus over a running level: opening and closing them, the mouse, the main, options and exit pages, the
// dialog that rebinds one action, and drawing them over the darkened frame.
#include <cstdio>
#include <string>
#include <utility>

#include "audio/sound_system.h"
#include "crt/text.h"
#include "game/state_game_impl.h"
#include "input/controller_device.h"
#include "input/controllers.h"
#include "menu/any_menu.h"
#include "menu/list_box_control.h"
#include "menu/menu_manager.h"
#include "menu/menu_ret.h"
#include "shell/option_reader.h"
#include "shell/application.h"
#include "shell/game_settings.h"
#include "shell/game_systems.h"
#include "world/class_id.h"
#include "z3k/renderer.h"

namespace {

// ControlGetState reports this index for an activated control, and Activated compares against it.
constexpr int k_activated = 2;
constexpr int k_move_cursor = 3;
// Half the side of the square around the press point within which a release still counts as a
// click, in the units of mouse_x and mouse_y.
constexpr float k_click_distance = 0.04f;
constexpr float k_page_time = 0.5f;
constexpr float k_dialog_time = 0.01f;
constexpr size_t k_device_shown = 9;
constexpr size_t k_line_size = 512;
// Values of ingame_page, which picks the handler that runs in ProcessIngameMenus. The dialog's
// value is set and left only by the page code, while the other three also follow the name of the
// menu shown.
constexpr int32_t k_main_page = 0, k_options_page = 1, k_controls_dialog = 2, k_exit_page = 3;

// The loop is bounded by the queue size as well as by the reported count, so a count above
// k_queue_size cannot carry the index past the queue.
bool Escape(const app_input_t& _input) {
  for (int32_t i = 0; i < _input.key_count && i < app_input_t::k_queue_size; ++i)
    if (_input.keys[i].virtual_key == VK_ESCAPE) return true;
  return false;
}

// The options page shows the settings as they are, so that reading it back changes only what the player changed.
void ShowSettings(any_menu_c* _options, const game_settings_c& _settings) {
  if (!_options) return;
  // Each name is looked up before it is set, so a menu set that lacks one of these controls is
  // skipped quietly. The names must match those that ProcessOptionsPage reads back.
  const std::pair<const char*, bool> ticks[] = {{"WeapCam", _settings.secondary_camera},
                                                {"Glow", _settings.glow},
                                                {"Blur", _settings.blur},
                                                {"InvXAxis", _settings.invert_x_axis},
                                                {"InvYAxis", _settings.invert_y_axis}};
  for (const auto& [name, tick] : ticks)
    if (_options->FindControl(name)) _options->ControlSetState(name, tick);
  const std::pair<const char*, float> numbers[] = {{"Gamma", _settings.gamma},
                                                   {"MusVol", _settings.music_volume},
                                                   {"SouVol", _settings.sound_volume},
                                                   {"MouSen", _settings.mouse_sensitivity}};
  for (const auto& [name, number] : numbers)
    if (_options->FindControl(name)) _options->ControlSetState(name, number);
}

}  // namespace

// The line of one action in the controls list; long device names are cut so that the columns stay apart.
std::u16string IngameControlsLine(const char16_t* _action_text, const char* _device, const char* _binding) {
  // A name of nine characters or fewer stays whole; an eleven-character "Joystick 12" becomes
  // "Joystick 1..". Null arguments turn into empty text, so the line has its two bars even for an
  // action bound to nothing.
  std::string device = _device ? _device : "";
  if (device.size() > k_device_shown) device = device.substr(0, k_device_shown) + "..";
  char16_t line[k_line_size];
  crt_swprintf(line, k_line_size, u"%s|%S|%S", _action_text ? _action_text : u"", device.c_str(),
               _binding ? _binding : "");
  return line;
}

// Opening and closing both go through SetPaused, so the level's clock, objects, speech and music
// stop and resume with the menus. Without a menu set the call does nothing, and the level is not
// paused either.
void state_game_impl_c::ShowIngameMenu(bool _open) {
  if (!ingame_menus) return;
  if (_open) {
    SetPaused(true);
    // Without a sound system there is no listener to park.
    if (sound_system_c* sound = systems ? systems->GetSoundSystem() : nullptr)
      sound->SetListenerPosition(vector3_c(-100000.0f, 0.0f, -100000.0f));
    menus_open = true;
    // The controls must hold the current settings before the options page is processed, because
    // ProcessOptionsPage copies them back into the settings; stale controls would overwrite the
    // player's values.
    if (systems) ShowSettings(ingame_menus->GetMenu("Ingame_Options"), systems->GetSettings());
    if (application) {
      application->SetCursor(k_move_cursor);
      ingame_menus->Process(application->GetApplicationTime());
    }
    ingame_menus->ActivateMenu("Ingame_Main");
    ingame_page = k_main_page;
  } else {
    SetPaused(false);
    menus_open = false;
    if (application) application->SetCursor(0);
    ingame_menus->ActivateMenu(nullptr);
  }
}

// Tells whether a control of a named page is in the activated state. A missing menu set or page
// counts as not activated, so callers need no checks of their own.
bool state_game_impl_c::Activated(const char* _page, const char* _control) const {
  any_menu_c* page = ingame_menus ? ingame_menus->GetMenu(_page) : nullptr;
  if (!page) return false;
  menu_ret_c ret;
  page->ControlGetState(_control, ret);
  return ret.index == k_activated;
}

// Turns this frame's input into menu events. A click is put together here from a press and a later
// release, so press_x and press_y must survive between frames.
void state_game_impl_c::MenuMouseInput() {
  if (!application) return;
  const app_input_t& input = application->input;
  // Escape is latched rather than acted on; ProcessControlsDialog consumes it, and
  // ProcessOptionsPage clears it before the dialog opens.
  if (Escape(input)) escape_pressed = true;
  if (!input.mouse_event) return;
  const float x = input.mouse_x, y = input.mouse_y;
  // The move is sent before the button events, so the menus know the pointer's new place when the
  // press or release arrives.
  if (input.mouse_moved) ingame_menus->MouseMove(x, y, 0, 0);
  if (!input.button_changed) return;
  if (input.left_down) {
    press_x = x;
    press_y = y;
    ingame_menus->MouseDown();
    return;
  }
  ingame_menus->MouseUp();
  // With a press at x = 0.50, a release counts from just above 0.46 to just below 0.54, and the
  // same holds for y. A drag beyond that gives MouseUp without a click.
  if (press_x - k_click_distance < x && x < press_x + k_click_distance && press_y - k_click_distance < y &&
      y < press_y + k_click_distance)
    ingame_menus->MouseClick();
}

// Returns false when a page asked to leave the level. In that case the menus are not touched again
// in this call, since leaving may already have taken them down. Closed or absent menus return
// true.
bool state_game_impl_c::ProcessIngameMenus(float _time) {
  if (!ingame_menus || !menus_open) return true;
  MenuMouseInput();
  // The menu set may lead to the options and exit pages itself: the page code follows the page shown.
  if (ingame_page != k_controls_dialog && ingame_menus->current) {
    // While the rebinding dialog is up this is skipped, because the menu underneath would
    // otherwise pull the page code back and the dialog would stop being handled. A menu with
    // another name leaves the page code as it was.
    const string_c& name = ingame_menus->current->name;
    if (name == string_c("Ingame_Main")) ingame_page = k_main_page;
    if (name == string_c("Ingame_Options")) ingame_page = k_options_page;
    if (name == string_c("Ingame_Exit")) ingame_page = k_exit_page;
  }
  switch (ingame_page) {
    case k_main_page:
      if (!ProcessMainPage()) return false;
      break;
    case k_options_page:
      ProcessOptionsPage();
      break;
    case k_controls_dialog:
      ProcessControlsDialog();
      break;
    case k_exit_page:
      if (!ProcessExitPage()) return false;
      break;
    default:
      break;
  }
  // A page's action may have left the level or closed the menus.
  if (ingame_menus) ingame_menus->Process(_time);
  return true;
}

bool state_game_impl_c::ProcessMainPage() {
  if (Activated("Ingame_Main", "Exit")) {
    // The menus are closed first, which also lifts the pause, while the level's objects still
    // exist; after ExitGame or BackToMenu nothing of the level is used here.
    ShowIngameMenu(false);
    ExitGame();
    return false;
  }
  if (Activated("Ingame_Main", "BackToGame")) ShowIngameMenu(false);
  if (Activated("Ingame_Main", "BackToMenu")) {
    ShowIngameMenu(false);
    BackToMenu();
    return false;
  }
  return true;
}

// Polls the page each frame: a selected row of the controls list opens the rebinding dialog, and
// otherwise the controls' values are copied into the settings and applied.
void state_game_impl_c::ProcessOptionsPage() {
  any_menu_c* options = ingame_menus->GetMenu("Ingame_Options");
  game_settings_c* settings = systems ? &systems->GetSettings() : nullptr;
  if (!options || !settings) return;
  // A page without the list has no row selected.
  int row = -1;
  if (options->FindControl("controls")) {
    menu_ret_c ret;
    options->ControlGetState("controls", ret);
    row = ret.index;
  }
  controllers_c* controllers = systems->GetControllers();
  if (row != -1) {
    // An Escape latched earlier, on any page, would close the dialog in the first frame it is
    // processed.
    escape_pressed = false;
    if (controllers) controllers->ResetActions(row);
    ingame_menus->ShowDialog("Dialog", k_dialog_time);
    ingame_page = k_controls_dialog;
    // The settings are not read in the frame that opens the dialog; that resumes once the dialog
    // has set the page code back.
    return;
  }

  option_reader_t reader(options);
  reader.Tick("WeapCam", settings->secondary_camera);
  reader.Tick("Glow", settings->glow);
  reader.Tick("Blur", settings->blur);
  reader.Tick("InvXAxis", settings->invert_x_axis);
  reader.Tick("InvYAxis", settings->invert_y_axis);
  if (reader.Number("Gamma", settings->gamma))
    if (renderer_c* renderer = systems->GetRenderer())
      renderer->SetGammaLevel(game_systems_c::GammaLevel(settings->gamma), true);
  if (reader.Number("MusVol", settings->music_volume)) mission_host_.NotifyMissionMusicGain();
  reader.Number("SouVol", settings->sound_volume);
  if (reader.Number("MouSen", settings->mouse_sensitivity) && controllers)
    controllers->SetMouseScale(500.0f + 400.0f * (1.0f - 2.0f * settings->mouse_sensitivity));

  if (Activated("Ingame_Options", "ctrlreset")) {
    // The button is put back to -1 so that it no longer reads as activated, or the bindings would
    // be reset again in the next frame.
    options->ControlSetState("ctrlreset", -1);
    systems->ResetControls();
  }
  // Saving depends on the reader's changed mark, so an idle page does not write the settings every
  // frame.
  if (reader.changed) settings->Save();
  if (Activated("Ingame_Options", "Back")) {
    ingame_menus->ShowPage("ingame_main", k_page_time);
    ingame_page = k_main_page;
  }
}

// Rebuilds the list and action_names together, one entry per action in the controllers' order.
// That order matters, because ProcessOptionsPage hands the selected row straight to ResetActions.
void state_game_impl_c::FillControlsList() {
  any_menu_c* options = ingame_menus->GetMenu("Ingame_Options");
  controllers_c* controllers = systems ? systems->GetControllers() : nullptr;
  if (!options || !controllers) return;
  auto* list = dynamic_cast<list_box_control_c*>(options->FindControl("Controls"));
  if (list) list->RemoveRow(-1);
  action_names.clear();
  for (int i = 0; i < controllers->GetActionCount(); ++i) {
    const input_action_t& action = controllers->GetAction(i);
    char key[256];
    // The action's name with this prefix is the key of its display text; "fire" would give
    // "action_fire".
    std::snprintf(key, sizeof key, "action_%s", action.name.GetData());
    action_names.push_back(string_c(key));
    const char16_t* text = application ? application->GetLocalString(key) : u"";
    const bool bound = action.device != nullptr;
    if (list)
      list->AddItem(IngameControlsLine(text, bound ? action.device->name.GetData() : "",
                                       bound ? action.object_name.GetData() : "")
                        .c_str());
  }
}

// Waits, frame after frame, until DetectInput reports a new binding or Escape cancels. Both ways
// out deselect the row, since a row still selected would reopen the dialog at once.
void state_game_impl_c::ProcessControlsDialog() {
  // Forgets the press point, so that a mouse button pressed for the binding does not become a menu
  // click on release: a release at 0.5 is far outside the square around -1.
  press_x = press_y = -1.0f;
  any_menu_c* options = ingame_menus->GetMenu("Ingame_Options");
  if (escape_pressed) {
    escape_pressed = false;
    if (options && options->FindControl("controls")) options->ControlSetState("controls", -1);
    ingame_menus->ShowDialog(nullptr, k_dialog_time);
    ingame_page = k_options_page;
    return;
  }
  controllers_c* controllers = systems ? systems->GetControllers() : nullptr;
  if (!controllers || !controllers->DetectInput()) return;
  FillControlsList();
  if (options && options->FindControl("controls")) options->ControlSetState("controls", -1);
  // Only a finished binding is stored; the Escape path above returns before this.
  controllers->SaveToRegistry(k_company_name, k_product_name, "controllers", game_systems_c::k_bindings_version);
  ingame_menus->ShowDialog(nullptr, k_dialog_time);
  ingame_page = k_options_page;
}

// Returns false once leaving has been requested, and true for "back", which only changes the page.
bool state_game_impl_c::ProcessExitPage() {
  if (Activated("Ingame_Exit", "ToMenu")) {
    ShowIngameMenu(false);
    // The film queued for the end of the mission is not played on the way out.
    if (application) application->film_queue.clear();
    BackToMenu();
    return false;
  }
  if (Activated("Ingame_Exit", "ToWindows")) {
    ExitGame();
    if (application) application->film_queue.clear();
    return false;
  }
  if (Activated("Ingame_Exit", "back")) {
    ingame_menus->ShowPage("ingame_main", k_page_time);
    ingame_page = k_main_page;
  }
  return true;
}

// The frame is darkened before the menus are drawn, so they keep their full brightness on top of
// it.
void state_game_impl_c::RenderIngameMenus() {
  if (!ingame_menus || !menus_open) return;
  if (renderer_c* renderer = systems ? systems->GetRenderer() : nullptr)
    renderer->Blend(vector3_c(0.4f, 0.4f, 0.4f), 0.0f, false, true);
  ingame_menus->Render(true);
}

void state_game_impl_c::BackToMenu() {
  if (!application) return;
  // The profiles are saved before the switch is requested, while the level's state is still in
  // place.
  application->profiles.Save();
  application->SwitchState(MakeClassId("menu"), nullptr);
}

void state_game_impl_c::ExitGame() {
  if (!application) return;
  application->profiles.Save();
  application->Quit();
}
