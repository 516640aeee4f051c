// The two setup dialogs a host program may show before it makes the renderer, and the rules behind their
// controls. No host of ours carries the dialog templates, so showing fails and nothing is saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/d3d_display_config.h"
#include "win32/windows_types.h"

namespace d3d_setup_dialogs {

constexpr int k_display_text_count = 6;
constexpr int k_graphics_text_count = 7;

// The lines of _texts_file, trimmed of blanks and tabs with empty lines dropped, when exactly _count remain;
// otherwise the built-in texts of the dialog with that many texts.
std::vector<std::string> ReadTexts(const char* _texts_file, int _count);

// A mode in a combo box entry's 32 bits: width / 4, height / 4, colour bits / 8, frequency.
uint32_t PackMode(const d3d_display_config_c& _mode);
d3d_display_config_c UnpackMode(uint32_t _packed);
// The entry nearest to _mode by the sum of the fields' distances; the first of equals wins.
size_t NearestEntry(const std::vector<uint32_t>& _entries, const d3d_display_config_c& _mode);

}  // namespace d3d_setup_dialogs

// True when the user confirmed the dialog and the settings were saved.
bool ShowDisplaySetup(HINSTANCE _instance, const char* _company, const char* _product, const char* _caption,
                      const char* _texts_file);
bool ShowGraphicsSetup(HINSTANCE _instance, const char* _company, const char* _product, const char* _caption,
                       const char* _texts_file, uint32_t _available);
