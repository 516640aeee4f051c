#include "mission/mission_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <stdexcept>

#include "audio/sound_script.h"
#include "core/math_lua.h"
#include "core/matrix.h"
#include "input/controllers.h"
#include "level/control_point_object.h"
#include "level/parameter_scene.h"
#include "mission/mission_commands.h"
#include "mission/mission_hud.h"
#include "shell/application.h"
#include "shell/game_systems.h"
#include "shell/state_game.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/gom_profiler_block.h"
#include "world/world_systems.h"
#include "z3k/ray.h"
#include "z3k/rt_sphere.h"
#include "z3k/scene.h"

namespace {

float g_quality_fog_distance = -1.0f;
float g_view_distances[2] = {-1.0f, -1.0f};

// A test's bounds in place of the host's, while set.
const lua_limits_t* g_test_limits = nullptr;

// What the error of an entry stopped by the frame's allowance adds.
const char k_frame_scope[] = " in one frame";

}  // namespace

float GetQualityFogDistance() { return g_quality_fog_distance; }
void SetQualityFogDistance(float _distance) { g_quality_fog_distance = _distance; }
float GetQualityViewDistance(int _which) { return g_view_distances[_which & 1]; }

mission_script_c::mission_script_c(const char* _file, state_game_c* _level) : level(_level) {
  // The level finds its host from the first command on, so an ending in the file's first run counts.
  level->mission_script = this;
  g_quality_fog_distance = -1.0f;
  g_view_distances[0] = g_view_distances[1] = -1.0f;
  SetGlobalGroundLevel(-1.0f);
  level->nearby_query_range = k_query_range;

  limits_ = g_test_limits ? *g_test_limits : k_limits;
  try {
    lua_ = std::make_unique<lua_state_c>(k_memory_limit);
    lua_State* L = lua_->Get();
    // Object callbacks and everything else that enters the script by name run under the same bounds; the first run
    // is a frame of its own, and so is the rest of the level's set-up.
    lua_->SetLimits(limits_);
    lua_->SetAllowance(limits_, k_frame_scope);
    lua_->OpenLibraries(lua_library_base | lua_library_math);
    RegisterMathFunctions(L);
    // Without the game's systems (tests, the fuzzer) the world's sound system serves, if there is one.
    world_systems_c* world = GetWorldSystems();
    RegisterSoundScript(L, level->systems ? level->systems->GetSoundSystem()
                           : world        ? world->GetSoundSystem()
                                          : nullptr);
    size_t count = 0;
    const mission_command_t* commands = MissionCommands(&count);
    for (size_t i = 0; i < count; ++i) RegisterCommand(commands[i].function, commands[i].name);
    LuaSetGlobalFunction(L, "dofile2", LuaGuard<CommandDoFile2>);
    // The base library's file loaders read through the game's file layer too, never the disk or standard input.
    LuaSetGlobalFunction(L, "dofile", LuaGuard<CommandDoFile>);
    LuaSetGlobalFunction(L, "loadfile", LuaGuard<CommandLoadFile>);

    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, Print, 1);
    lua_setglobal(L, "print");
    lua_getglobal(L, "collectgarbage");
    lua_pushcclosure(L, CollectGarbage, 1);
    lua_setglobal(L, "collectgarbage");

    LoadScriptFile(L, _file);
    thread_ = lua_newthread(L);
    thread_ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_xmove(L, thread_, 1);
    LuaLimitedResume(thread_, 0, limits_);
    step_start_ = UsedSeconds();
    lua_->SetAllowance(limits_, k_frame_scope);
  } catch (...) {
    Release(false);
    if (level->mission_script == this) level->mission_script = nullptr;
    throw;
  }

  if (level->systems)
    if (controllers_c* controllers = level->systems->GetControllers())
      for (int i = 0; i < controllers->GetActionCount(); ++i)
        if (controllers->GetAction(i).name == "objective") objective_action = i;
  objective_action_held = false;
}

mission_script_c::~mission_script_c() {
  Release(true);
  if (level->mission_script == this) level->mission_script = nullptr;
}

