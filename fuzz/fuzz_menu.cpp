// Menu controls built from fuzzed description files and scenes. The input is a set of files: the first byte picks
// the control kind, the text up to the first "\n---" is the description "main", and every "\n---name\n" starts the
// file of that name. Other names are missing. Each control then lives through a few frames of input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/script_loader.h"
#include "core/file_error.h"
#include "core/file_loader.h"
#include "menu/button_control.h"
#include "menu/check_box_control.h"
#include "menu/drag_item_control.h"
#include "menu/drag_square_control.h"
#include "menu/gfx_button_control.h"
#include "menu/progress_bar_control.h"
#include "scene_frame.h"

namespace {

class input_files_c : public file_loader_c {
 public:
  input_files_c(const char* _data, size_t _size) {
    const std::string input(_data, _size);
    std::string name = "main";
    size_t begin = 0;
    while (true) {
      const size_t mark = input.find("\n---", begin);
      files_[name] = input.substr(begin, mark == std::string::npos ? std::string::npos : mark - begin);
      if (mark == std::string::npos) break;
      const size_t name_end = input.find('\n', mark + 4);
      name = input.substr(mark + 4, name_end == std::string::npos ? std::string::npos : name_end - mark - 4);
      if (name_end == std::string::npos) break;
      begin = name_end + 1;
    }
  }
  uint32_t GetSize(const char* _path) override { return static_cast<uint32_t>(Find(_path).size()); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const std::string& file = Find(_path);
    if (file.size() > _buffer_size) throw file_error_c(_path, 0);
    std::memcpy(_buffer, file.data(), file.size());
    return static_cast<uint32_t>(file.size());
  }

 private:
  const std::string& Find(const char* _path) const {
    auto it = files_.find(_path);
    if (it == files_.end()) throw file_error_c(_path, 2);
    return it->second;
  }
  std::map<std::string, std::string> files_;
};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size < 1 || _size > (1u << 16)) return 0;
  input_files_c files(reinterpret_cast<const char*>(_data) + 1, _size - 1);
  recording_renderer_c* renderer = FrameRenderer();
  renderer->SetResolution(64, 48, 64, 48);
  try {
    std::unique_ptr<any_menu_control_c> control = Make(_data[0], renderer);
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
  } catch (const command_error_c&) {
  } catch (const file_error_c&) {
  }
  RunSceneFrame(nullptr);
  return 0;
}
