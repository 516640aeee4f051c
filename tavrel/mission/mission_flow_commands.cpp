// The commands of the host's own flow: waits, timers and events, receivers, targets, objectives and the result.
#include <cmath>
#include <stdexcept>
#include <string>

#include "mission/mission_commands.h"
#include "mission/mission_script.h"
#include "shell/state_game.h"

namespace {

// The global of the name, which must be a function; it is left off the stack. Read without metamethods, as the
// host reads it when the record fires.
void RequireFunction(lua_State* _state, const char* _name, const char* _format) {
  lua_pushstring(_state, _name ? _name : "");
  lua_rawget(_state, LUA_GLOBALSINDEX);
  const bool function = lua_isfunction(_state, -1);
  lua_pop(_state, 1);
  if (!function) throw std::runtime_error(string_c(_format, _name ? _name : "").GetData());
}

// A time a record or a wait is kept by. NaN is refused: a wait until NaN never ends, and a record due at NaN is due
// at every look, so it would fire as often as a step lets it. A timer's periods must be finite as well, since a draw
// from an infinite one is NaN when the draw is 0.
float ReadTime(lua_State* _state, int _index, const char* _command, bool _period = false) {
  const float time = ReadFloat(_state, _index);
  if (_period && !std::isfinite(time))
    throw std::runtime_error(std::string(_command) + "(): the period is not a finite number");
  if (std::isnan(time)) throw std::runtime_error(std::string(_command) + "(): the time is not a number");
  return time;
}

// A wait only suspends the mission file itself; elsewhere Lua refuses the yield with its own error.
int Suspend(lua_State* _state, mission_script_c* _host, bool& _flag) {
  if (_state == _host->GetScriptThread()) _flag = true;
  return lua_yield(_state, 0);
}

}  // namespace

Z_MISSION_COMMAND(Timer) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  const char* name = lua_tostring(_state, 1);
  const float min_period = ReadTime(_state, 2, "Timer", true);
  RequireFunction(_state, name, "Trying to register non existing timer function %s");
  const float max_period = lua_isnumber(_state, 3) ? ReadTime(_state, 3, "Timer", true) : min_period;
  const float next = host->level->level_time + host->level->random.RandomRange(min_period, max_period);
  host->AddTimer("Timer", name, min_period, max_period, next);
  return 0;
}

Z_MISSION_COMMAND(Event) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  const char* name = lua_tostring(_state, 1);
  const float delay = ReadTime(_state, 2, "Event");
  RequireFunction(_state, name, "Trying to register non existing event function %s");
  host->AddTimer("Event", name, -1.0f, -1.0f, host->level->level_time + delay);
  return 0;
}

Z_MISSION_COMMAND(KillTimer) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  const string_c name(lua_tostring(_state, 1));
  for (auto it = host->timers.begin(); it != host->timers.end(); ++it)
    if (it->function == name) {
      host->timers.erase(it);
      break;
    }
  return 0;
}

Z_MISSION_COMMAND(KillTimersAndEvents) {
  mission_script_c::FromCommand(_state)->timers.clear();
  return 0;
}

Z_MISSION_COMMAND(RegisterEventReceiver) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  const char* name = lua_tostring(_state, 1);
  mission_script_c::CheckRoom("RegisterEventReceiver", host->event_receivers.size(), mission_script_c::k_max_receivers,
                              "event receivers");
  mission_script_c::CheckName("RegisterEventReceiver", name);
  host->event_receivers.emplace_back(name);
  return 0;
}

Z_MISSION_COMMAND(Wait) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  const float time = ReadTime(_state, 1, "Wait");
  if (_state == host->GetScriptThread()) host->wake_time = host->level->level_time + time;
  return Suspend(_state, host, host->waiting_for_time);
}

Z_MISSION_COMMAND(WaitMessage) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  const float time = lua_isnumber(_state, 2) ? ReadTime(_state, 2, "WaitMessage") : 0.0f;
  if (_state == host->GetScriptThread()) {
    host->awaited_message = ReadInt(_state, 1);
    host->wake_time = time;
  }
  return Suspend(_state, host, host->waiting_for_message);
}

Z_MISSION_COMMAND(GetMissionTime) {
  lua_pushnumber(_state, mission_script_c::FromCommand(_state)->level->level_time);
  return 1;
}

Z_MISSION_COMMAND(StopScript) {
  mission_script_c::FromCommand(_state)->stopped = true;
  return 0;
}

Z_MISSION_COMMAND(Nothing) { return (void)_state, 0; }

Z_MISSION_COMMAND(AddTarget) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  mission_target_t target;
  target.kind = ReadInt(_state, 1);
  if (target.kind == 1) {
    target.moving_object = ReadInt(_state, 3);
    target.radius = lua_isnumber(_state, 4) ? ReadFloat(_state, 4) : 100.0f;
  }
  ForEachObjectId(_state, 2, "AddTarget", [&](int32_t _id) {
    mission_script_c::CheckRoom("AddTarget", host->target_objects + target.objects.size(),
                                mission_script_c::k_max_target_objects, "target objects");
    target.objects.push_back(_id);
  });
  if (target.objects.empty()) {
    lua_pushnumber(_state, 0);
    return 1;
  }
  const int32_t id = host->next_target_id++;
  host->target_objects += target.objects.size();
  host->targets[id] = std::move(target);
  lua_pushnumber(_state, id);
  return 1;
}

Z_MISSION_COMMAND(Achived) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  auto it = host->targets.find(ReadInt(_state, 1));
  lua_pushboolean(_state, it == host->targets.end() || it->second.settled);
  return 1;
}

Z_MISSION_COMMAND(ShowObjective) {
  mission_script_c::FromCommand(_state)->RefreshObjectives(false);
  return 0;
}

Z_MISSION_COMMAND(InternalRemoveObjective) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  const int32_t id = ReadInt(_state, 1);
  for (auto it = host->objectives.begin(); it != host->objectives.end(); ++it)
    if (it->first_message_id == id) {
      host->objectives.erase(it);
      break;
    }
  host->RefreshObjectives(false);
  return 0;
}

Z_MISSION_COMMAND(EndMission) {
  CommandLevel(_state)->SetMissionResult(ReadInt(_state, 1), ReadFloat(_state, 2));
  return 0;
}
