// The mission script host: one Lua state per mission, the mission file run as a coroutine beside the frame loop,
// and everything the script's commands build up: timers and events, receivers, targets, objectives, control points,
// convoys, special targets and the result. Objects are kept by id and looked up when used, since the manager reuses
// dead objects under new ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/lua_state.h"
#include "core/string.h"
#include "core/vector.h"

class control_point_object_c;
class game_object_c;
class parameter_scene_c;
class scene_c;
class state_game_c;
struct event_t;

struct mission_timer_t {
  string_c function;
  float min_period = 0.0f;  // below 0: an event, removed when it fires
  float max_period = 0.0f;
  float next_time = 0.0f;
  uint64_t fired_step = 0;  // the host step in which it last fired
  uint64_t serial = 0;      // grows with each record the host adds, so the vector is sorted by it
  bool stalled = false;     // its last firing did not move next_time: a period below the time's precision
};

struct control_point_entry_t {
  control_point_object_c* control_point = nullptr;  // owned by the host
  std::vector<int32_t> inside;                      // ids, in the order they entered
};

struct convoy_t {
  std::vector<int32_t> members;  // ids, in the script's order
  float speed = 0.0f;
};

struct mission_objective_t {
  int32_t first_message_id = -1;
  int32_t message_id = -1;
  std::u16string text;
  int32_t panel = 0;
  int32_t font = 0;
  vector3_c colour;
  int32_t talking_head = 0;
  string_c speech;
  float display_time = 0.0f;
};

struct mission_target_t {
  int32_t kind = 0;  // 0 destroy, 1 reach
  int32_t moving_object = 0;
  float radius = 100.0f;
  std::vector<int32_t> objects;
  bool settled = false;
  vector3_c last_position;
};

// Where the quality settings and the ground level of the current mission live; -1 is "not set".
float GetQualityFogDistance();
void SetQualityFogDistance(float _distance);
float GetQualityViewDistance(int _which);  // 0 near, 1 far

class mission_script_c {
 public:
  static constexpr int k_instruction_limit = 10000000;
  static constexpr size_t k_memory_limit = size_t{64} << 20;
  // The host's own work inside one entry (its commands, and the threads they wait for), the mission file's first run
  // that places the level's objects included.
  static constexpr double k_host_seconds = 5.0;
  // The bounds of each entry into the mission's script code (a resume, a timer or event, a receiver, an object
  // callback, the close) and of everything nested in it. They are also what all the entries of one frame, whatever
  // starts them, may use together: an entry gets what the frame's entries before it left.
  static constexpr lua_limits_t k_limits{k_instruction_limit, size_t{1} << 30, 2.0, "mission script", k_host_seconds};
  // What one step (a frame of the level: its timers and events, callbacks and resume, and the world's callbacks)
  // may use of script and host time together, so that the game keeps fifty frames a second: past it the remaining
  // firings wait for the next step. What a step uses over it is a debt that the steps under it pay back with what
  // they leave unused; the mission is ended once the debt passes k_debt_seconds.
  static constexpr double k_step_seconds = 0.02;
  static constexpr double k_debt_seconds = 4.0;
  // Bytes print writes in one step and in all; what passes them is dropped, with one line saying so.
  static constexpr size_t k_max_printed_per_step = size_t{64} << 10;
  static constexpr size_t k_max_printed = size_t{4} << 20;
  // Records fired in one step at most; the rest wait for the next step. Each firing is a limited call of its own,
  // so this bounds the step: twice the records the host holds.
  static constexpr int k_max_firings = 2048;
  static constexpr float k_target_interval = 0.1f;
  static constexpr float k_query_range = 750.0f;
  // What a script may make the host keep, since those lists live outside the script's memory budget: timers and
  // events together, event receivers, object ids over all targets, objectives, convoys, and the length of a name
  // or file name the host keeps.
  static constexpr size_t k_max_timers = 1024;
  static constexpr size_t k_max_receivers = 256;
  static constexpr size_t k_max_target_objects = 65536;
  static constexpr size_t k_max_objectives = 256;
  static constexpr size_t k_max_convoys = 1024;
  static constexpr size_t k_max_name = 1024;
  // Convoy members over all convoys: each is steered every frame.
  static constexpr size_t k_max_convoy_members = 65536;
  // HUD messages shown at once: each is wrapped once and drawn every frame. The objectives' messages come on top.
  static constexpr size_t k_max_messages = 256;
  // Game objects in the level when a creation command starts (the manager's and the generator's), and the copies
  // ReserveObjects put in the pool that no creation has taken yet: each is processed and drawn, or kept, every
  // frame. About what a level's physics holds: 2,000 rigid and 2,000 animated bodies.
  static constexpr size_t k_max_objects = 4096;
  // Placed-object scenes CreateObjectsFromSce keeps for the rest of the mission.
  static constexpr size_t k_max_scenes = 64;
  // Objects in the level's main scene (the game objects' models among them) past which the visual commands refuse.
  static constexpr size_t k_max_scene_objects = 8192;
  // Parameter files whose class and parameter set CreateObject remembers; past it the memory is emptied.
  static constexpr size_t k_max_object_files = 1024;
  // Effects the level's spawner keeps at once (the game's own among them) past which PlayFX refuses: PlayFX may
  // give one any life time.
  static constexpr size_t k_max_effects = 1024;
  // Mission target icons on the HUD, and the object ids over all of them: the HUD lays out every icon when one is
  // added, and counts each icon's objects every frame.
  static constexpr size_t k_max_target_icons = 256;
  static constexpr size_t k_max_icon_objects = 65536;
  // HUD definitions a mission loads: each adds its fonts, panels, layers and views to those of the HUD.
  static constexpr size_t k_max_hud_definitions = 16;
  // Sounds the "audio" table holds at once; the table itself keeps the count (k_max_script_sounds, the same).
  static constexpr size_t k_max_sounds = 256;

