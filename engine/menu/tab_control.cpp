/*
 * Runs a header that, when clicked, opens upwards into a stack of order buttons and option groups.
 * Activating a group opens a board with its elements above the header, and choosing an element
 * closes that board. Mouse events are handed on to the parts; Process then lays everything out
 * anew and asks the parts through GetState whether they were activated. The parts whose IsDisabled
 * returns true are the ones that are stacked and drawn. expanded names the group whose board is
 * open, or is null.
 */
#include "menu/tab_control.h"

#include "audio/sound_system.h"
#include "core/script_loader.h"
#include "menu/button_control.h"
#include "menu/check_box_control.h"
#include "menu/menu_rect.h"
#include "menu/menu_scene.h"
#include "menu/options_control.h"
#include "win32/window_api.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

// The gap between the header and the stack, and between the stack's parts.
constexpr float k_gap = 0.007f;

// Names of sub-controls that never receive the mouse.
bool IsKeptFromTheMouse(const string_c& _name, const char* _first, const char* _second) {
  return CompareNoCase(_name.GetData(), _first) == 0 || CompareNoCase(_name.GetData(), _second) == 0;
}

// Takes the button's area away but leaves its size alone, because Layout needs the size to place
// it again.
void Collapse(button_control_c& _button) { SetRect(_button, menu_rect_t()); }

// Process takes an index of 2 as the sign that the part was activated.
int ActivationIndex(any_menu_control_c& _control) {
  menu_ret_c ret;
  _control.GetState(ret);
  return ret.index;
}

}  // namespace

tab_control_c::tab_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                             sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  // The script loads the scenes and clips that Disable(true), which switches the tab on, then
  // passes to PlayLook.
  ProcessScript();
  Disable(true);
}

tab_control_c::~tab_control_c() = default;

// Case is ignored and the first match wins, so a second group of the same name would get no
// elements. Null when there is none.
options_control_c* tab_control_c::FindGroup(const char* _name) const {
  for (const std::unique_ptr<options_control_c>& group : option_groups)
    if (CompareNoCase(group->name.GetData(), _name) == 0) return group.get();
  return nullptr;
}

void tab_control_c::ProcessScript() {
  if (!description) return;
  // Runs parallel to the six check box clip names given to ReadClipCommand below; a null entry
  // means no sound is kept for that clip.
  std::unique_ptr<sound_source_c>* const clip_sounds[6] = {nullptr, nullptr,     &mouse_over_sound,
                                                           nullptr, &open_sound, &close_sound};
  script_loader_c& reader = *description;
  // A sub-control from parameters 1 and 2, placed by the line; with _corners the corner form may follow.
  auto place = [&reader](button_control_c& _button, bool _corners) {
    menu_rect_t rect;
    if (ReadPlaceAndSize(reader, rect, _button.size)) SetRect(_button, rect);
    // Read second, so the corners win when a line has both forms. They leave size as it was, from
    // "w" and "h" if those were given.
    if (_corners && ReadCorners(reader, rect)) SetRect(_button, rect);
    _button.SetToolTip(nullptr);
  };
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("BorderFile")) {
      border = LoadScene(reader);
    } else if (is("CheckFile")) {
      check_mark = LoadScene(reader);
    } else if (is("Charset")) {
      font = ReadFont(reader);
    } else if (is("CharsetColor")) {
      caption_color = reader.GetColor(1u);
    } else if (is("ButtonControl")) {
      auto button =
          std::make_unique<button_control_c>(reader.GetParameter(1u), reader.GetParameter(2u), renderer, sound_system);
      place(*button, true);
      order_buttons.push_back(std::move(button));
    } else if (is("HideButtonControl")) {
      hide_button =
          std::make_unique<button_control_c>(reader.GetParameter(1u), reader.GetParameter(2u), renderer, sound_system);
      place(*hide_button, false);
    } else if (is("OptionsBoard")) {
      board =
          std::make_unique<button_control_c>(reader.GetParameter(1u), reader.GetParameter(2u), renderer, sound_system);
      board->Disable(false);
      place(*board, true);
      // The corner form does not set size, so it is taken from the final rectangle. Layout
      // overwrites that rectangle each time the board opens and relies on this stored width.
      board->size = vector2_c(board->right - board->left, board->bottom - board->top);
    } else if (is("OptionsControl")) {
      auto group =
          std::make_unique<options_control_c>(reader.GetParameter(1u), reader.GetParameter(2u), renderer, sound_system);
      place(*group, true);
      option_groups.push_back(std::move(group));
    } else if (is("AddOptionsElement")) {
      const char* group_name = reader.GetParameter(1u);
      auto element =
          std::make_unique<button_control_c>(reader.GetParameter(2u), reader.GetParameter(3u), renderer, sound_system);
      element->SetToolTip(nullptr);
      // A group's line has to come before those of its elements. An element without a group is
      // destroyed at the end of this block, after the message.
      if (options_control_c* group = FindGroup(group_name))
        group->elements.push_back(std::move(element));
      else
        MessageBoxA(nullptr, "Options not found!", nullptr, MB_OK);
    } else {
      ReadClipCommand(command, check_box_control_c::k_clip_names, 6, clips, clip_sounds);
    }
  }
}

