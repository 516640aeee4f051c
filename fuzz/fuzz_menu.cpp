// Menu controls, pages and menu sets built from fuzzed files. The input is a set of files: the first byte picks what
// "main" is read as (a control description of one kind, a page description or a menu set), the text up to the
// first "\n---" is "main", and every "\n---name\n" starts the file of that name; other names are missing. What was
// built then lives through a few frames of input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/script_loader.h"
#include "core/file_error.h"
#include "core/file_loader.h"
#include "menu/any_menu.h"
#include "menu/button_control.h"
#include "menu/check_box_control.h"
#include "menu/drag_item_control.h"
#include "menu/drag_square_control.h"
#include "menu/gfx_button_control.h"
#include "menu/list_error.h"
#include "menu/local_strings.h"
#include "menu/menu_manager.h"
#include "menu/progress_bar_control.h"
#include "input_files.h"
#include "scene_frame.h"

namespace {

template <typename control_t>
void Place(control_t& _control) {
  _control.left = 0.25f;
  _control.top = 0.25f;
  _control.right = 0.75f;
  _control.bottom = 0.5f;
}

std::unique_ptr<any_menu_control_c> Make(uint8_t _kind, renderer_c* _renderer) {
  switch (_kind % 6) {
    case 0: {
      auto button = std::make_unique<button_control_c>("c", "main", _renderer, nullptr);
      Place(*button);
      button->caption = "caption";
      return button;
    }
    case 1: {
      auto box = std::make_unique<check_box_control_c>("c", "main", _renderer, nullptr);
      box->position = vector2_c(0.25f, 0.25f);
      box->label = "label";
      return box;
    }
    case 2: {
      auto bar = std::make_unique<progress_bar_control_c>("c", "main", _renderer, nullptr);
      Place(*bar);
      return bar;
    }
    case 3: {
      auto item = std::make_unique<drag_item_control_c>("c", "main", _renderer, nullptr);
      Place(*item);
      return item;
    }
    case 4: {
      auto square = std::make_unique<drag_square_control_c>("c", _renderer, nullptr);
      Place(*square);
      // Owned by the square from here on.
      (new drag_item_control_c("i", "main", _renderer, nullptr))->SetSquare(square.get());
      return square;
    }
    default:
      return std::make_unique<gfx_button_control_c>("c", "main", _renderer, nullptr);
  }
}

// A page's frame: now, Process, the state snapshot, then drawing.
void Frame(any_menu_control_c& _control, float _time) {
  _control.now = _time;
  _control.Process(_time);
  menu_ret_c ret;
  _control.GetState(ret);
  _control.Render();
}

void RunControl(uint8_t _kind, renderer_c* _renderer) {
  std::unique_ptr<any_menu_control_c> control = Make(_kind, _renderer);
  const float positions[][2] = {{0.5f, 0.3f}, {0.25f, 0.25f}, {-1.0f, -1.0f}, {0.9f, 0.9f}};
  float time = 0.0f;
  for (const auto& p : positions) {
    control->MouseMove(p[0], p[1], 0, 0);
    Frame(*control, time += 0.25f);
    control->MouseClick();
    Frame(*control, time += 0.25f);
  }
  control->SetTransition(0.5f);
  control->GoOut();
  Frame(*control, time += 1.0f);
  control->Disable(false);
  Frame(*control, time += 1.0f);
  control->GoIn();
  control->Disable(true);
  menu_ret_c value;
  value.value = 0.5f;
  value.flag = true;
  control->SetState(&value);
  control->SetVolume(-6.0f);
  Frame(*control, time += 1.0f);
}

// The input a menu state gives its pages and manager, a frame at a time.
template <typename menu_t>
void Drive(menu_t& _menu, float& _time) {
  const float positions[][2] = {{0.5f, 0.3f}, {0.25f, 0.25f}, {-1.0f, -1.0f}};
  for (const auto& p : positions) {
    _menu.MouseMove(p[0], p[1], 0, 0);
    _menu.MouseDown();
    _menu.MouseUp();
    _menu.MouseClick();
    _menu.KeyDown(13);
    _menu.KeyChar(13);
    _menu.KeyUp(13);
    _menu.Process(_time += 0.25f);
  }
}

void RunPage(const local_strings_c& _texts, renderer_c* _renderer) {
  any_menu_c page("page", _renderer, nullptr);
  for (int i = 0; i < 10000 && page.LoadDescription("main", 1, _texts) < 1.0f; ++i) {
  }
  float time = 0.0f;
  Drive(page, time);
  page.SetTransition(0.5f);
  page.GoOut();
  page.GoIn();
  page.ControlSetState("c", 0.5f);
  page.ControlGetText("c");
  page.SetVolume(-3.0f);
  page.Render();
}

void RunSet(const local_strings_c& _texts, renderer_c* _renderer) {
  menu_manager_c manager(_renderer, nullptr);
  for (int i = 0; i < 10000 && manager.Load("main", 1, _texts) < 1.0f; ++i) {
  }
  if (manager.pages.empty()) return;
  float time = 0.0f;
  const char* first = manager.pages.front()->name.GetData();
  const char* last = manager.pages.back()->name.GetData();
  manager.ShowPage(first, 0.2f);
  Drive(manager, time);
  manager.SwitchPage(last, 0.2f);
  manager.ShowDialog(first, 0.2f);
  Drive(manager, time);
  manager.Render(true);
  manager.ShowDialog(nullptr, 0.2f);
  manager.ShowPage(last, 0.2f);
  manager.ShowPage(nullptr, 0.2f);
  Drive(manager, time);
  manager.Render(true);
  manager.ActivateMenu(first);
  manager.Unload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size < 1 || _size > (1u << 16)) return 0;
  input_files_c files(reinterpret_cast<const char*>(_data) + 1, _size - 1);
  recording_renderer_c* renderer = FrameRenderer();
  renderer->SetResolution(64, 48, 64, 48);
  local_strings_c texts;
  try {
    texts.Load("strings");
  } catch (const std::runtime_error&) {
  }
  try {
    if (_data[0] % 8 == 6) {
      RunPage(texts, renderer);
    } else if (_data[0] % 8 == 7) {
      RunSet(texts, renderer);
    } else {
      RunControl(_data[0] % 8, renderer);
    }
  } catch (const command_error_c&) {
  } catch (const file_error_c&) {
  } catch (const list_error_c&) {
  }
  RunSceneFrame(nullptr);
  return 0;
}