void mission_script_c::Release(bool _clean) noexcept {
  thread_ = nullptr;
  // OnClean and the finalizers are one entry of the frame. Nothing may leave: the host is also deleted while an
  // error unwinds the playing state.
  const auto clean = [this] {
    try {
      CallGlobal("OnClean", {});
    } catch (...) {
      std::clog << "OnClean: " << NativeExceptionText(std::current_exception()) << std::endl;
    }
  };
  if (lua_) lua_->Close(limits_, _clean ? std::function<void()>(clean) : std::function<void()>());
  lua_.reset();
  delete loading_scene;
  loading_scene = nullptr;
  for (control_point_entry_t* entry : control_points) {
    delete entry->control_point;
    delete entry;
  }
  control_points.clear();
  for (parameter_scene_c* scene : loaded_scenes) delete scene;
  loaded_scenes.clear();
}

mission_script_c* mission_script_c::FromCommand(lua_State* _state) {
  return static_cast<mission_script_c*>(lua_touserdata(_state, lua_upvalueindex(1)));
}

void mission_script_c::RegisterCommand(lua_CFunction _function, const char* _name) {
  lua_State* L = lua_->Get();
  lua_pushstring(L, _name);
  lua_pushlightuserdata(L, this);
  lua_pushcclosure(L, _function, 1);
  lua_settable(L, LUA_GLOBALSINDEX);
  registered_.emplace_back(_name);
}

void mission_script_c::CallFunction(int _args) {
  lua_State* L = lua_->Get();
  const int status = LuaLimitedCall(L, _args, 0, limits_);
  if (status != 0) LuaThrowError(L, status);
}

bool mission_script_c::CallGlobal(const char* _name, std::initializer_list<double> _args) {
  return LuaCallGlobal(lua_->Get(), _name, _args);
}

void mission_script_c::SetLimitsForTests(const lua_limits_t* _limits) { g_test_limits = _limits; }

void mission_script_c::CheckRoom(const char* _command, size_t _count, size_t _limit, const char* _what) {
  if (_count >= _limit) throw std::runtime_error(std::string(_command) + "(): too many " + _what);
}

void mission_script_c::CheckName(const char* _command, const char* _name) {
  if (_name && std::strlen(_name) > k_max_name) throw std::runtime_error(std::string(_command) + "(): name too long");
}

void mission_script_c::AddTimer(const char* _command, const char* _function, float _min_period, float _max_period,
                                float _next) {
  CheckRoom(_command, timers.size(), k_max_timers, "timers and events");
  CheckName(_command, _function);
  timers.push_back({string_c(_function), _min_period, _max_period, _next, 0, next_timer_serial_++});
}

void mission_script_c::Process(float _time) {
  gom_profiler_block_t block("mission_script_c::Process()");
  if (mission_result != -1) return;
  ++step_;

  controllers_c* controllers = level->systems ? level->systems->GetControllers() : nullptr;
  if (objective_action != -1 && controllers && objective_action < controllers->GetActionCount() &&
      controllers->GetAction(objective_action).value == 1.0f) {
    if (!objective_action_held) RefreshObjectives(false);
    objective_action_held = true;
  } else {
    objective_action_held = false;
  }

  FireTimers(_time);
  if (next_target_check <= _time) {
    TestTargets();
    DropDeadTargetObjects();
    next_target_check = _time + k_target_interval;
  }
  TestControlPoints();
  SteerConvoys();
  if (!level->paused && !stopped) {
    if (waiting_for_message && !MissionHudShowsMessage(level, awaited_message)) {
      waiting_for_message = false;
      waiting_for_time = true;
      wake_time = _time + wake_time;
    }
    if (waiting_for_time && _time >= wake_time) {
      waiting_for_time = false;
      Resume();
    }
  }
}

void mission_script_c::Resume() {
  // Only a script suspended by a wait goes on; a finished or failed one stays as it is.
  if (!thread_ || lua_status(thread_) != LUA_YIELD) return;
  LuaLimitedResume(thread_, 0, limits_);
}