void tab_control_c::SetVolume(float _decibels) {
  SetGain(open_sound.get(), _decibels);
  SetGain(close_sound.get(), _decibels);
  SetGain(mouse_over_sound.get(), _decibels);
}

void tab_control_c::Disable(bool _enable) {
  state = _enable ? k_menu_enabled : k_menu_disabled;
  check_box_control_c::PlayLook(clips, border.get(), check_mark.get(), _enable, open, now);
}

bool tab_control_c::IsDisabled() { return state != k_menu_disabled; }

void tab_control_c::GetState(menu_ret_c& _ret) {
  _ret.Reset();
  _ret.flag = open;
}

// Opens or closes without a sound, unlike a click. While the tab is disabled the mark shows its
// off clip even when open is set.
void tab_control_c::SetState(menu_ret_c* _ret) {
  open = _ret->flag;
  using clip_e = check_box_control_c::clip_e;
  clips[open && state != k_menu_disabled ? clip_e::k_check_on : clip_e::k_check_off].Play(check_mark.get(), now);
}

void tab_control_c::MouseMove(float _x, float _y, int _a, int _b) {
  for (const std::unique_ptr<button_control_c>& button : order_buttons) {
    // These buttons are given a fixed point instead of the real one, so they never learn where the
    // mouse is.
    if (IsKeptFromTheMouse(button->name, "Kamikaze", "Destruct"))
      button->MouseMove(-1.0f, -1.0f, 0, 0);
    else
      button->MouseMove(_x, _y, _a, _b);
  }
  for (const std::unique_ptr<options_control_c>& group : option_groups) {
    if (IsKeptFromTheMouse(group->name, "BEHEVIOUR", "Sensors")) {
      group->MouseMove(-1.0f, -1.0f, 0, 0);
      // Skips the elements too, so those of an excluded group are told nothing about the mouse.
      continue;
    }
    group->MouseMove(_x, _y, _a, _b);
    for (const std::unique_ptr<button_control_c>& element : group->elements) element->MouseMove(_x, _y, _a, _b);
  }
  if (hide_button) hide_button->MouseMove(_x, _y, _a, _b);
  // IsInside and the header's hover test in Process work from this stored point.
  mouse = vector2_c(_x, _y);
}

