/*
 * Rebuilds the mission list command by command; a record joins it only once its values are read,
 * so an error midway leaves the missions before it.
 */
#include "shell/mission.h"

#include "core/script_loader.h"

void LoadMissionList(mission_list_t& _missions, const char* _path) {
  _missions.clear();
  script_loader_c loader(_path);
  while (const char* command = loader.ReadCommand()) {
    if (string_c(command) != "add_mission") continue;
    auto mission = std::make_unique<mission_info_t>();
    mission->script = loader.GetValue("script");
    mission->map = loader.GetValue("map");
    // Given a default, these three may be missing.
    mission->premovie = loader.GetValue("premovie", nullptr, "");
    mission->postmovie = loader.GetValue("postmovie", nullptr, "");
    mission->voice = loader.GetValue("voice", nullptr, "");
    _missions.push_back(std::move(mission));
  }
}
