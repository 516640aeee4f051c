// One attached DirectInput device: a data format of its own built from the axes and buttons the device reports,
// its state read once a frame, the present value of any of its objects, and its force-feedback effects.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "dinput/dinput.h"

// Raises std::runtime_error for a result other than 0: "Description:\n%s\n\nFile <%s>\nLine %d", with the
// description of the code and the base name of the source file.
void CheckDirectInputResult(const char* _file, int _line, HRESULT _result);

// The effects made from one effect file, named by the file's base name.
struct ff_effect_group_t {
  string_c name;
  std::vector<IDirectInputEffect*> effects;
};

class controller_device_c {
 public:
  enum kind_e { k_button = 0, k_axis = 1, k_mouse_axis = 2 };
  // Lost input is answered by at most this many acquire attempts, 10 ms apart.
  static constexpr int k_max_acquire_attempts = 50;

  controller_device_c(const char* _name, const GUID& _instance);
  ~controller_device_c();
  controller_device_c(const controller_device_c&) = delete;
  controller_device_c& operator=(const controller_device_c&) = delete;

  // Creates, formats and acquires the device; a failing call raises (CheckDirectInputResult).
  void Setup(IDirectInput8A* _input, HWND _window);
  // Reads the current state; a failure keeps the last one.
  bool Poll();
  // The value of the object with that id: a button 0 or 1 (kind 0), an axis -1..1 (kind 1), a mouse axis its
  // counts (kind 2); an id the device does not have reads 0 of kind 0.
  float ReadObject(uint32_t _id, int* _kind) const;

  // The object's index among the objects, or -1.
  int FindObject(uint32_t _id) const;
  bool IsButton(int _object) const { return (object_formats[size_t(_object)].dwType & DIDFT_BUTTON) != 0; }
  bool IsAxis(int _object) const { return (object_formats[size_t(_object)].dwType & DIDFT_AXIS) != 0; }
  int32_t AxisValue(const std::vector<uint8_t>& _state, int _object) const;
  // The range DirectInput gives for an absolute axis; false when it gives none.
  bool AxisRange(int _object, int32_t* _min, int32_t* _max) const;
  bool IsSystemMouse() const { return instance_guid == GUID_SysMouse; }
  bool IsSystemKeyboard() const { return instance_guid == GUID_SysKeyboard; }

  bool ready = false;
  GUID instance_guid;
  string_c name;
  std::vector<DIOBJECTDATAFORMAT> object_formats;
  std::vector<string_c> object_names;
  std::vector<uint32_t> object_ids;
  uint32_t object_count = 0;
  IDirectInputDevice8A* device = nullptr;
  uint32_t state_size = 0;
  std::vector<uint8_t> current_state;
  std::vector<uint8_t> reference_state;
  std::vector<ff_effect_group_t> effect_groups;
  bool effect_started = false;

 private:
  void ReleaseEffects();
};

// Loads every "FFEffects\\*.ffe" (letter case ignored, in name order) into effect groups; nothing for the system
// keyboard and mouse. A file that does not read gives no effects and a line in the log.
void LoadForceFeedbackEffects(controller_device_c& _device);
