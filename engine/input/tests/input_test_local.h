// Shared by the controller library's tests: a fake device set and actions bound by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crt/file_io.h"
#include "dinput/fake_dinput.h"
#include "input/controllers.h"

namespace input_test {

using dinput_fake::object_t;

// A stick of two absolute axes (X 0, Y 4) of the given range and two buttons (48, 49).
inline std::vector<object_t> StickObjects(int32_t _min = 0, int32_t _max = 65535) {
  return {{0, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), "X Axis", _min, _max},
          {4, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1), "Y Axis", _min, _max},
          {48, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(0), "Button 1"},
          {49, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(1), "Button 2"}};
}

inline input_action_t Action(const char* _name, controller_device_c* _device, uint32_t _id, float _max_time = 0,
                             float _centre_time = 0, bool _connected = false) {
  input_action_t action;
  action.name = _name;
  action.device = _device;
  action.device_guid = _device ? _device->instance_guid : GUID{};
  action.object_id = _id;
  action.max_time = _max_time;
  action.centre_time = _centre_time;
  action.connected = _connected;
  return action;
}

// Runs in a folder of its own and goes back afterwards.
class folder_c {
 public:
  explicit folder_c(const std::string& _dir) {
    char here[4096];
    old_ = crt_getcwd(here, sizeof here) ? here : ".";
    EXPECT_EQ(crt_chdir(_dir.c_str()), 0);
  }
  ~folder_c() { crt_chdir(old_.c_str()); }

 private:
  std::string old_;
};

}  // namespace input_test