void mission_script_c::FireTimers(float _time) {
  // One pass over the records in their order, from where the last step's budget ran out round to it again, so that
  // the firings that waited go first. A record stays where the scan is while it is due, so one that fell behind
  // fires once for each period it missed; records that a called function adds come at the end and are seen in this
  // pass. The scan finds its place again by serial, since a call may remove records anywhere.
  const uint64_t start = scan_start_;
  scan_start_ = 0;
  // The serials of the pass: [start, end) first, then [0, start), then those added after the first part ended.
  int part = 0;
  uint64_t cursor = start;  // the serial of the next record to look at, or of the first one after it
  uint64_t end = UINT64_MAX;
  uint64_t added = 0;
  uint64_t last_fired = 0;
  int fired = 0;
  size_t index = 0;
  const auto find = [this](uint64_t _serial) {
    return static_cast<size_t>(
        std::lower_bound(timers.begin(), timers.end(), _serial,
                         [](const mission_timer_t& _record, uint64_t _serial) { return _record.serial < _serial; }) -
        timers.begin());
  };
  for (;;) {
    if (fired > 0 && (fired >= k_max_firings || StepOverBudget())) {
      scan_start_ = last_fired + 1;
      if (!deferral_logged_) {
        // Once a mission: a heavy mission shows itself to its maker before the debt ends it.
        deferral_logged_ = true;
        std::printf("mission script: timers and events deferred to the next step past %g s a step\n",
                    k_step_seconds);
        std::fflush(stdout);
      }
      return;
    }
    if (index > timers.size() || (index < timers.size() && timers[index].serial < cursor) ||
        (index > 0 && timers[index - 1].serial >= cursor))
      index = find(cursor);
    if (index >= timers.size() || timers[index].serial >= end) {
      if (part == 2) return;
      if (part++ == 0) {
        added = next_timer_serial_;
        cursor = 0;
        end = start;
      } else {
        cursor = added;
        end = UINT64_MAX;
      }
      index = find(cursor);
      continue;
    }
    mission_timer_t& record = timers[index];
    // A record that cannot advance fires once a step, or it would fire for ever.
    if (record.next_time > _time || (record.stalled && record.fired_step == step_)) {
      cursor = record.serial + 1;
      ++index;
      continue;
    }
    ++fired;
    last_fired = record.serial;
    const float due = record.next_time;
    record.next_time += level->random.RandomRange(record.min_period, record.max_period);
    record.stalled = !(record.next_time > due);
    record.fired_step = step_;
    cursor = record.serial;
    // The name is copied before anything runs: the call, and a finalizer that making the name's Lua string may
    // start, can move or remove the records.
    const string_c function = record.function;
    if (record.min_period < 0.0f) {
      timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(index));
      ++cursor;
    }
    CallGlobal(function.GetData(), {});
  }
}

void mission_script_c::BeginFrame() {
  if (!lua_) return;
  const double used = UsedSeconds();
  const double last = used - step_start_;
  step_start_ = used;
  printed_in_step_ = 0;
  lua_->SetAllowance(limits_, k_frame_scope);
  debt_ = std::max(0.0, debt_ + last - k_step_seconds);
  if (debt_ > k_debt_seconds)
    throw std::runtime_error(
        string_c("mission script stopped after running %g s over its %g s a step", k_debt_seconds, k_step_seconds)
            .GetData());
}