  // Runs the mission file up to its first wait. Throws what loading and that first run throw.
  mission_script_c(const char* _file, state_game_c* _level);
  ~mission_script_c();
  mission_script_c(const mission_script_c&) = delete;
  mission_script_c& operator=(const mission_script_c&) = delete;

  // A new frame of the level, before anything in it enters the script: the step before is settled against the
  // step's budget (a debt past k_debt_seconds throws), and the frame's entries get a fresh allowance.
  void BeginFrame();
  void Process(float _time);
  void RegisterCommand(lua_CFunction _function, const char* _name);
  void SetMissionResult(int _result, float _end_delay);
  void SendEvent(const event_t& _event);
  // The id of the last message shown, or 0.
  int32_t RefreshObjectives(bool _speak_last);
  void DropDeadTargetObjects();
  void NotifyMusicGain();
  // Takes a control point out of a loaded scene; the host deletes it.
  void AddControlPoint(control_point_object_c* _control_point);
  // Appends a timer or event (_min_period below 0); a full list or a name longer than k_max_name throws
  // "<command>(): ...".
  void AddTimer(const char* _command, const char* _function, float _min_period, float _max_period, float _next);
  // Throws "<command>(): too many <what>" when _count entries are held of _limit.
  static void CheckRoom(const char* _command, size_t _count, size_t _limit, const char* _what);
  // Throws "<command>(): name too long" for a name the host would keep that is longer than k_max_name.
  static void CheckName(const char* _command, const char* _name);

  // Hosts made while _limits is set use them in place of k_limits (null: k_limits again).
  static void SetLimitsForTests(const lua_limits_t* _limits);

  // Calls the global function on the top of the main state's stack (below its arguments) under the host's limits;
  // a Lua error leaves as lua_error_c "file:line: message", running out of memory as std::bad_alloc.
  void CallFunction(int _args);
  // The host of a command: the light userdata of its closure.
  static mission_script_c* FromCommand(lua_State* _state);

  lua_State* GetLuaState() const { return lua_ ? lua_->Get() : nullptr; }
  lua_State* GetScriptThread() const { return thread_; }
  state_game_c* GetLevel() const { return level; }
  const std::vector<std::string>& GetRegisteredNames() const { return registered_; }
  // The special targets as objects; null where an object died or left.
  const std::vector<game_object_c*>& GetSpecialTargetObjects();

  // Loading screen.
  scene_c* loading_scene = nullptr;
  float loading_progress = 0.0f;
  float loading_steps = 0.0f;
  // Targets and objectives.
  // Targets that may still change: one settled for good leaves, and "Achived" of an id no target has is true.
  std::map<int32_t, mission_target_t> targets;
  int32_t next_target_id = 1;
  size_t target_objects = 0;  // object ids held over all targets
  float next_target_check = 0.0f;
  std::vector<int32_t> special_targets;  // 0 marks a free slot
  std::list<mission_objective_t> objectives;
  std::vector<string_c> event_receivers;
  int32_t objective_action = -1;
  bool objective_action_held = false;
  // Result.
  int32_t mission_result = -1;
  float end_delay = 0.0f;
  // Waits.
  bool waiting_for_time = false;
  int32_t awaited_message = 0;
  bool waiting_for_message = false;
  float wake_time = 0.0f;
  std::list<parameter_scene_c*> loaded_scenes;  // owned
  size_t hud_definitions = 0;                    // HUD definitions the mission loaded
  std::vector<control_point_entry_t*> control_points;  // owned
  std::vector<convoy_t> convoys;                       // members gone for good leave, and so does a convoy of none
  // The class and parameter-set names CreateObject read from each parameter file; the files do not change while
  // the mission runs.
  std::map<string_c, std::pair<string_c, string_c>> object_classes;
  bool stopped = false;
  state_game_c* level;
  std::vector<mission_timer_t> timers;

