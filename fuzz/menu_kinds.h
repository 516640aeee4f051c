// Drives the menu controls of one kind from fuzzed bytes: the bytes up to the first 0 are the control's
// description file ("d.txt"), those up to the second 0 the description of an embedded slider ("s.txt"), the rest
// a stream of events (mouse, keys, frames, drawing, values, items). "b.scn" is an empty scene; every other file is
// missing. Construction may fail with the reader's errors; nothing else may go wrong, and the values the controls
// keep in range must stay there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ofs_file.h"
#include "core/script_loader.h"
#include "menu/board_control.h"
#include "menu/combo_box_control.h"
#include "menu/list_box_control.h"
#include "menu/slider_control.h"
#include "menu/slider_horizontal_control.h"
#include "menu/text_box_control.h"
#include "menu/text_window_control.h"
#include "menu/tool_tip.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"

namespace menu_fuzz {

// RunKind turns one input into two small text files and an event stream, builds the control
// through Make while files_c answers its file reads, then plays the events on it. One events_c is
// the shared cursor: Rectangle, Special and the loop in RunKind all draw their arguments from it,
// so what a byte means depends on how many the events before it used. Check runs after each event
// and aborts once a control's value has left its range.
enum kind_e {
  k_slider,
  k_slider_horizontal,
  k_tool_tip,
  k_list_box,
  k_board,
  k_text_window,
  k_text_box,
  k_combo_box,
  k_kind_count
};

// Nothing hands this object to the controls: constructing a loader is what puts it in use, as
// MakeCurrent in no_files.h also relies on. It must exist before Make and stay alive through the
// events, since a board asks for "b.scn" again in Special.
class files_c : public file_loader_c {
 public:
  files_c(std::string _description, std::string _slider, std::vector<uint8_t> _scene)
      : description_(std::move(_description)), slider_(std::move(_slider)), scene_(std::move(_scene)) {}
  uint32_t GetSize(const char* _path) override { return uint32_t(Find(_path).second); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const auto file = Find(_path);
    // A short buffer is an error rather than a partial copy, so a successful Load has delivered
    // the whole file.
    if (file.second > _buffer_size) throw file_error_c(_path, 0);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (file.second) memcpy(_buffer, file.first, file.second);
    return uint32_t(file.second);
  }

