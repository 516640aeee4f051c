/*
 * Runs a drop-down list whose state decides everything: a click on the hovered box makes it
 * active, which means open, and picking a row, pressing outside or releasing on the box returns it
 * to enabled. While it is open, Process lays out list_area and the slider beside it, and the mouse
 * methods test against that stored layout. Render turns the slider's value into first_visible,
 * which MouseClick then uses to find the item under the pointer. A pick is kept in selected and
 * reported once through GetState.
 */
#include "menu/combo_box_control.h"

#include <algorithm>

#include "audio/sound_system.h"
#include "core/script_loader.h"
#include "menu/menu_scene.h"
#include "menu/slider_control.h"
#include "z3k/font.h"
#include "z3k/scene.h"

combo_box_control_c::combo_box_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                         sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  ProcessScript();
  selected = 0;
  Disable(true);
}

// Defined here because the header only forward-declares slider_control_c, and deleting the slider
// needs the complete type.
combo_box_control_c::~combo_box_control_c() = default;

void combo_box_control_c::ProcessScript() {
  if (!description) return;
  static const char* const k_clip_names[4] = {"MainBorder_Disabled", "MainBorder_Enabled", "MainBorder_MouseOver",
                                              "MainBorder_Action"};
  std::unique_ptr<sound_source_c>* const clip_sounds[4] = {nullptr, nullptr, &mouse_over_sound, &action_sound};
  struct scene_t {
    const char* command;
    std::unique_ptr<scene_c>* scene;
  } const scenes[] = {{"MainBorderFile", &box_border},
                      {"SelectBorderFile", &list_border},
                      {"MarkFile", &mark},
                      {"ButtonDownFile", &arrow}};
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("LeftMargin")) {
      left_margin = reader.GetFloat(1u);
    } else if (is("RightMargin")) {
      right_margin = reader.GetFloat(1u);
    } else if (is("Charset")) {
      font = ReadFont(reader);
    } else if (is("DefaultCharsetColor")) {
      default_color = reader.GetColor(1u);
    } else if (is("SelectedCharsetColor")) {
      selected_color = reader.GetColor(1u);
    } else if (is("MaxItems")) {
      maximum_lines = reader.GetInt(1u);
    } else if (is("ForceUp")) {
      open_upwards = true;
    } else if (is("SliderFile")) {
      slider_file = reader.GetParameter(1u);
      slider = std::make_unique<slider_control_c>("Slider", slider_file.GetData(), renderer, sound_system);
      // The speed as loaded is kept apart, since Process derives the slider's working speed from
      // it on every call; dividing the working speed itself would shrink it each frame.
      slider_speed = slider->speed;
    } else {
      bool done = false;
      for (const scene_t& s : scenes) {
        // The assignment is intended: a match ends this search and also stops the clip loop below.
        if ((done = is(s.command))) {
          *s.scene = LoadSceneFile(reader.GetParameter(1u), renderer, true);
          break;
        }
      }
      for (int i = 0; i < 4 && !done; ++i) {
        if (!is(k_clip_names[i])) continue;
        ReadClip(reader, clips[i]);
        // The sound is read from the same command as the clip, and only for the hover and action
        // clips.
        if (clip_sounds[i]) *clip_sounds[i] = ReadSound(reader);
        break;
      }
    }
  }
}

// A null name becomes an empty item, so it still takes up a row.
void combo_box_control_c::AddItem(const char16_t* _item_name) { items.emplace_back(_item_name ? _item_name : u""); }

void combo_box_control_c::RemoveItem(const char16_t* _item_name) {
  if (_item_name) return;
  items.clear();
  // No item is selected now, and adding items does not change that; Render leaves the box without
  // text until SetState or a click sets a valid index.
  selected = -1;
}

void combo_box_control_c::SetVolume(float _decibels) {
  SetGain(action_sound.get(), _decibels);
  SetGain(mouse_over_sound.get(), _decibels);
}

void combo_box_control_c::Disable(bool _enable) {
  state = _enable ? k_menu_enabled : k_menu_disabled;
  Play(_enable ? k_clip_enabled : k_clip_disabled);
}

bool combo_box_control_c::IsDisabled() { return state != k_menu_disabled; }

