/*
 * Supplies the texts and display-mode arithmetic for two setup dialogs, while both Show functions
 * return false without reading their arguments. A mode travels as one 32-bit entry: PackMode
 * builds it, UnpackMode restores it, and NearestEntry unpacks each candidate to measure how far it
 * lies from a wanted mode. ReadTexts prefers a texts file and falls back to the constant tables.
 * No call leaves state behind for another.
 */
#include "d3d9/d3d_setup_dialogs.h"

#include <fstream>
#include <iterator>

namespace d3d_setup_dialogs {

namespace {

const char* const k_display_texts[k_display_text_count] = {"Display Setup", "OK",      "Cancel",
                                                           "Display Mode",  "Current", "Hz"};
const char* const k_graphics_texts[k_graphics_text_count] = {
    "DirectX Graphics Setup", "OK", "Cancel", "Vertical Sync", "Stencil Buffer", "Depth Test Quality", "Antialiasing"};

uint64_t Distance(uint32_t _a, uint32_t _b) { return _a > _b ? _a - _b : _b - _a; }

}  // namespace

std::vector<std::string> ReadTexts(const char* _texts_file, int _count) {
  std::vector<std::string> texts;
  if (_texts_file) {
    std::ifstream in(_texts_file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos) continue;
      texts.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
    }
  }
  // A file with too few or too many lines is dropped as a whole; a missing one leaves the list
  // empty.
  if (texts.size() == static_cast<size_t>(_count)) return texts;
  if (_count == k_display_text_count) return {std::begin(k_display_texts), std::end(k_display_texts)};
  return {std::begin(k_graphics_texts), std::end(k_graphics_texts)};
}

// Division drops remainders: 1366x768, 32 bits, 60 Hz is stored as 341, 192, 4 and 60, and the
// width unpacks as 1364.
uint32_t PackMode(const d3d_display_config_c& _mode) {
  // Each field is masked to its bits, so an out-of-range value cannot spill into its neighbour.
  return (_mode.width / 4 & 0x3FF) | (_mode.height / 4 & 0x3FF) << 10 | (_mode.color_bits / 8 & 0x7) << 20 |
         (_mode.frequency & 0x1FF) << 23;
}

d3d_display_config_c UnpackMode(uint32_t _packed) {
  d3d_display_config_c mode;
  mode.Set((_packed & 0x3FF) * 4, (_packed >> 10 & 0x3FF) * 4, (_packed >> 20 & 0x7) * 8, _packed >> 23);
  return mode;
}

size_t NearestEntry(const std::vector<uint32_t>& _entries, const d3d_display_config_c& _mode) {
  size_t best = 0;
  // Starting at the maximum makes entry 0 the first best. An empty list also returns 0, so check
  // the size before indexing.
  uint64_t best_distance = UINT64_MAX;
  for (size_t i = 0; i < _entries.size(); ++i) {
    const d3d_display_config_c entry = UnpackMode(_entries[i]);
    const uint64_t distance = Distance(entry.width, _mode.width) + Distance(entry.height, _mode.height) +
                              Distance(entry.color_bits, _mode.color_bits) + Distance(entry.frequency, _mode.frequency);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace d3d_setup_dialogs

// Without a template of the host the dialog cannot open, which counts as not confirmed: nothing is saved.
bool ShowDisplaySetup(HINSTANCE, const char*, const char*, const char*, const char*) { return false; }

bool ShowGraphicsSetup(HINSTANCE, const char*, const char*, const char*, const char*, uint32_t) { return false; }
