// The menu system's error for a page name that is not in the set: "Could not find item!" with the name.
#pragma once

#include <stdexcept>

#include "core/string.h"

class list_error_c : public std::runtime_error {
 public:
  explicit list_error_c(const char* _name) : std::runtime_error("Could not find item!"), name_(_name ? _name : "") {}

  const string_c& GetName() const { return name_; }

 private:
  string_c name_;
};