void combo_box_control_c::GetState(menu_ret_c& _ret) {
  _ret.Reset();
  _ret.index = selected;
  _ret.flag = selection_changed;
  // Reading clears the flag, so each change is reported to one caller only. SetState never raises
  // it; only a click on a different row does.
  selection_changed = false;
}

void combo_box_control_c::SetState(menu_ret_c* _ret) { selected = _ret->index; }

void combo_box_control_c::MouseMove(float _x, float _y, int _a, int _b) {
  mouse = vector2_c(_x, _y);
  if (state == k_menu_active && slider) slider->MouseMove(_x, _y, _a, _b);
}

float combo_box_control_c::LineHeight() const { return font ? font->GetLineHeight() : 0.0f; }

bool combo_box_control_c::InBox() const {
  return left <= mouse.x && mouse.x <= right && top <= mouse.y && mouse.y <= bottom;
}

bool combo_box_control_c::InList(bool _with_strip) const {
  // list_area keeps the layout of the last opening, so without this test a closed list would still
  // catch the mouse.
  if (state != k_menu_active) return false;
  // The strip is one line height wide: a list from x 0.2 with width 0.3 and line height 0.05
  // reaches 0.55 instead of 0.5.
  const float strip = _with_strip && Count() >= maximum_lines ? LineHeight() : 0.0f;
  return list_area[0] <= mouse.x && mouse.x <= list_area[0] + list_area[2] + strip && list_area[1] <= mouse.y &&
         mouse.y <= list_area[1] + list_area[3];
}

bool combo_box_control_c::IsInside(float, float) { return InBox() || InList(true); }

// With open_time 0.35, the result is 1 at the click, about 0.71 after 0.1 and 0 from 0.35 on. The
// test for a positive open_time also prevents a division by zero.
float combo_box_control_c::OpenFade() const {
  const float since = now - action_start;
  return since < open_time && open_time > 0.0f ? (open_time - since) / open_time : 0.0f;
}

void combo_box_control_c::MouseClick() {
  if (state == k_menu_mouse_over) {
    // Qualified because this class's own Play, which takes a clip index, hides the base class's
    // sound version.
    any_menu_control_c::Play(action_sound.get());
    action_start = now;
    state = k_menu_active;
    Play(k_clip_action);
    // The opening click ends here, so it cannot also pick a row.
    return;
  }
  if (state != k_menu_active) return;
  const float line_height = LineHeight();
  // Without a font the line height is 0, and the row division below must not run.
  if (InList(false) && line_height > 0.0f) {
    any_menu_control_c::Play(action_sound.get());
    const int row = static_cast<int>((mouse.y - list_area[1]) / line_height) + first_visible;
    if (row != selected) selection_changed = true;
    selected = row;
    state = k_menu_enabled;
  } else if (slider) {
    slider->MouseClick();
  }
}

void combo_box_control_c::MouseDown() {
  if (state != k_menu_active) return;
  // A press on the box itself does not close the list; MouseUp does that. The slider's strip
  // counts as inside, so dragging the slider keeps the list open.
  if (!InList(true) && !InBox()) state = k_menu_enabled;
  if (slider) slider->MouseDown();
}

void combo_box_control_c::MouseUp() {
  if (InBox()) {
    if (state == k_menu_active) state = k_menu_enabled;
    return;
  }
  if (state == k_menu_active && slider) slider->MouseUp();
}