void tab_control_c::MouseClick() {
  for (const std::unique_ptr<button_control_c>& button : order_buttons) button->MouseClick();
  for (const std::unique_ptr<options_control_c>& group : option_groups) {
    group->MouseClick();
    for (const std::unique_ptr<button_control_c>& element : group->elements) element->MouseClick();
  }
  // Process runs the hover test against the header alone, so a click on the open stack or board
  // does not toggle the tab.
  if (state == k_menu_mouse_over) {
    using clip_e = check_box_control_c::clip_e;
    open = !open;
    Play(open ? open_sound.get() : close_sound.get());
    clips[open ? clip_e::k_check_on : clip_e::k_check_off].Play(check_mark.get(), now);
  }
  if (hide_button) hide_button->MouseClick();
}

// Ignores its arguments and tests the stored mouse against the area from the last Layout: the
// header alone when closed, with the stack and an open board added when open.
bool tab_control_c::IsInside(float, float) {
  return Contains(mouse, hit_area.x, hit_area.y, hit_area.x + hit_area.w, hit_area.y + hit_area.h);
}

void tab_control_c::Layout() {
  // Both start again from base on each call; otherwise the shifts below would add up frame after
  // frame.
  header = base;
  hit_area = base;
  if (!open) {
    for (const std::unique_ptr<button_control_c>& button : order_buttons) Collapse(*button);
    for (const std::unique_ptr<options_control_c>& group : option_groups) Collapse(*group);
    return;
  }
  float sum = 0.0f;
  for (const std::unique_ptr<button_control_c>& button : order_buttons)
    if (button->IsDisabled()) sum += button->size.y;
  for (const std::unique_ptr<options_control_c>& group : option_groups)
    if (group->IsDisabled()) sum += group->size.y;
  // y grows downwards, so opening lifts the header by the height of the stack. With base.y 0.9,
  // base.h 0.03 and a sum of 0.1, the header goes to 0.793 and the hit area becomes 0.137 high,
  // still ending at 0.93.
  header.y = base.y - (sum + k_gap);
  hit_area.y = header.y;
  hit_area.h = base.y - header.y + base.h;

  // Taken before the header's second lift. In the example above the stack runs from 0.823 over 0.1
  // and one gap to 0.93, the lower edge of base.
  float cursor = header.y + header.h;
  auto stack = [this, &cursor](button_control_c& _button) {
    SetRect(_button, {header.x, cursor, header.x + _button.size.x, cursor + _button.size.y});
    cursor += _button.size.y;
  };
  for (const std::unique_ptr<button_control_c>& button : order_buttons)
    if (button->IsDisabled()) stack(*button);
  cursor += k_gap;
  for (const std::unique_ptr<options_control_c>& group : option_groups) {
    if (!group->IsDisabled()) continue;
    stack(*group);
    // Every element loses its place here; only those of the expanded group get one again below.
    for (const std::unique_ptr<button_control_c>& element : group->elements) Collapse(*element);
  }

  int n = 0;
  if (expanded)
    for (const std::unique_ptr<button_control_c>& element : expanded->elements) n += element->IsDisabled() ? 1 : 0;
  // Lifting the header only after stacking leaves a gap between it and the first part; done
  // earlier, the stack would have moved along with it.
  header.y -= k_gap;
  // With no group expanded, no board or no element to show, the stack stays as laid out and the
  // hit area does not grow.
  if (!expanded || !board || n == 0) {
    if (board) Collapse(*board);
    if (hide_button) Collapse(*hide_button);
    return;
  }
  const float w = board->size.x;
  // Two elements to a row, rounded up, in square cells half the board wide: 5 elements on a width
  // of 0.2 need 3 rows, 0.3 high. The top is then chosen so that the board's lower edge meets the
  // lifted header.
  const int rows = (n + 1) / 2;
  const float top = base.y - (static_cast<float>(rows) * w * 0.5f + sum + 2.0f * k_gap);
  SetRect(*board, {base.x, top, base.x + w, top + static_cast<float>(rows) * w * 0.5f});
  int i = 0;
  for (const std::unique_ptr<button_control_c>& element : expanded->elements) {
    if (!element->IsDisabled()) continue;
    // i counts only the elements that are shown, so hidden ones leave no hole. Even ones go left,
    // odd ones right. On a width of 0.22 a cell is 0.11 high and the element 0.1, which keeps rows
    // apart.
    const float left = board->left + 0.01f + (i % 2 ? w * 0.5f : 0.0f);
    const float element_top = board->top + static_cast<float>(i / 2) * w * 0.5f;
    const float height = w * 5.0f / 11.0f;
    SetRect(*element, {left, element_top, left + height / 1.33f, element_top + height});
    ++i;
  }
  // Done after placing the elements, so they keep this margin above them, and before the hit area
  // takes in the board's height.
  board->top -= 0.01f;
  hit_area.y -= board->bottom - board->top;
  hit_area.h += board->bottom - board->top;
  if (hide_button) {
    const vector2_c size = hide_button->size;
    SetRect(*hide_button,
            {board->right - size.x - 0.01f, board->top + 0.008f, board->right, board->top + size.y + 0.008f});
  }
}

