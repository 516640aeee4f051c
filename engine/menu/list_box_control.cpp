/*
 * Lays out, scrolls and draws rows of text, keeping one selected row or -1 for none. Process works
 * out how many rows fit, places the border, mark and slider, and updates the slider's speed and
 * state. Render turns the slider's position into first_row, which MouseClick and the next Process
 * use to convert between screen lines and row indexes, so both work with the rows as last drawn.
 * GetState reports a selection changed by a click once.
 */
#include "menu/list_box_control.h"

#include <cstdlib>

#include "audio/sound_system.h"
#include "core/script_loader.h"
#include "menu/menu_scene.h"
#include "menu/slider_control.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

// Width of the embedded slider's strip at the right edge.
constexpr float k_slider_width = 0.015f;

}  // namespace

list_box_control_c::list_box_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                       sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  // The script comes first because it creates the border that Disable plays a clip on and the
  // slider set below.
  ProcessScript();
  selected_row = -1;
  Disable(true);
  if (slider) {
    menu_ret_c top_position;
    slider->SetState(&top_position);
  }
}

list_box_control_c::~list_box_control_c() = default;

void list_box_control_c::ProcessScript() {
  if (!description) return;
  script_loader_c& reader = *description;
  struct margin_t {
    const char* command;
    float* value;
  } const margins[] = {{"LeftMargin", &left_margin},
                       {"RightMargin", &right_margin},
                       {"UpMargin", &up_margin},
                       {"DownMargin", &down_margin},
                       {"RowShift", &row_height}};
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("BorderFile")) {
      border = LoadScene(reader);
    } else if (is("MarkFile")) {
      mark = LoadScene(reader);
    } else if (is("Charset")) {
      font = ReadFont(reader);
    } else if (is("SelectedCharset")) {
      selected_font = ReadFont(reader);
    } else if (is("DefaultCharsetColor")) {
      default_color = reader.GetColor(1u);
    } else if (is("SelectedCharsetColor")) {
      selected_color = reader.GetColor(1u);
    } else if (is("SliderFile")) {
      slider_file = reader.GetParameter(1u);
      slider = std::make_unique<slider_control_c>("Slider", slider_file.GetData(), renderer, sound_system);
      // Kept apart because Process overwrites slider->speed with a value scaled from this one.
      slider_speed = slider->speed;
    } else if (is("Disabled")) {
      ReadClip(reader, clips[k_clip_disabled]);
    } else if (is("Enabled")) {
      ReadClip(reader, clips[k_clip_enabled]);
      click_sound = ReadSound(reader);
    } else if (is("ColumnsNo")) {
      const int n = reader.GetInt(1u);
      // Every row keeps at least one cell.
      columns = n > 0 ? n : 1;
      // This resets the offsets to 0, so SetColumnSpace takes lasting effect only after ColumnsNo.
      column_offsets.assign(columns, 0.0f);
    } else if (is("MarkModify")) {
      mark_x = reader.GetFloat(1u);
      mark_y = reader.GetFloat(2u);
      mark_width_factor = reader.GetFloat(3u);
      mark_height_factor = reader.GetFloat(4u);
    } else if (is("SetColumnSpace")) {
      const int column = reader.GetInt(1u);
      const float offset = reader.GetFloat(2u);
      if (column >= 0 && column < columns) column_offsets[column] = offset;
    } else {
      for (const margin_t& m : margins) {
        if (is(m.command)) {
          *m.value = reader.GetFloat(1u);
          break;
        }
      }
    }
  }
}

void list_box_control_c::AddItem(const char16_t* _item_name) { rows.emplace_back(_item_name ? _item_name : u""); }

void list_box_control_c::AddRow(const char* _text) { rows.emplace_back(_text ? _text : ""); }

void list_box_control_c::RemoveItem(const char16_t* _item_name) {
  if (!_item_name)
    rows.clear();
  else if (selected_row >= 0 && selected_row < static_cast<int>(rows.size()))
    rows.erase(rows.begin() + selected_row);
  selected_row = -1;
}

void list_box_control_c::RemoveRow(int _index) {
  if (_index < 0) {
    rows.clear();
    selected_row = -1;
    return;
  }
  if (_index >= static_cast<int>(rows.size())) return;
  rows.erase(rows.begin() + _index);
  // Removing the only row gives last = -1, which also clears the selection.
  const int last = static_cast<int>(rows.size()) - 1;
  if (selected_row > last) selected_row = last;
}

