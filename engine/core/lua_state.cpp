#include "core/lua_state.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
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

// The coarse wall clock costs a few nanoseconds, the thread's processor clock a system call. Host work shorter than
// the coarse clock's tick reads as nothing or as a whole tick, in proportion to its length, so over many commands
// the sum comes out right.
double CoarseWallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

struct lua_state_c::limited_call_t {
  lua_State* state;
  lua_limits_t limits;
  double start;              // processor time of the thread when the call began
  limited_call_t* outer;     // the limited call this one runs inside, on the same state
  int64_t executed = 0;      // instructions run up to the last look
  int interval = 0;          // instructions from the last look to the next
  size_t allocated = 0;      // bytes allocated since the call began
  double host_seconds = 0.0; // time spent in host work (lua_host_time_c)
  bool over_allocated = false;
  bool tripped = false;      // a limit was passed: every instruction raises the error until the call returns
  char error[128] = {};      // the passed limit's error, without the script's position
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
      std::snprintf(call->error, sizeof call->error, "%s stopped after allocating %zu bytes", call->limits.label,
                    call->limits.allocated);
      Trip(call, call->state);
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
[[noreturn]] void Stop(lua_State* _state, const char* _error) {
  luaL_where(_state, 0);
  lua_pushstring(_state, _error);
  lua_concat(_state, 2);
  lua_error(_state);
  std::abort();  // lua_error does not return
}

}  // namespace

void lua_state_c::Trip(limited_call_t* _call, lua_State* _state) {
  // The calls around it stop too: a callback that runs away must not leave its caller looping on the error.
  for (limited_call_t* call = _call; call; call = call->outer) {
    if (!call->tripped && call != _call) std::snprintf(call->error, sizeof call->error, "%s", _call->error);
    call->tripped = true;
    call->interval = 0;
  }
  lua_sethook(_state, LimitHook, LUA_MASKCOUNT, 1);
}

void lua_state_c::LimitHook(lua_State* _state, lua_Debug*) {
  limited_call_t* call = RunningCall(_state);
  if (!call) return;
  if (call->tripped) {
    lua_sethook(_state, LimitHook, LUA_MASKCOUNT, 1);
    Stop(_state, call->error);
  }
  call->executed += call->interval;
  const lua_limits_t& limits = call->limits;
  if (call->executed >= limits.instructions) {
    std::snprintf(call->error, sizeof call->error, "%s stopped after %d instructions", limits.label,
                  limits.instructions);
  } else if (ThreadSeconds() - call->start - call->host_seconds >= limits.seconds) {
    std::snprintf(call->error, sizeof call->error, "%s stopped after %g s of processor time", limits.label,
                  limits.seconds);
  } else {
    call->interval = static_cast<int>(std::min<int64_t>(k_check_interval, limits.instructions - call->executed));
    lua_sethook(_state, LimitHook, LUA_MASKCOUNT, call->interval);
    return;
  }
  Trip(call, _state);
  Stop(_state, call->error);
}

template <typename F>
int lua_state_c::RunLimited(lua_State* _state, const lua_limits_t& _limits, F _run) {
  lua_state_c::limited_call_t call{_state, _limits, ThreadSeconds(), nullptr};
  lua_import_scope_c* scope = t_import_scope;
  if (scope) call.limits.seconds = std::max(0.0, std::min(call.limits.seconds, scope->left_));
  call.interval = std::max(1, std::min(k_check_interval, call.limits.instructions));

  void* budget_pointer = nullptr;
  lua_state_c::memory_budget_t* budget = nullptr;
  if (lua_getallocf(_state, &budget_pointer) == lua_state_c::Allocate)
    budget = static_cast<lua_state_c::memory_budget_t*>(budget_pointer);
  // A limited call made from inside another one on the same state has its own counts; the outer ones resume.
  // Under a call whose limit was passed it starts stopped.
  lua_state_c::limited_call_t* outer = budget ? budget->call : nullptr;
  call.outer = outer;
  if (outer && outer->tripped) {
    call.tripped = true;
    std::snprintf(call.error, sizeof call.error, "%s", outer->error);
    call.interval = 1;
  }
  lua_Hook outer_hook = lua_gethook(_state);
  const int outer_mask = lua_gethookmask(_state);
  const int outer_count = lua_gethookcount(_state);
  if (budget) budget->call = &call;
  lua_sethook(_state, lua_state_c::LimitHook, LUA_MASKCOUNT, call.interval);
  const int status = _run();
  if (outer && outer->tripped && outer->state == _state)
    lua_sethook(_state, lua_state_c::LimitHook, LUA_MASKCOUNT, 1);
  else
    lua_sethook(_state, outer_hook, outer_mask, outer_count);
  if (budget) budget->call = outer;
  if (scope) scope->left_ -= ThreadSeconds() - call.start;
  return status;
}

