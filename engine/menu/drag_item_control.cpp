/*
 * Moves an animated item between squares and animates its body by hover state. SetSquare keeps the
 * item's square pointer and that square's item list in step, and the destructor goes through it
 * too, so neither side should be changed directly.
 */
#include "menu/drag_item_control.h"

#include <algorithm>

#include "core/script_loader.h"
#include "menu/drag_square_control.h"
#include "menu/menu_scene.h"
#include "z3k/scene.h"

drag_item_control_c::drag_item_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                         sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  // Only loads the body and clips; no clip is started until Disable or a hover change does so.
  ProcessScript();
}

drag_item_control_c::~drag_item_control_c() { SetSquare(nullptr); }

void drag_item_control_c::ProcessScript() {
  if (!description) return;
  static const char* const k_clip_names[4] = {"Disabled", "Enabled", "MouseOver", "Action"};
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("BodyFile")) {
      body = LoadScene(reader);
    } else if (is("FadeSize")) {
      // The word alone switches this on; it takes no parameter.
      fade_size = true;
    } else {
      ReadClipCommand(command, k_clip_names, 4, clips, nullptr);
    }
  }
}

// Leaving the old square comes before joining the new one, so passing the current square again
// moves the item to the end of its list instead of listing it twice.
void drag_item_control_c::SetSquare(drag_square_control_c* _square) {
  if (square) {
    std::vector<drag_item_control_c*>& items = square->items;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
  square = _square;
  if (square) square->items.push_back(this);
}

void drag_item_control_c::Disable(bool _enable) {
  state = _enable ? k_menu_enabled : k_menu_disabled;
  clips[_enable ? k_clip_enabled : k_clip_disabled].Play(body.get(), now);
}

bool drag_item_control_c::IsInside(float, float) { return Contains(mouse, left, top, right, bottom); }

void drag_item_control_c::Process(float _time) {
  PlaceBody(body.get(), left, top, right, bottom, fade_size);
  if (state != k_menu_disabled)
    HoverStep(IsInside(mouse.x, mouse.y), _time, body.get(), clips[k_clip_mouse_over], clips[k_clip_enabled], nullptr,
              now);
  AdvanceScene(body.get(), _time);
  now = _time;
}

void drag_item_control_c::Render() {
  if (body && !square) body->Render();
}
