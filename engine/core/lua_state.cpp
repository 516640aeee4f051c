#include "core/lua_state.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <sstream>
#include <typeinfo>

#include "core/file_error.h"

// The C++ build of Lua raises its errors by throwing a pointer to this internal record; it must reach Lua's
// own handler unchanged. The record is incomplete here, so it is recognised by its type, not caught by it.
struct lua_longjmp;

namespace {

int Panic(lua_State* _state) {
  // Lua has already reset the stack to the error value; leaving by an exception keeps the process alive.
  throw lua_error_c(LuaPopError(_state, "Unprotected Lua error"));
}

// Instructions between two looks at the limits of a limited call: the processor time is asked of the system, so
// not at every instruction.
constexpr int k_check_interval = 4096;

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

thread_local lua_import_scope_c* t_import_scope = nullptr;

}  // namespace

struct lua_state_c::limited_call_t {
  lua_State* state;
  lua_limits_t limits;
  double start;          // processor time of the thread when the call began
  int executed = 0;      // instructions run up to the last look
  int interval = 0;      // instructions from the last look to the next
  size_t allocated = 0;  // bytes allocated since the call began
  bool over_allocated = false;
};

lua_state_c::lua_state_c() : lua_state_c(SIZE_MAX) {}

lua_state_c::lua_state_c(size_t _memory_limit) : state_(nullptr) {
  budget_.limit = _memory_limit;
  state_ = lua_newstate(Allocate, &budget_);
  if (!state_) throw std::bad_alloc();
  lua_atpanic(state_, Panic);
}

void* lua_state_c::Allocate(void* _budget, void* _block, size_t _old_size, size_t _new_size) {
  auto* budget = static_cast<memory_budget_t*>(_budget);
  if (_new_size == 0) {
    std::free(_block);
    budget->used -= _old_size;
    return nullptr;
  }
  const size_t growth = _new_size > _old_size ? _new_size - _old_size : 0;
  if (growth > budget->limit - budget->used) return nullptr;
  if (limited_call_t* call = budget->call; call && growth) {
    // Past its limit the call is stopped at its next instruction, where the error can name the script's
    // position; far past it (a native function allocating in a loop) allocations fail outright.
    const size_t hard = 2 * call->limits.allocated;
    if (growth > hard - std::min(call->allocated, hard)) return nullptr;
    call->allocated += growth;
    if (call->allocated > call->limits.allocated && !call->over_allocated) {
      call->over_allocated = true;
      call->interval = 0;
      lua_sethook(call->state, LimitHook, LUA_MASKCOUNT, 1);
    }
  }
  void* result = std::realloc(_block, _new_size);
  if (result) budget->used += _new_size - _old_size;
  return result;
}

lua_state_c::limited_call_t* lua_state_c::RunningCall(lua_State* _state) {
  void* budget = nullptr;
  if (lua_getallocf(_state, &budget) != Allocate) return nullptr;
  return static_cast<memory_budget_t*>(budget)->call;
}

namespace {

// Raises the error of a passed limit behind the position of the running script (level 0: a hook has no frame of
// its own).
[[noreturn]] void Stop(lua_State* _state, const char* _format, const char* _label, const char* _limit) {
  luaL_where(_state, 0);
  lua_pushfstring(_state, _format, _label, _limit);
  lua_concat(_state, 2);
  lua_error(_state);
  std::abort();  // lua_error does not return
}

}  // namespace

void lua_state_c::LimitHook(lua_State* _state, lua_Debug*) {
  limited_call_t* call = RunningCall(_state);
  if (!call) return;
  call->executed += call->interval;
  const lua_limits_t& limits = call->limits;
  char limit[32];
  if (call->over_allocated) {
    std::snprintf(limit, sizeof limit, "%zu", limits.allocated);
    Stop(_state, "%s stopped after allocating %s bytes", limits.label, limit);
  }
  if (call->executed >= limits.instructions) {
    std::snprintf(limit, sizeof limit, "%d", limits.instructions);
    Stop(_state, "%s stopped after %s instructions", limits.label, limit);
  }
  if (ThreadSeconds() - call->start >= limits.seconds) {
    std::snprintf(limit, sizeof limit, "%g", limits.seconds);
    Stop(_state, "%s stopped after %s s of processor time", limits.label, limit);
  }
  call->interval = std::min(k_check_interval, limits.instructions - call->executed);
  lua_sethook(_state, LimitHook, LUA_MASKCOUNT, call->interval);
}