void list_box_control_c::SetVolume(float _decibels) { SetGain(click_sound.get(), _decibels); }

void list_box_control_c::Disable(bool _enable) {
  // True enables, which also ends a mouse-over state until the next Process.
  state = _enable ? k_menu_enabled : k_menu_disabled;
  clips[_enable ? k_clip_enabled : k_clip_disabled].Play(border.get(), 0.0f);
}

bool list_box_control_c::IsDisabled() { return state != k_menu_disabled; }

void list_box_control_c::GetState(menu_ret_c& _ret) {
  _ret.Reset();
  _ret.index = selected_row;
  // Reading clears clicked, so a click is reported to one caller only.
  _ret.flag = clicked;
  clicked = false;
}

void list_box_control_c::SetState(menu_ret_c* _ret) {
  // An empty text selects by index, which is stored unchecked; otherwise the first equal row is
  // taken, and with no match the selection stays. _ret must not be null.
  if (_ret->text.GetLength() == 0) {
    selected_row = _ret->index;
    return;
  }
  const wstring_c wanted(_ret->text);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == wanted) {
      selected_row = static_cast<int>(i);
      return;
    }
  }
}

void list_box_control_c::MouseMove(float _x, float _y, int _a, int _b) {
  mouse = vector2_c(_x, _y);
  if (slider) slider->MouseMove(_x, _y, _a, _b);
}

void list_box_control_c::MouseDown() {
  if (slider) slider->MouseDown();
}

void list_box_control_c::MouseUp() {
  if (slider) slider->MouseUp();
}

void list_box_control_c::MouseClick() {
  const float rows_top = top + up_margin;
  if (state == k_menu_mouse_over && border_area[0] < mouse.x && mouse.x < border_area[2] && rows_top < mouse.y &&
      mouse.y < rows_top + visible_rows * row_height) {
    // With rows_top 0.25, row_height 0.1, first_row 3 and the mouse at 0.47, 0.22 / 0.1 truncates
    // to 2 and gives row 5. A row height of 0 doesn't reach the division, since visible_rows is
    // then 0 and the test above fails.
    const int row = static_cast<int>((mouse.y - rows_top) / row_height) + first_row;
    if (row < static_cast<int>(rows.size())) {
      // Clicking the selected row again makes no sound and isn't reported.
      if (row != selected_row) {
        clicked = true;
        Play(click_sound.get());
      }
      selected_row = row;
    }
  }
  if (slider) slider->MouseClick();
}

// The arguments are ignored in favour of the stored mouse position; all four edges count as
// inside.
bool list_box_control_c::IsInside(float, float) {
  return left <= mouse.x && mouse.x <= right && top <= mouse.y && mouse.y <= bottom;
}

