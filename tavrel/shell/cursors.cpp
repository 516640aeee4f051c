/*
 * Loads the cursor files into numbered slots, shows one by its index and destroys them at the end.
 */
#include "shell/cursors.h"

#include <stdexcept>

void cursors_c::Load() {
  static const char* const k_files[k_count] = {nullptr, "movies\\select.cur", "movies\\wait.ani", "movies\\move.ani",
                                               "movies\\attack.ani"};
  bool missing = false;
  // Slot 0 has no file. Every file is tried before the error is thrown.
  for (int i = 1; i < k_count; ++i) {
    cursors_[i] = LoadCursorFromFileA(k_files[i]);
    missing = missing || !cursors_[i];
  }
  if (missing) throw std::runtime_error("Cannot load cursor");
}

cursors_c::~cursors_c() {
  for (HCURSOR cursor : cursors_) {
    if (!cursor) continue;
    // A cursor still on show is taken down first, since Windows forbids destroying one in use.
    if (GetCursor() == cursor) SetCursor(nullptr);
    DestroyCursor(cursor);
  }
}

void cursors_c::Set(int _index) {
  if (_index == none) {
    if (GetCursor()) SetCursor(nullptr);
  } else if (HCURSOR cursor = Cursor(_index)) {
    if (GetCursor() != cursor) SetCursor(cursor);
  }
  current_ = _index;
}
