/*
 * Runs the shared start and end of a game object's life around hooks that subclasses override, and
 * counts kills across all objects.
 */
#include "world/basic_game_object.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "core/file_error.h"

namespace {

std::atomic<uint64_t> g_kill_count{0};

}  // namespace

basic_game_object_c::~basic_game_object_c() = default;

float basic_game_object_c::Process(float) { return 0.0f; }

void basic_game_object_c::SetName(const char* _name) { name_ = _name; }

void basic_game_object_c::SetScriptState(lua_State* _state) { script_state_ = _state; }

void basic_game_object_c::OnInitFromParams(const object_init_t*) {}

void basic_game_object_c::OnKill() {}

void basic_game_object_c::ReserveResources(uint32_t) {}

void basic_game_object_c::InitFromParams(const object_init_t* _init) {
  class_id_ = _init->class_id;
  params_id_ = _init->params_id;
  dead_ = false;
  next_processing_time_ = 0.0f;
  const auto prefix = [_init] {
    return std::string("Exception during OnInitFromParams() of type '") + class_id_text_t(_init->class_id).text +
           "' and params_id '" + class_id_text_t(_init->params_id).text + "' (";
  };
  // The ids are stored before the hook runs, so overrides can use them. Standard exceptions leave
  // as a runtime_error naming both ids.
  try {
    OnInitFromParams(_init);
  } catch (const file_error_c& error) {
    throw std::runtime_error(prefix() + error.what() + ", file path: '" + error.GetPath().GetData() + "')\n");
  } catch (const std::exception& error) {
    throw std::runtime_error(prefix() + error.what() + ")");
  }
}

// The hook runs before the object is marked dead; if it throws, the object is neither marked nor
// counted. A second call runs everything again.
void basic_game_object_c::Kill() {
  OnKill();
  dead_ = true;
  g_kill_count.fetch_add(1, std::memory_order_relaxed);
}

uint64_t basic_game_object_c::GetKillCount() { return g_kill_count.load(std::memory_order_relaxed); }
