// The game's four mouse cursors and the current cursor index (0 hides the cursor).
#pragma once

#include "win32/cursor_api.h"

class cursors_c {
 public:
  enum index_e { none = 0, select = 1, wait = 2, move = 3, attack = 4 };
  static constexpr int k_count = 5;

  cursors_c() = default;
  cursors_c(const cursors_c&) = delete;
  cursors_c& operator=(const cursors_c&) = delete;
  // The owner lives for the whole run; its cursors go with it.
  ~cursors_c();

  // Loads the four files relative to the current directory; std::runtime_error "Cannot load cursor" when any
  // of them fails, after all four were tried. The cursors are kept for the whole run.
  void Load();
  // Shows the cursor of an index (only when another one is shown) and stores the index, also one that shows
  // nothing.
  void Set(int _index);
  int CurrentIndex() const { return current_; }
  HCURSOR Cursor(int _index) const { return _index > 0 && _index < k_count ? cursors_[_index] : nullptr; }

 private:
  HCURSOR cursors_[k_count] = {};
  int current_ = 0;
};
