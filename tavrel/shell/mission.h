// The career's missions, read once at start from the mission list file.
#pragma once

#include <memory>
#include <vector>

#include "core/string.h"

// One mission of the career; its number in the game is its index in the list plus 1.
struct mission_info_t {
  string_c script;  // the mission's Lua script
  string_c map;     // the scene shown on the career page's map board
  string_c voice;   // the spoken briefing, may be empty
  string_c premovie;
  string_c postmovie;
};

using mission_list_t = std::vector<std::unique_ptr<mission_info_t>>;

// Empties the list, then appends one mission per "add_mission" line (letter case ignored; other commands are
// skipped). A line without "script" or "map" raises command_error_c "Parameter not found!"; a missing file the
// loader's file_error_c.
void LoadMissionList(mission_list_t& _missions, const char* _path);