 private:
  void FireTimers(float _time);
  void TestTargets();
  void TestControlPoints();
  void SteerConvoys();
  void Resume();
  // Calls the global function _name (looked up without metamethods) with _args, under the host's limits; false when
  // the global is not a function. Errors as CallFunction.
  bool CallGlobal(const char* _name, std::initializer_list<double> _args);
  // Frees the state (after OnClean when _clean) and what the host owns.
  void Release(bool _clean) noexcept;
  // Script and host time of every entry that has ended, and what the current step has used of it.
  double UsedSeconds() const { return lua_->ScriptSeconds() + lua_->HostSeconds(); }
  bool StepOverBudget() const { return UsedSeconds() - step_start_ >= k_step_seconds; }
  static int Print(lua_State* _state);
  static int CollectGarbage(lua_State* _state);

  lua_limits_t limits_;
  std::unique_ptr<lua_state_c> lua_;
  lua_State* thread_ = nullptr;
  int thread_ref_ = LUA_NOREF;
  std::vector<std::string> registered_;
  std::vector<game_object_c*> special_target_objects_;
  std::vector<game_object_c*> movers_;
  uint64_t step_ = 0;
  double step_start_ = 0.0;  // UsedSeconds() when the step began
  double debt_ = 0.0;        // what the steps used over their budget and have not paid back
  // The serial of the record the next step's scan of the timers starts at: the one after the last that fired when a
  // step's budget ran out, so that what waited goes first.
  uint64_t scan_start_ = 0;
  bool deferral_logged_ = false;
  size_t printed_ = 0;
  size_t printed_in_step_ = 0;
  bool print_dropped_ = false;
  // The selected mission when the mission first ended, -1 before; later endings are of the same mission.
  int64_t played_mission_ = -1;
  // A win queued the mission's closing film, and no loss has emptied the queue since.
  bool film_queued_ = false;
  uint64_t next_timer_serial_ = 1;
};

// The playing state's one host, or none.
class mission_script_holder_c {
 public:
  explicit mission_script_holder_c(state_game_c* _level) : level_(_level) {}
  ~mission_script_holder_c() { DestroyMissionScript(); }
  mission_script_holder_c(const mission_script_holder_c&) = delete;
  mission_script_holder_c& operator=(const mission_script_holder_c&) = delete;

  // The old host goes first; when the new one fails the holder stays empty.
  void CreateMissionScript(const char* _file);
  void ResetMissionScript() { DestroyMissionScript(); }
  void DestroyMissionScript();
  // Called at the start of every frame of the playing state, the paused ones and those of cut scenes too.
  void BeginMissionFrame() {
    if (script_) script_->BeginFrame();
  }
  void RunMissionScript(float _time) { script_->Process(_time); }
  void SendMissionEvent(const event_t& _event) { script_->SendEvent(_event); }
  int32_t GetMissionResult() const { return script_ ? script_->mission_result : -1; }
  float GetMissionEndDelay() const { return script_ ? script_->end_delay : 100.0f; }
  void SetMissionEndDelay(float _delay) {
    if (script_) script_->end_delay = _delay;
  }
  const std::vector<game_object_c*>& GetMissionSpecialTargets() { return script_->GetSpecialTargetObjects(); }
  void NotifyMissionMusicGain() {
    if (script_) script_->NotifyMusicGain();
  }
  mission_script_c* Get() const { return script_; }

 private:
  state_game_c* level_;
  mission_script_c* script_ = nullptr;
};

// Loads the file through the file layer as a chunk named after it and leaves it on the stack as a function. A
// syntax error throws std::runtime_error with Lua's message, a memory error std::bad_alloc; a precompiled chunk is
// refused.
void LoadScriptFile(lua_State* _state, const char* _file);
// The lua_load reader of LoadScriptFile: 512 bytes a call.
const char* ScriptFileReader(lua_State* _state, void* _data, size_t* _size);