template <typename F>
int lua_state_c::RunLimited(lua_State* _state, const lua_limits_t& _limits, F _run) {
  lua_state_c::limited_call_t call{_state, _limits, ThreadSeconds()};
  lua_import_scope_c* scope = t_import_scope;
  if (scope) call.limits.seconds = std::max(0.0, std::min(call.limits.seconds, scope->left_));
  call.interval = std::max(1, std::min(k_check_interval, call.limits.instructions));

  void* budget_pointer = nullptr;
  lua_state_c::memory_budget_t* budget = nullptr;
  if (lua_getallocf(_state, &budget_pointer) == lua_state_c::Allocate)
    budget = static_cast<lua_state_c::memory_budget_t*>(budget_pointer);
  // A limited call made from inside another one on the same state has its own counts; the outer ones resume.
  lua_state_c::limited_call_t* outer = budget ? budget->call : nullptr;
  lua_Hook outer_hook = lua_gethook(_state);
  const int outer_mask = lua_gethookmask(_state);
  const int outer_count = lua_gethookcount(_state);
  if (budget) budget->call = &call;
  lua_sethook(_state, lua_state_c::LimitHook, LUA_MASKCOUNT, call.interval);
  const int status = _run();
  lua_sethook(_state, outer_hook, outer_mask, outer_count);
  if (budget) budget->call = outer;
  if (scope) scope->left_ -= ThreadSeconds() - call.start;
  return status;
}

int LuaLimitedCall(lua_State* _state, int _args, int _results, const lua_limits_t& _limits) {
  return lua_state_c::RunLimited(_state, _limits, [&] { return lua_pcall(_state, _args, _results, 0); });
}

lua_resume_e LuaLimitedResume(lua_State* _thread, int _args, const lua_limits_t& _limits) {
  lua_resume_e outcome = lua_resume_finished;
  std::exception_ptr failure;
  lua_state_c::RunLimited(_thread, _limits, [&] {
    try {
      outcome = LuaResume(_thread, _args);
    } catch (...) {
      failure = std::current_exception();
    }
    return 0;
  });
  if (failure) std::rethrow_exception(failure);
  return outcome;
}

lua_import_scope_c::lua_import_scope_c(const char* _file, double _seconds)
    : file_(_file ? _file : ""), seconds_(_seconds), left_(_seconds), outer_(t_import_scope) {
  if (!outer_) t_import_scope = this;
}

lua_import_scope_c::~lua_import_scope_c() {
  if (t_import_scope == this) t_import_scope = nullptr;
}

bool lua_import_scope_c::AllowsScripts() {
  lua_import_scope_c* scope = t_import_scope;
  if (!scope || scope->left_ > 0) return true;
  if (!scope->refused_) {
    scope->refused_ = true;
    std::printf("[%s] Scripts skipped after %g s of script time\n", scope->file_.c_str(), scope->seconds_);
    std::fflush(stdout);
  }
  return false;
}

lua_state_c::~lua_state_c() { lua_close(state_); }

void lua_state_c::OpenLibraries(unsigned _libraries) {
  if (_libraries & lua_library_base) LuaOpenLibrary(state_, luaopen_base);
  if (_libraries & lua_library_string) LuaOpenLibrary(state_, luaopen_string);
  if (_libraries & lua_library_table) LuaOpenLibrary(state_, luaopen_table);
  if (_libraries & lua_library_math) LuaOpenLibrary(state_, luaopen_math);
  if (_libraries & lua_library_io) {
    LuaOpenLibrary(state_, luaopen_io);
    LuaOpenLibrary(state_, luaopen_os);
  }
}

