// A named chain of further pages of a page, in the order of their "AddDialogChain" lines; it owns them.
#pragma once

#include <memory>
#include <vector>

#include "core/string.h"

class any_menu_c;

class dialog_chain_c {
 public:
  explicit dialog_chain_c(const char* _name);
  ~dialog_chain_c();

  string_c name;
  std::vector<std::unique_ptr<any_menu_c>> pages;
};