 private:
  // The pointer refers to the members' own storage, so it is valid only as long as this object.
  // Names are compared exactly, including case.
  std::pair<const void*, size_t> Find(const char* _path) const {
    if (strcmp(_path, "d.txt") == 0) return {description_.data(), description_.size()};
    if (strcmp(_path, "s.txt") == 0) return {slider_.data(), slider_.size()};
    if (strcmp(_path, "b.scn") == 0) return {scene_.data(), scene_.size()};
    throw file_error_c(_path, 2);
  }
  std::string description_, slider_;
  std::vector<uint8_t> scene_;
};

// The bytes of an empty saved scene, made once.
inline const std::vector<uint8_t>& SceneBytes() {
  static const std::vector<uint8_t> bytes = [] {
    // The saver is not passed to the file either; being constructed before the file is written
    // puts it in use.
    class memory_saver_c : public file_saver_c {
     public:
      void Save(const char*, const void* _data, uint32_t _size) override {
        saved.assign(static_cast<const uint8_t*>(_data), static_cast<const uint8_t*>(_data) + _size);
      }
      std::vector<uint8_t> saved;
    } saver;
    scene_c scene("b", nullptr);
    ofs_file_c file("b.scn");
    scene.Save(file);
    // The return below copies the saved bytes, so anything delivered after it would be lost; the
    // file is closed first.
    file.Close();
    return saver.saved;
  }();
  return bytes;
}

class events_c {
 public:
  events_c(const uint8_t* _data, size_t _size) : data_(_data), size_(_size) {}
  bool More() const { return at_ < size_; }
  // Past the end this yields 0 without moving, so handlers may ask for more bytes than are left
  // and need no checks of their own.
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Fractions from -0.1 to 1.175, so that edges and the outside are reached.
  float Place() { return Byte() / 200.0f - 0.1f; }
  // The first byte gives a length of 0 to 47, and the text ends early when the input does.
  std::u16string Text() {
    std::u16string text;
    for (int n = Byte() % 48; n > 0 && More(); --n) {
      const uint8_t b = Byte();
      // The top bytes give carriage returns, line feeds, spaces and lone surrogates.
      static const char16_t k_special[8] = {u'\r', u'\n', u' ', u' ', 0xD800, 0xDC00, u'|', 0x0105};
      // A zero byte becomes 1 because callers pass the text on as c_str(), where a zero would cut
      // it short. The bytes 03 41 00 F9 give "A", character 1 and a line feed.
      text += b >= 0xF8 ? k_special[b - 0xF8] : static_cast<char16_t>(b ? b : 1);
    }
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The edges are drawn independently, so right may lie left of left and bottom above top: inverted
// and empty rectangles are part of the test.
template <typename C>
void SetRectangle(C& _control, events_c& _events) {
  _control.left = _events.Place();
  _control.top = _events.Place();
  _control.right = _events.Place();
  _control.bottom = _events.Place();
}

// What each kind does with the kind-specific event, and what it must keep in range.
inline void Special(any_menu_control_c& _control, kind_e _kind, events_c& _events, float _time) {
  // Read before the switch, so kinds without a case of their own use up one byte too.
  const uint8_t b = _events.Byte();
  switch (_kind) {
    case k_tool_tip: {
      auto& tip = static_cast<tool_tip_c&>(_control);
      // Static, so the characters given to Update outlive this call; they last until the next tool
      // tip event assigns a new text.
      static std::u16string text;
      text = _events.Text();
      tip.FadeFor(b / 50.0f);
      tip.Update(_time, _events.Place(), _events.Place(), b & 1 ? nullptr : text.c_str());
      break;
    }
    case k_list_box: {
      auto& list = static_cast<list_box_control_c&>(_control);
      // An odd b adds a row: 27 gives seven times "b" and then "|x". An even b removes one, with
      // an index from -7 to 7, as the remainder keeps the sign of the byte.
      if (b & 1)
        list.AddRow(std::string(b % 20, char('a' + b % 26)).append("|x").c_str());
      else
        list.RemoveRow(static_cast<int8_t>(_events.Byte()) % 8);
      break;
    }
    case k_board: {
      auto& board = static_cast<board_control_c&>(_control);
      if (b % 3 == 0) board.GoIn();
      if (b % 3 == 1) board.GoOut();
      if (b % 3 == 2) board.SetBody("b.scn");
      break;
    }
    case k_text_window: {
      auto& window = static_cast<text_window_control_c&>(_control);
      if (b & 1) {
        // The temporary string lives only until the end of this statement. With bit 2 set the text
        // is null and no text bytes are drawn.
        window.SetText(b & 2 ? nullptr : _events.Text().c_str());
      } else {
        // b is even here, so the scroll runs from -0.5 to 2.04, beyond both ends of 0 to 1.
        window.SetScroll(b / 100.0f - 0.5f);
      }
      window.IsOverflowing();
      break;
    }
    case k_text_box:
      static_cast<text_box_control_c&>(_control).text = _events.Text().c_str();
      break;
    default:
      break;
  }
}

inline void Check(any_menu_control_c& _control, kind_e _kind) {
  if (_kind == k_slider) {
    const float value = static_cast<slider_control_c&>(_control).value;
    // Written as a negated range test so that NaN, which fails both comparisons, aborts as well.
    if (!(value >= 0.0f && value <= 1.0f)) std::abort();
  } else if (_kind == k_list_box) {
    const auto& list = static_cast<list_box_control_c&>(_control);
    if (list.visible_rows < 0 || list.first_row < 0) std::abort();
  } else if (_kind == k_text_box) {
    const auto& box = static_cast<text_box_control_c&>(_control);
    if (box.caret < 0) std::abort();
  } else if (_kind == k_combo_box) {
    if (static_cast<combo_box_control_c&>(_control).first_visible < 0) std::abort();
  }
}

// The description is read during construction, so a malformed one throws from here into RunKind.
// The default case stands for the combo box.
inline std::unique_ptr<any_menu_control_c> Make(kind_e _kind, renderer_c* _renderer) {
  switch (_kind) {
    case k_slider:
      return std::make_unique<slider_control_c>("c", "d.txt", _renderer, nullptr);
    case k_slider_horizontal:
      return std::make_unique<slider_horizontal_control_c>("c", "d.txt", _renderer, nullptr);
    case k_tool_tip:
      return std::make_unique<tool_tip_c>("d.txt", _renderer, nullptr);
    case k_list_box:
      return std::make_unique<list_box_control_c>("c", "d.txt", _renderer, nullptr);
    case k_board:
      return std::make_unique<board_control_c>("c", "d.txt", _renderer, nullptr);
    case k_text_window:
      return std::make_unique<text_window_control_c>("c", "d.txt", _renderer, nullptr);
    case k_text_box:
      return std::make_unique<text_box_control_c>("c", "d.txt", _renderer, nullptr);
    default:
      return std::make_unique<combo_box_control_c>("c", "d.txt", _renderer, nullptr);
  }
}

// The cast must name a type that has the four edges; both sliders share theirs in slider_base_c.
// For the tool tip and the board nothing is drawn from the stream.
inline void Rectangle(any_menu_control_c& _control, kind_e _kind, events_c& _events) {
  switch (_kind) {
    case k_slider:
    case k_slider_horizontal:
      SetRectangle(static_cast<slider_base_c&>(_control), _events);
      break;
    case k_list_box:
      SetRectangle(static_cast<list_box_control_c&>(_control), _events);
      break;
    case k_text_window:
      SetRectangle(static_cast<text_window_control_c&>(_control), _events);
      break;
    case k_text_box:
      SetRectangle(static_cast<text_box_control_c&>(_control), _events);
      break;
    case k_combo_box:
      SetRectangle(static_cast<combo_box_control_c&>(_control), _events);
      break;
    default:
      break;
  }
}

// One input for one kind.
inline void RunKind(kind_e _kind, const uint8_t* _data, size_t _size) {
  const uint8_t* end = _data + _size;
  const uint8_t* first = std::find(_data, end, uint8_t(0));
  // Without a first zero the whole input is the description, and first + 1 would lie past the end.
  // For "ab", 0, "cd", 0, 7 the zeros are at 2 and 5, leaving the single event byte 7.
  const uint8_t* second = first == end ? end : std::find(first + 1, end, uint8_t(0));
  files_c files(std::string(_data, first), first == end ? std::string() : std::string(first + 1, second), SceneBytes());
  recording_renderer_c renderer;
  renderer.SetResolution(800, 600, 800, 600);
  // Declared after the files and the renderer, so it is destroyed before them and its renderer
  // pointer stays valid to the last.
  std::unique_ptr<any_menu_control_c> control;
  try {
    // Only construction is guarded; an exception from a later event leaves RunKind.
    control = Make(_kind, &renderer);
  } catch (const command_error_c&) {
    return;
  } catch (const file_error_c&) {
    return;
  }
  events_c events(second == end ? end : second + 1, second == end ? 0 : size_t(end - second - 1));
  float time = 0.0f;
  for (int n = 0; n < 4000 && events.More(); ++n) {
    // The recording renderer logs every call; a long input must not grow it without end.
    if (renderer.calls.size() > 10000) renderer.calls.clear();
    const uint8_t op = events.Byte();
    // The low four bits choose the operation and bit 0x10 a variant of it: 0x19 is operation 9,
    // SetState, with a text.
    switch (op % 16) {
      case 0: {
        const float x = events.Place(), y = events.Place();
        // Both places are read even when the variant replaces them with -1, so the flag does not
        // shift the bytes that follow.
        control->MouseMove(op & 0x10 ? -1.0f : x, op & 0x10 ? -1.0f : y, 0, 0);
        break;
      }
      case 1:
        control->MouseDown();
        break;
      case 2:
        control->MouseUp();
        break;
      case 3:
        control->MouseClick();
        break;
      case 4:
        control->KeyDown(events.Byte());
        break;
      case 5:
        control->KeyChar(events.Byte() | events.Byte() << 8);
        break;
      case 6: {
        // Time never runs backwards: a step is 0 to 5.1, and a zero byte repeats the same moment.
        // The control's own clock is set before Process so that both agree.
        time += events.Byte() / 50.0f;
        control->now = time;
        control->Process(time);
        if (_kind != k_tool_tip) {
          menu_ret_c ret;
          control->GetState(ret);
        }
        break;
      }
      case 7:
        control->Render();
        break;
      case 8:
        if (_kind != k_tool_tip) control->Disable(op & 0x10);
        break;
      case 9: {
        menu_ret_c ret;
        // Signed bytes give values from -2.56 to 2.54 and indices from -128 to 127, so negative
        // and too large ones reach the control. They are read before the kind is tested, which
        // keeps the stream in step for the tool tip.
        ret.value = static_cast<int8_t>(events.Byte()) / 50.0f;
        ret.index = static_cast<int8_t>(events.Byte());
        if (op & 0x10) ret.text = string_c(std::string(events.Byte() % 8, char('a' + op % 26)).c_str());
        if (_kind != k_tool_tip) control->SetState(&ret);
        break;
      }
      case 10:
        if (_kind == k_list_box || _kind == k_combo_box) control->AddItem(events.Text().c_str());
        break;
      case 11:
        if (_kind == k_list_box || _kind == k_combo_box) control->RemoveItem(op & 0x10 ? nullptr : u"x");
        break;
      case 12:
        // Covers 0 to 1 with both ends included.
        control->SetTransition(events.Byte() / 255.0f);
        break;
      case 13:
        Rectangle(*control, _kind, events);
        break;
      case 14:
        Special(*control, _kind, events, time);
        break;
      default:
        control->SetVolume(static_cast<int8_t>(events.Byte()));
        break;
    }
    // Checked after each event rather than once at the end, so an abort points at the event that
    // broke the range.
    Check(*control, _kind);
  }
}

}  // namespace menu_fuzz