int LuaLimitedCall(lua_State* _state, int _args, int _results, const lua_limits_t& _limits) {
  return lua_state_c::RunLimited(_state, _limits, [&] { return lua_pcall(_state, _args, _results, 0); });
}

int LuaLimitedCPCall(lua_State* _state, lua_CFunction _function, void* _data, const lua_limits_t& _limits) {
  return lua_state_c::RunLimited(_state, _limits, [&] { return lua_cpcall(_state, _function, _data); });
}

lua_host_time_c::lua_host_time_c(lua_State* _state) : call_(lua_state_c::RunningCall(_state)) {
  if (call_) start_ = CoarseWallSeconds();
}

lua_host_time_c::~lua_host_time_c() {
  if (call_) call_->host_seconds += CoarseWallSeconds() - start_;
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

lua_state_c::~lua_state_c() {
  if (state_) lua_close(state_);
}

void lua_state_c::Close(const lua_limits_t& _limits) noexcept {
  if (!state_) return;
  limited_call_t call{state_, _limits, ThreadSeconds(), nullptr};
  call.interval = std::max(1, std::min(k_check_interval, call.limits.instructions));
  budget_.call = &call;
  budget_.closing = true;
  lua_sethook(state_, LimitHook, LUA_MASKCOUNT, call.interval);
  lua_close(state_);
  state_ = nullptr;
  budget_.call = nullptr;
  budget_.closing = false;
}

namespace {

// The registry key of the table of the metatables that newproxy made (weak keys).
char k_proxy_metatables;

}  // namespace

// Lua runs a finalizer with debug hooks off (and so an error handler, below), so no limit could stop it. A
// proxy's real metatable therefore holds a native finalizer, and the script sees a view of it through
// "__metatable": every field written to the view goes to the metatable too, except "__gc", which the native
// finalizer calls on a thread of its own, where hooks run.
int lua_state_c::NewProxy(lua_State* _state) {
  lua_settop(_state, 1);
  lua_newuserdata(_state, 0);  // 2: the proxy
  if (lua_toboolean(_state, 1) == 0) return 1;
  lua_pushlightuserdata(_state, &k_proxy_metatables);
  lua_rawget(_state, LUA_REGISTRYINDEX);  // 3: the metatables made so far
  if (lua_isboolean(_state, 1)) {
    lua_newtable(_state);  // 4: the metatable
    lua_newtable(_state);  // 5: the script's fields
    lua_newtable(_state);  // 6: the view
    lua_newtable(_state);  // 7: the view's metatable
    lua_pushstring(_state, "__index");
    lua_pushvalue(_state, 5);
    lua_rawset(_state, 7);
    lua_pushstring(_state, "__newindex");
    lua_pushvalue(_state, 4);
    lua_pushvalue(_state, 5);
    lua_pushcclosure(_state, SetProxyField, 2);
    lua_rawset(_state, 7);
    lua_pushstring(_state, "__metatable");
    lua_pushboolean(_state, 0);
    lua_rawset(_state, 7);
    lua_setmetatable(_state, 6);
    lua_pushstring(_state, "__metatable");
    lua_pushvalue(_state, 6);
    lua_rawset(_state, 4);
    lua_pushstring(_state, "__gc");
    lua_pushvalue(_state, 5);
    lua_pushcclosure(_state, ProxyFinalizer, 1);
    lua_rawset(_state, 4);
    lua_settop(_state, 4);
    lua_pushvalue(_state, 4);
    lua_pushboolean(_state, 1);
    lua_rawset(_state, 3);
  } else {
    // Another proxy's metatable, when newproxy made it.
    if (!lua_getmetatable(_state, 1)) return luaL_argerror(_state, 1, "boolean or proxy expected");
    lua_pushvalue(_state, -1);
    lua_rawget(_state, 3);
    if (!lua_toboolean(_state, -1)) return luaL_argerror(_state, 1, "boolean or proxy expected");
    lua_pop(_state, 1);
  }
  lua_setmetatable(_state, 2);
  lua_settop(_state, 2);
  return 1;
}

int lua_state_c::SetProxyField(lua_State* _state) {
  lua_settop(_state, 3);
  lua_pushvalue(_state, 2);
  lua_pushvalue(_state, 3);
  lua_rawset(_state, lua_upvalueindex(2));
  const char* key = lua_type(_state, 2) == LUA_TSTRING ? lua_tostring(_state, 2) : "";
  if (std::strcmp(key, "__gc") != 0 && std::strcmp(key, "__metatable") != 0) lua_rawset(_state, lua_upvalueindex(1));
  return 0;
}

int lua_state_c::CallOnOwnThread(lua_State* _state, int _args, int _results, lua_State*& _thread,
                                 lua_limits_t& _limits) {
  _thread = lua_newthread(_state);
  lua_insert(_state, -(_args + 2));
  lua_xmove(_state, _thread, _args + 1);
  limited_call_t* running = RunningCall(_state);
  _limits = running ? running->limits : k_lua_file_limits;
  return RunLimited(_thread, _limits, [&] { return lua_pcall(_thread, _args, _results, 0); });
}

int lua_state_c::ProxyFinalizer(lua_State* _state) {
  lua_pushstring(_state, "__gc");
  lua_rawget(_state, lua_upvalueindex(1));
  if (!lua_isfunction(_state, -1)) return 0;
  lua_pushvalue(_state, 1);
  const limited_call_t* running = RunningCall(_state);
  const bool quiet = running && running->tripped;
  lua_State* thread = nullptr;
  lua_limits_t limits;
  if (CallOnOwnThread(_state, 1, 0, thread, limits) == 0) return 0;
  std::string message = LuaPopError(thread);
  void* budget = nullptr;
  if (lua_getallocf(_state, &budget) == Allocate && static_cast<memory_budget_t*>(budget)->closing) {
    // Lua would drop a finalizer's error while it closes the state; the first is worth a line.
    if (!quiet) std::clog << limits.label << " finalizer: " << message << std::endl;
    return 0;
  }
  lua_pushlstring(_state, message.data(), message.size());
  return lua_error(_state);
}

// Lua runs the handler of an error that a hook raised with hooks off, so it too runs on a thread of its own under
// the limits of the running call. A handler that fails gives its own error as the result.
int lua_state_c::HandleError(lua_State* _state) {
  lua_settop(_state, 1);
  lua_pushvalue(_state, lua_upvalueindex(1));
  lua_pushvalue(_state, 1);
  lua_State* thread = nullptr;
  lua_limits_t limits;
  CallOnOwnThread(_state, 1, 1, thread, limits);
  lua_xmove(thread, _state, 1);
  return 1;
}

int lua_state_c::XPCall(lua_State* _state) {
  luaL_checkany(_state, 2);
  lua_settop(_state, 2);
  lua_pushcclosure(_state, HandleError, 1);
  lua_insert(_state, 1);  // the handler below the function
  const int status = lua_pcall(_state, 0, LUA_MULTRET, 1);
  lua_pushboolean(_state, status == 0);
  lua_replace(_state, 1);
  return lua_gettop(_state);
}

void lua_state_c::OpenLibraries(unsigned _libraries) {
  if (_libraries & lua_library_base) {
    LuaOpenLibrary(state_, luaopen_base);
    lua_pushlightuserdata(state_, &k_proxy_metatables);
    lua_newtable(state_);
    lua_newtable(state_);
    lua_pushstring(state_, "__mode");
    lua_pushstring(state_, "k");
    lua_rawset(state_, -3);
    lua_setmetatable(state_, -2);
    lua_rawset(state_, LUA_REGISTRYINDEX);
    LuaSetGlobalFunction(state_, "newproxy", NewProxy);
    LuaSetGlobalFunction(state_, "xpcall", XPCall);
  }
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
