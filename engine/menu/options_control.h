// An option group of a tab control: a button that opens the tab's board with its elements, which behave as radio
// buttons; its caption shows the prefix and the chosen element's caption.
#pragma once

#include <memory>
#include <vector>

#include "menu/button_control.h"

class options_control_c : public button_control_c {
 public:
  using button_control_c::button_control_c;
  ~options_control_c() override;

  void Process(float _time) override;

  bool chosen = false;
  string_c prefix;
  std::vector<std::unique_ptr<button_control_c>> elements;
  button_control_c* selection = nullptr;
};