void combo_box_control_c::Process(float _time) {
  // Set before anything else because OpenFade below and a later MouseClick measure from it.
  now = _time;
  const float w = right - left, h = bottom - top;
  const int n = Count(), m = maximum_lines;
  const float line_height = LineHeight();
  if (arrow) {
    arrow->SetDissolve(transition);
    // A square half the box's height, centred vertically and a quarter of the height away from the
    // right edge: with right 0.5 and height 0.04 it spans x 0.47 to 0.49.
    PlaceScene(arrow.get(), right - 0.75f * h, top + 0.25f * h, 0.5f * h, 0.5f * h);
    AdvanceScene(arrow.get(), _time);
  }
  // The more items are hidden, the smaller the step: 25 items on 5 lines divide the loaded speed
  // by 20. Requiring n > m keeps the divisor above zero.
  if (n > m && slider) slider->speed = slider_speed / static_cast<float>(n - m);
  if (box_border) {
    box_border->SetDissolve(transition);
    PlaceScene(box_border.get(), left, top, w, h);
  }
  // An open list is left out, so hover handling cannot replace the active state.
  if (state == k_menu_enabled || state == k_menu_mouse_over) {
    HoverStep(InBox(), _time, box_border.get(), clips[k_clip_mouse_over], clips[k_clip_enabled], mouse_over_sound.get(),
              0.0f);
  }
  float* area = list_area;
  if (state == k_menu_active) {
    area[0] = left;
    area[1] = bottom;
    area[3] = line_height * static_cast<float>(std::min(n, m));
    area[2] = w;
    const float text_room = w - (left_margin + right_margin);
    for (const wstring_c& item : items) {
      const float item_width = font ? font->GetTextWidth(item.GetData()) : 0.0f;
      // The list is at least as wide as the box and grows to its widest item plus both margins: a
      // box of 0.3, margins of 0.01 each and an item of 0.35 give 0.37.
      if (item_width > text_room) area[2] = std::max(area[2], item_width + left_margin + right_margin);
    }
    // Coordinates are fractions of the screen, so a list that would pass 1 opens above the box:
    // bottom 0.9 plus height 0.2 is 1.1, and with top 0.86 the list starts at 0.66.
    if (area[1] + area[3] > 1.0f || open_upwards) area[1] = top - area[3];
    // The slider's strip keeps its room at the right edge once the list is full.
    const float reach = area[0] + area[2] + (n >= m ? line_height : 0.0f);
    // Slides the list left by just the overshoot: left 0.7, width 0.35 and a strip of 0.05 reach
    // 1.1, so left becomes 0.6.
    if (reach > 1.0f) area[0] -= reach - 1.0f;
    PlaceScene(list_border.get(), area[0], area[1], area[2], area[3]);
  }
  if (slider) {
    slider->left = area[0] + area[2];
    slider->top = area[1];
    slider->right = area[0] + area[2] + line_height;
    slider->bottom = area[1] + line_height * static_cast<float>(m);
  }
  const float fade = OpenFade();
  if (fade > 0.0f) {
    const float opening = (1.0f - transition) * fade;
    if (slider) slider->SetTransition(opening);
    if (list_border) list_border->SetDissolve(opening);
  } else if (list_border) {
    list_border->SetDissolve(transition);
  }
  if (slider) slider->Process(_time);
  if (list_border) {
    list_border->Prepare();
    list_border->Process(_time, true);
  }
  AdvanceScene(box_border.get(), _time);
}

void combo_box_control_c::Render() {
  if (box_border) box_border->Render();
  if (arrow) arrow->Render();
  const int n = Count(), m = maximum_lines;
  const float line_height = LineHeight();
  // The range test matters because SetState stores any index unchecked and RemoveItem leaves -1.
  if (font && selected >= 0 && selected < n) {
    shown_text = FitText(*font, items[selected], right - left - (left_margin + right_margin));
    font->DrawText(left + left_margin, top + (bottom - top) * 0.5f - line_height * 0.5f, shown_text.GetData(),
                   default_color, transition, 0);
  }
  first_visible = 0;
  if (n >= m && slider) {
    menu_ret_c position;
    slider->GetState(position);
    // Adding 0.5 rounds to the nearest line: 12 items on 5 lines with a slider value of 0.5 give
    // 3.5 + 0.5, so item 4 comes first.
    first_visible = static_cast<int>(position.value * static_cast<float>(n - m) + 0.5f);
  }
  if (state != k_menu_active) return;
  if (list_border) list_border->Render();
  const float fade = transition + (1.0f - transition) * OpenFade();
  const float* area = list_area;
  for (int i = first_visible; i < first_visible + std::min(n, m) && i < n; ++i) {
    const float y = area[1] + line_height * static_cast<float>(i - first_visible);
    // Strict comparisons on both sides let at most one row match, even when the pointer lies
    // exactly between two. The single mark scene is therefore placed at most once per frame.
    const bool under_mouse =
        area[0] < mouse.x && mouse.x < area[0] + area[2] && y < mouse.y && mouse.y < y + line_height;
    if (font)
      font->DrawText(area[0] + left_margin, y, items[i].GetData(), under_mouse ? selected_color : default_color, fade,
                     0);
    if (under_mouse && mark) {
      PlaceScene(mark.get(), area[0], y, area[2], line_height);
      AdvanceScene(mark.get(), now);
      mark->Render();
    }
  }
  if (n > m && slider) slider->Render();
}