// print, as the base library's, within the bytes a mission may print.
int mission_script_c::Print(lua_State* _state) {
  auto* host = static_cast<mission_script_c*>(lua_touserdata(_state, lua_upvalueindex(1)));
  const auto drop = [host] {
    if (!host->print_dropped_) {
      host->print_dropped_ = true;
      std::printf("mission script: print output dropped past %zu bytes a step or %zu in all\n",
                  k_max_printed_per_step, k_max_printed);
      std::fflush(stdout);
    }
    // The rest of the step is dropped too, without making its lines.
    host->printed_in_step_ = k_max_printed_per_step;
    return 0;
  };
  if (host->printed_in_step_ >= k_max_printed_per_step || host->printed_ >= k_max_printed) return drop();
  const size_t room = std::min(k_max_printed_per_step - host->printed_in_step_, k_max_printed - host->printed_);
  const int count = lua_gettop(_state);
  std::string line;
  lua_getglobal(_state, "tostring");
  for (int i = 1; i <= count; ++i) {
    lua_pushvalue(_state, -1);
    lua_pushvalue(_state, i);
    lua_call(_state, 1, 1);
    size_t length = 0;
    const char* text = lua_tolstring(_state, -1, &length);
    if (!text) return luaL_error(_state, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
    if (i > 1) line += '\t';
    line.append(text, std::min(length, room));
    lua_pop(_state, 1);
    if (line.size() >= room) return drop();
  }
  line += '\n';
  if (line.size() > room) return drop();
  host->printed_in_step_ += line.size();
  host->printed_ += line.size();
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

// collectgarbage, as the base library's, with the collector's settings kept where a step stays short.
int mission_script_c::CollectGarbage(lua_State* _state) {
  const char* option = luaL_optstring(_state, 1, "collect");
  if (std::strcmp(option, "setpause") == 0 || std::strcmp(option, "setstepmul") == 0) {
    const lua_Number value = luaL_optnumber(_state, 2, 0);
    if (!(value >= 100 && value <= 1000))
      return luaL_error(_state, "collectgarbage(): %s takes 100 to 1000", option);
  }
  const int count = lua_gettop(_state);
  lua_pushvalue(_state, lua_upvalueindex(1));
  lua_insert(_state, 1);
  lua_call(_state, count, LUA_MULTRET);
  return lua_gettop(_state);
}

void mission_script_c::SendEvent(const event_t& _event) {
  const auto* first = _event.sender;
  const auto* second = _event.other;
  for (size_t i = 0; i < event_receivers.size(); ++i) {
    const string_c name = event_receivers[i];
    if (!CallGlobal(name.GetData(), {static_cast<double>(_event.code),
                                     static_cast<double>(first ? first->GetClassId() : 0),
                                     static_cast<double>(first ? first->GetParamsId() : 0),
                                     static_cast<double>(second ? second->GetClassId() : 0),
                                     static_cast<double>(second ? second->GetParamsId() : 0)}))
      throw std::runtime_error(string_c("Function %s not defined in script", name.GetData()).GetData());
  }
}

namespace {

// The object of the id when it is still in the game and not dead.
game_object_c* LiveObject(gom_c* _objects, int32_t _id) {
  game_object_c* object = GetGameObjectAsGameObject(_objects, _id);
  return object && !object->IsDead() ? object : nullptr;
}

bool Gone(game_object_c* _object) { return !_object || _object->GetEnergyLoss() >= 1.0f; }

// A manager's id is never given twice, and only a new life from the pool, under a new id, mends a destroyed object:
// what a test finds gone or destroyed under such an id stays so. A generated object's (negative) id may come back.
bool ForGood(int32_t _id) { return _id > 0; }

// A reach target's test: only ever sets settled.
void TestReachTarget(gom_c* _objects, mission_target_t& _target) {
  game_object_c* mover = GetGameObjectAsGameObject(_objects, _target.moving_object);
  if (Gone(mover)) {
    _target.settled = true;
    return;
  }
  const vector3_c position = mover->GetPosition();
  if (_target.last_position.x == 0.0f) _target.last_position = position;
  const vector3_c moved = position - _target.last_position;
  const float distance = moved.Length();
  const vector3_c direction = distance > 0.0f ? moved * (1.0f / distance) : vector3_c(0.0f, 0.0f, 0.0f);
  for (int32_t object_id : _target.objects) {
    game_object_c* goal = GetGameObjectAsGameObject(_objects, object_id);
    if (Gone(goal) || (goal->GetPosition() - position).Length() < _target.radius) {
      _target.settled = true;
      break;
    }
    const float t = rt_sphere_c(goal->GetPosition(), _target.radius).Intersect(ray_t(_target.last_position, direction));
    if (t >= 0.0f && t <= distance) {
      _target.settled = true;
      break;
    }
  }
  _target.last_position = position;
}

}  // namespace

void mission_script_c::TestTargets() {
  gom_c* objects = level->GetObjectManager();
  // A target that can no longer change leaves the map, and objects that can no longer change leave their target:
  // the cap counts what may still be tested. An id that no target has reads as settled.
  for (auto it = targets.begin(); it != targets.end();) {
    mission_target_t& target = it->second;
    if (target.kind == 0) {
      bool settled = true;
      const size_t held = target.objects.size();
      target.objects.erase(std::remove_if(target.objects.begin(), target.objects.end(),
                                          [&](int32_t _id) {
                                            if (Gone(GetGameObjectAsGameObject(objects, _id))) return ForGood(_id);
                                            settled = false;
                                            return false;
                                          }),
                           target.objects.end());
      target_objects -= held - target.objects.size();
      target.settled = settled;
      if (target.objects.empty()) {
        it = targets.erase(it);
        continue;
      }
    } else if (target.kind == 1) {
      TestReachTarget(objects, target);
      // Settled for good.
      if (target.settled) {
        target_objects -= target.objects.size();
        it = targets.erase(it);
        continue;
      }
    }
    ++it;
  }
}

void mission_script_c::DropDeadTargetObjects() {
  gom_c* objects = level->GetObjectManager();
  for (int32_t& id : special_targets) {
    game_object_c* object = id ? LiveObject(objects, id) : nullptr;
    if (!object || object->GetEnergyLoss() >= 1.0f) id = 0;
  }
}

const std::vector<game_object_c*>& mission_script_c::GetSpecialTargetObjects() {
  gom_c* objects = level->GetObjectManager();
  special_target_objects_.clear();
  for (int32_t id : special_targets) special_target_objects_.push_back(id ? LiveObject(objects, id) : nullptr);
  return special_target_objects_;
}

void mission_script_c::AddControlPoint(control_point_object_c* _control_point) {
  control_points.push_back(new control_point_entry_t{_control_point, {}});
}

void mission_script_c::TestControlPoints() {
  gom_c* objects = level->GetObjectManager();
  movers_.clear();
  if (objects) {
    objects->GetGameObjectsOfClass(MakeClassId("aipl"), movers_);
    objects->GetGameObjectsOfClass(MakeClassId("robo"), movers_);
  }
  if (game_object_c* player = level->GetPlayerObject()) movers_.push_back(player);
  movers_.erase(std::remove_if(movers_.begin(), movers_.end(), [](game_object_c* _mover) { return _mover->IsDead(); }),
                movers_.end());

  // Objects that left the game are forgotten without a callback: their ids may come back on other objects.
  for (control_point_entry_t* entry : control_points)
    entry->inside.erase(std::remove_if(entry->inside.begin(), entry->inside.end(),
                                       [&](int32_t _id) { return !LiveObject(objects, _id); }),
                        entry->inside.end());

  for (game_object_c* mover : movers_) {
    const matrix3x3_c rotation(mover->GetOrientation());
    const vector3_c a = mover->GetPosition() + vector3_c(0.0f, 0.0f, 2.0f) * rotation;
    const vector3_c b = mover->GetPosition() + vector3_c(0.0f, 0.0f, -2.0f) * rotation;
    const int32_t id = mover->GetObjectId();
    for (size_t i = 0; i < control_points.size(); ++i) {
      control_point_entry_t* entry = control_points[i];
      auto listed = std::find(entry->inside.begin(), entry->inside.end(), id);
      const bool inside = entry->control_point->IsInside(a, b);
      const string_c& name = entry->control_point->name;
      if (inside && listed == entry->inside.end()) {
        entry->inside.push_back(id);
        CallGlobal(("OnEnter" + std::string(name.GetData())).c_str(), {static_cast<double>(id)});
      } else if (!inside && listed != entry->inside.end()) {
        entry->inside.erase(listed);
        CallGlobal(("OnLeave" + std::string(name.GetData())).c_str(), {static_cast<double>(id)});
      }
    }
  }
}

void mission_script_c::SteerConvoys() {
  gom_c* objects = level->GetObjectManager();
  // A member skipped for good leaves its convoy, and a convoy of none leaves the list: the chain of the others is
  // the same without them. No command names a convoy by its place.
  for (convoy_t& convoy : convoys) {
    game_object_c* leader = nullptr;
    size_t kept = 0;
    for (size_t i = 0; i < convoy.members.size(); ++i) {
      const int32_t id = convoy.members[i];
      game_object_c* member = LiveObject(objects, id);
      if (!member || member->GetEnergyLoss() >= 1.0f) {
        if (!ForGood(id)) convoy.members[kept++] = id;
        continue;
      }
      if (leader) member->KeepConvoyDistance(leader, convoy.speed);
      leader = member;
      convoy.members[kept++] = id;
    }
    convoy.members.resize(kept);
  }
  convoys.erase(
      std::remove_if(convoys.begin(), convoys.end(), [](const convoy_t& _convoy) { return _convoy.members.empty(); }),
      convoys.end());
}

int32_t mission_script_c::RefreshObjectives(bool _speak_last) {
  int32_t shown = 0;
  size_t index = 0;
  for (mission_objective_t& objective : objectives) {
    ++index;
    if (MissionHudShowsMessage(level, objective.message_id)) continue;
    const bool speak = objectives.size() == 1 || (_speak_last && index == objectives.size());
    objective.message_id =
        MissionHudShowMessage(level, objective.text, objective.panel, objective.font, objective.colour,
                              objective.talking_head, speak ? objective.speech.GetData() : nullptr,
                              objective.display_time, false);
    shown = objective.message_id;
    if (objective.first_message_id == -1) objective.first_message_id = shown;
  }
  return shown;
}

void mission_script_c::SetMissionResult(int _result, float _end_delay) {
  mission_result = _result;
  end_delay = _end_delay;
  application_c* application = g_application;
  if (!application) return;
  // Every ending applies the rules again, always to the mission played: a loss that a later win overwrites ends
  // as a win, and a second win neither skips a mission nor queues the film twice.
  player_profiles_c& profiles = application->profiles;
  const int32_t current = profiles.current_index;
  player_record_t* player = current >= 0 && current < static_cast<int32_t>(profiles.records.size())
                                ? &profiles.records[static_cast<size_t>(current)]
                                : nullptr;
  if (player && played_mission_ < 0) played_mission_ = static_cast<int64_t>(player->selected_mission);
  if (_result == 0) {
    if (player) {
      const uint32_t m = static_cast<uint32_t>(played_mission_);
      const size_t count = application->missions.size();
      if (!film_queued_ && m < count && !application->missions[m]->postmovie.IsEmpty()) {
        application->film_queue.push_back(application->missions[m]->postmovie);
        film_queued_ = true;
      }
      if (count > 0 && m < count - 1) {
        player->selected_mission = m + 1;
        if (player->last_mission < m + 1) player->last_mission = m + 1;
      }
      int32_t score = 0;
      for (const mission_score_t& entry : profiles.score_table)
        score = static_cast<int32_t>(static_cast<float>(score) + entry.points);
      // The record holds sixteen scores; later missions keep none.
      if (m < static_cast<uint32_t>(player_record_t::k_missions) && score > static_cast<int32_t>(player->scores[m]))
        player->scores[m] = static_cast<uint32_t>(score);
    }
    profiles.SortByScore();
  } else {
    application->film_queue.clear();
    film_queued_ = false;
  }
  level->DisableSteering(1);
  profiles.Save();
}

void mission_script_c::NotifyMusicGain() {
  if (lua_) CallGlobal("NewMusicGain", {});
}

void mission_script_holder_c::CreateMissionScript(const char* _file) {
  DestroyMissionScript();
  script_ = new mission_script_c(_file, level_);
}

void mission_script_holder_c::DestroyMissionScript() {
  delete script_;
  script_ = nullptr;
}