void list_box_control_c::Process(float _time) {
  const int row_count = static_cast<int>(rows.size());
  if (slider) {
    // The more rows are hidden, the smaller the slider's speed: 30 rows with 10 visible give a
    // twentieth of slider_speed. visible_rows is still the previous frame's here.
    const int n = std::abs(row_count - visible_rows);
    slider->speed = n ? slider_speed / static_cast<float>(n) : slider_speed;
  }
  const bool inside = IsInside(0.0f, 0.0f);
  if (inside && state == k_menu_enabled) {
    state = k_menu_mouse_over;
    hover_start = _time;
  } else if (!inside && state == k_menu_mouse_over) {
    state = k_menu_enabled;
  }
  if (slider) slider->SetTransition(transition);
  // Without a font or a row height there are no rows to show.
  const float fit = row_height > 0.0f && font ? (bottom - top - up_margin - down_margin) / row_height : 0.0f;
  // Only whole rows count: a height of 0.75 with rows of 0.1 shows 7. Margins larger than the box
  // give a negative fit and so no rows.
  visible_rows = fit > 0.0f ? static_cast<int>(fit) : 0;
  if (slider) {
    // The scroll bar is wanted only when rows overflow. Here too true means enabled, so the slider
    // is turned off when every row fits and turned on only while the list itself is enabled.
    if (visible_rows >= row_count) {
      if (slider->IsDisabled()) slider->Disable(false);
    } else if (!slider->IsDisabled() && IsDisabled()) {
      slider->Disable(true);
    }
  }
  // The border, and with it the clickable width, ends one row_height short of the right edge,
  // where the slider sits.
  border_area[0] = left, border_area[1] = top, border_area[2] = right - row_height, border_area[3] = bottom;
  slider_area[0] = right - k_slider_width, slider_area[1] = top, slider_area[2] = right, slider_area[3] = bottom;
  if (slider) {
    slider->left = slider_area[0], slider->top = slider_area[1];
    slider->right = slider_area[2], slider->bottom = slider_area[3];
  }
  if (mark) {
    mark->SetDissolve(transition);
    if (border) border->SetDissolve(transition);
  }
  PlaceScene(border.get(), border_area[0], border_area[1], border_area[2] - border_area[0],
             border_area[3] - border_area[1]);
  AdvanceScene(border.get(), _time);
  const int r = selected_row - first_row;
  if (r >= 0 && r < visible_rows && mark) {
    const float w2 = font ? font->GetTextWidth(u"  ") : 0.0f;
    const float x = mark_x + border_area[0] + left_margin;
    const float y = r * row_height + mark_y + top + up_margin;
    const float width = (border_area[2] - border_area[0] - left_margin - right_margin + w2) * mark_width_factor;
    PlaceScene(mark.get(), x, y, width, mark_height_factor * row_height);
    AdvanceScene(mark.get(), _time);
  }
  // The slider goes last so that it sees the speed, state and rectangle set above.
  if (slider && slider->IsDisabled()) slider->Process(_time);
}

void list_box_control_c::Render() {
  if (border) border->Render();
  const int row_count = static_cast<int>(rows.size());
  const bool any = row_count > 0 && visible_rows > 0;
  if (any) {
    int last = row_count;
    first_row = 0;
    if (visible_rows < row_count) {
      menu_ret_c position;
      if (slider) slider->GetState(position);
      // 50 rows with 10 visible and a position of 0.5 give first_row 20 and rows 20 to 29. The
      // position has to stay within 0 to 1, or rows[i] below would run out of range.
      first_row = static_cast<int>(static_cast<float>(row_count - visible_rows) * position.value);
      last = first_row + visible_rows;
    }
    for (int i = first_row; i < last; ++i) {
      const bool selected = i == selected_row;
      const float y = (i - first_row) * row_height + border_area[1] + up_margin;
      const wstring_c& text = rows[i];
      if (columns == 1) {
        DrawCell(text.GetData(), left + left_margin, right - right_margin, y, selected);
        continue;
      }
      // Field j runs up to the j-th "|"; a row with fewer fields leaves its last columns empty.
      const std::u16string whole(text);
      size_t from = 0;
      for (int j = 0; j < columns; ++j) {
        std::u16string cell;
        // A start past the end means that no field is left. With 3 columns "a|b" gives "a", "b"
        // and an empty cell; fields beyond the last column aren't drawn.
        if (from <= whole.size()) {
          const size_t bar = whole.find(u'|', from);
          cell = whole.substr(from, bar == std::u16string::npos ? std::u16string::npos : bar - from);
          from = bar == std::u16string::npos ? whole.size() + 1 : bar + 1;
        }
        const float x = left + column_offsets[j];
        const float x_end = j == columns - 1 ? right - right_margin : x + column_offsets[j + 1];
        if (x < x_end) DrawCell(cell.c_str(), x, x_end, y, selected);
      }
    }
  }
  if (slider && slider->IsDisabled()) slider->Render();
  const int r = selected_row - first_row;
  // SetState can store any index, so the row count is tested again before the mark is drawn over
  // the text.
  if (any && mark && r >= 0 && r < visible_rows && selected_row < row_count) mark->Render();
}

void list_box_control_c::DrawCell(const char16_t* _text, float _x, float _x_end, float _y, bool _selected) {
  if (!font) return;
  const std::u16string shown = FitText(*font, _text ? _text : u"", _x_end - _x);
  font_c& look = _selected && selected_font ? *selected_font : *font;
  look.DrawText(_x, _y, shown.c_str(), _selected ? selected_color : default_color, transition, 0);
}