void tab_control_c::Process(float _time) {
  // Has to come first, so that the parts are processed with this frame's rectangles.
  Layout();
  for (const std::unique_ptr<button_control_c>& button : order_buttons) button->Process(_time);
  for (const std::unique_ptr<options_control_c>& group : option_groups) {
    group->Process(_time);
    for (const std::unique_ptr<button_control_c>& element : group->elements) {
      if (ActivationIndex(*element) == 2) {
        group->chosen = true;
        // Sets every check box of the group, not just the new one, so exactly the chosen element's
        // is on and the previous choice goes off.
        for (const std::unique_ptr<button_control_c>& other : group->elements) {
          if (!other->check_box) continue;
          menu_ret_c checked;
          checked.flag = other == element;
          other->check_box->SetState(&checked);
        }
        group->selection = element.get();
        expanded = nullptr;
      }
      element->Process(_time);
    }
    // Asked after the elements, so a group activated in the same frame as one of them ends up
    // open. Of several activated groups the last in the list wins.
    if (ActivationIndex(*group) == 2) expanded = group.get();
  }
  // Comes after the loop, so hiding wins over a group opened in the same frame.
  if (hide_button && ActivationIndex(*hide_button) == 2) expanded = nullptr;
  if (board) board->Process(_time);
  for (scene_c* scene : {check_mark.get(), border.get()}) FitScene(scene, header.x, header.y, header.w, header.h);
  using clip_e = check_box_control_c::clip_e;
  // A disabled tab gets no hover step, though its scenes are still placed and advanced.
  if (state != k_menu_disabled)
    HoverStep(Contains(mouse, header.x, header.y, header.x + header.w, header.y + header.h), _time, border.get(),
              clips[clip_e::k_border_mouse_over], clips[clip_e::k_border_enabled], mouse_over_sound.get(), now);
  for (scene_c* scene : {check_mark.get(), border.get()}) AdvanceScene(scene, _time);
  if (hide_button) hide_button->Process(_time);
}

void tab_control_c::Render() {
  if (open) {
    // Closing the tab leaves expanded as it is, so a board that was open comes back when the tab
    // is opened again.
    if (expanded) {
      if (board) board->Render();
      if (hide_button) hide_button->Render();
      for (const std::unique_ptr<button_control_c>& element : expanded->elements) element->Render();
    }
    for (const std::unique_ptr<button_control_c>& button : order_buttons)
      if (button->IsDisabled()) button->Render();
    for (const std::unique_ptr<options_control_c>& group : option_groups)
      if (group->IsDisabled()) group->Render();
  }
  if (border) border->Render();
  if (check_mark) check_mark->Render();
  if (!font) return;
  const float fade = state == k_menu_disabled ? transition * 0.5f : transition;
  // The caption of a disabled tab is drawn at half strength: a transition of 1 gives 0.5.
  font->DrawTextA(header.x + 0.01f, header.y, caption.GetData(), caption_color, fade, 0);
}