void LuaOpenLibrary(lua_State* _state, lua_CFunction _open) {
  lua_pushcfunction(_state, _open);
  lua_call(_state, 0, 0);
}

std::string LuaPopError(lua_State* _state, const char* _fallback) {
  size_t length = 0;
  const char* text = lua_tolstring(_state, -1, &length);
  std::string message = text ? std::string(text, length) : std::string(_fallback);
  lua_pop(_state, 1);
  return message;
}

lua_resume_e LuaResume(lua_State* _thread, int _args) {
  const int status = lua_resume(_thread, _args);
  if (status == 0) return lua_resume_finished;
  if (status == LUA_YIELD) return lua_resume_yielded;
  std::string message = LuaPopError(_thread);
  if (status == LUA_ERRMEM) throw std::bad_alloc();
  throw lua_error_c(message);
}

std::string NativeExceptionText(const std::exception_ptr& _exception) {
  try {
    std::rethrow_exception(_exception);
  } catch (const file_error_c& error) {
    std::ostringstream line;
    line << error;
    std::string text = line.str();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown native exception";
  }
}

int LuaCallNative(lua_State* _state, lua_CFunction _function) {
  std::string message;
  try {
    return _function(_state);
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type && *type == typeid(lua_longjmp*)) throw;
    message = NativeExceptionText(std::current_exception());
  }
  // Raised outside the handler, so that no C++ exception is active while Lua unwinds.
  luaL_where(_state, 1);
  lua_pushlstring(_state, message.data(), message.size());
  lua_concat(_state, 2);
  return lua_error(_state);
}

void LuaSetGlobalFunction(lua_State* _state, const char* _name, lua_CFunction _function) {
  lua_pushstring(_state, _name);
  lua_pushcclosure(_state, _function, 0);
  lua_settable(_state, LUA_GLOBALSINDEX);
}

void LuaSetFunctionField(lua_State* _state, const char* _name, lua_CFunction _function) {
  lua_pushstring(_state, _name);
  lua_pushcclosure(_state, _function, 0);
  lua_settable(_state, -3);
}

void LuaSetPointerField(lua_State* _state, const char* _name, void* _pointer) {
  lua_pushstring(_state, _name);
  lua_pushlightuserdata(_state, _pointer);
  lua_settable(_state, -3);
}

void LuaSetThis(lua_State* _state, void* _this) { LuaSetPointerField(_state, "this", _this); }

void LuaSetStringField(lua_State* _state, const char* _name, const char* _value) {
  lua_pushstring(_state, _name);
  lua_pushstring(_state, _value);
  lua_settable(_state, -3);
}

void LuaSetNumberField(lua_State* _state, const char* _name, double _value) {
  lua_pushstring(_state, _name);
  lua_pushnumber(_state, _value);
  lua_settable(_state, -3);
}

void* LuaGetPointerField(lua_State* _state, const char* _name) {
  if (lua_type(_state, -1) != LUA_TTABLE) return nullptr;
  lua_pushstring(_state, _name);
  lua_gettable(_state, -2);
  void* pointer = lua_type(_state, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(_state, -1) : nullptr;
  lua_pop(_state, 1);
  return pointer;
}

void* LuaGetThis(lua_State* _state, int _index) {
  lua_pushvalue(_state, _index);
  void* pointer = LuaGetPointerField(_state, "this");
  lua_pop(_state, 1);
  return pointer;
}

void LuaSetClass(lua_State* _state, const char* _class) { LuaSetStringField(_state, "class", _class); }

const char* LuaGetStringField(lua_State* _state, const char* _name) {
  if (lua_type(_state, -1) != LUA_TTABLE) return nullptr;
  lua_pushstring(_state, _name);
  lua_gettable(_state, -2);
  const char* text = lua_type(_state, -1) == LUA_TSTRING ? lua_tostring(_state, -1) : nullptr;
  lua_pop(_state, 1);
  return text;
}

const char* LuaGetClass(lua_State* _state, int _index) {
  lua_pushvalue(_state, _index);
  const char* text = LuaGetStringField(_state, "class");
  lua_pop(_state, 1);
  return text;
}
