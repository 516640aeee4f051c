// The Lua layer every script host builds on: a state that closes itself, the standard libraries opened the way
// the scripts expect, coroutine resumption with its outcomes named, and the guard that keeps C++ exceptions of
// native functions out of Lua's frames.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

// A Lua error that reached native code outside a protected call: an unprotected error (through the panic
// handler) or a failed coroutine. what() is Lua's message.
class lua_error_c : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard libraries a state can open. io brings os with it, since scripts written for the older interpreter
// found both there. package and debug are never opened: scripts may not load native modules.
enum lua_library_e : unsigned {
  lua_library_base = 1u << 0,  // with the coroutine table
  lua_library_string = 1u << 1,
  lua_library_table = 1u << 2,
  lua_library_math = 1u << 3,
  lua_library_io = 1u << 4,  // and os
};

// Limits of one limited call. One instruction can copy megabytes and so take seconds, so a call is bounded by
// the bytes it allocates in all (freed or not) and by the processor time it uses, besides its instructions.
struct lua_limits_t {
  int instructions = 1000000;
  size_t allocated = size_t{64} << 20;
  double seconds = 0.5;
  const char* label = "expression";  // what the error says was stopped
};
// The limits of text taken from files (expressions, comments of imported objects), so that such text can neither
// hang nor exhaust the program; a host of its own scripts passes its own.
constexpr lua_limits_t k_lua_file_limits{};
constexpr int k_lua_instruction_limit = k_lua_file_limits.instructions;
// Bytes a state of file text may hold at once.
constexpr size_t k_lua_memory_limit = 16u << 20;
// Processor time the file scripts of one import may use together.
constexpr double k_lua_import_seconds = 5.0;

// Outcomes of resuming a coroutine. 5.1 reports a yield as LUA_YIELD and a finished body as 0; everything
// else is an error.
enum lua_resume_e {
  lua_resume_finished,
  lua_resume_yielded,
};

// One Lua state with a panic handler that throws lua_error_c instead of ending the process. Closed when
// destroyed, whatever the script left behind.
class lua_state_c {
 public:
  lua_state_c();  // std::bad_alloc when no state can be made
  // A state whose allocations stop at _memory_limit bytes: growing past it fails as Lua's memory error.
  explicit lua_state_c(size_t _memory_limit);
  ~lua_state_c();
  lua_state_c(const lua_state_c&) = delete;
  lua_state_c& operator=(const lua_state_c&) = delete;

  lua_State* Get() const { return state_; }
  operator lua_State*() const { return state_; }

  // Opens the libraries named by the lua_library_e bits, always in the order base, string, table, math, io, os.
  // The base library's newproxy makes proxies whose finalizers run under the limits of the call that collects them,
  // and its xpcall runs the error handler under the limits of the call too.
  void OpenLibraries(unsigned _libraries);

  // Closes the state with the finalizers still pending run under _limits: one that passes them is stopped, and
  // the first such stop is logged as "<label> finalizer: <message>". Nothing is thrown.
  void Close(const lua_limits_t& _limits) noexcept;

 private:
  friend int LuaLimitedCall(lua_State* _state, int _args, int _results, const lua_limits_t& _limits);
  friend lua_resume_e LuaLimitedResume(lua_State* _thread, int _args, const lua_limits_t& _limits);
  friend int LuaLimitedCPCall(lua_State* _state, lua_CFunction _function, void* _data, const lua_limits_t& _limits);
  friend class lua_host_time_c;
  struct limited_call_t;
  template <typename F>
  static int RunLimited(lua_State* _state, const lua_limits_t& _limits, F _run);
  struct memory_budget_t {
    size_t limit = 0;
    size_t used = 0;
    limited_call_t* call = nullptr;  // the limited call running on the state, if any
    bool closing = false;
  };
  static void* Allocate(void* _budget, void* _block, size_t _old_size, size_t _new_size);
  // The limited call running on _state, when it is a state of this class.
  static limited_call_t* RunningCall(lua_State* _state);
  static void LimitHook(lua_State* _state, lua_Debug* _debug);
  static void Trip(limited_call_t* _call, lua_State* _state);
  static int NewProxy(lua_State* _state);
  static int SetProxyField(lua_State* _state);
  // Calls the function below the _args values on top of _state on a new thread, where hooks run, under the limits
  // of the running call (kept in _limits); the thread stays on _state's stack, its results on the thread.
  static int CallOnOwnThread(lua_State* _state, int _args, int _results, lua_State*& _thread, lua_limits_t& _limits);
  static int ProxyFinalizer(lua_State* _state);
  static int HandleError(lua_State* _state);
  static int XPCall(lua_State* _state);

  // Declared before the state: it serves the state's allocations until the state is closed.
  memory_budget_t budget_;
  lua_State* state_;
};

// lua_pcall under _limits. A call that passes one of them stops with the error "<label> stopped after
// <limit> instructions", "... after allocating <limit> bytes" or "... after <limit> s of processor time" (behind
// the script's position). The counts start again with each call. Inside an import scope the processor time is
// also bounded by what the import has left. Only states of lua_state_c count their allocations. A passed limit
// holds until the outermost limited call on the state returns: the error is raised again at every instruction,
// so a script's pcall cannot catch it for good.
int LuaLimitedCall(lua_State* _state, int _args, int _results, const lua_limits_t& _limits = k_lua_file_limits);
// lua_cpcall under _limits: _function runs protected with _data as its one light userdata argument, and nothing
// is pushed unprotected.
int LuaLimitedCPCall(lua_State* _state, lua_CFunction _function, void* _data,
                     const lua_limits_t& _limits = k_lua_file_limits);

// Host work inside a limited call (a command loading a level) whose time is not the script's: while it lives the
// call's processor time stands still. It is timed by the coarse wall clock, which costs no system call.
class lua_host_time_c {
 public:
  explicit lua_host_time_c(lua_State* _state);
  ~lua_host_time_c();
  lua_host_time_c(const lua_host_time_c&) = delete;
  lua_host_time_c& operator=(const lua_host_time_c&) = delete;

 private:
  lua_state_c::limited_call_t* call_;
  double start_ = 0.0;
};

// The script time of one import (a file and what it loads): limited calls made while it lives share
// k_lua_import_seconds of processor time. Scopes nest; an inner one joins the outermost.
class lua_import_scope_c {
 public:
  explicit lua_import_scope_c(const char* _file, double _seconds = k_lua_import_seconds);
  ~lua_import_scope_c();
  lua_import_scope_c(const lua_import_scope_c&) = delete;
  lua_import_scope_c& operator=(const lua_import_scope_c&) = delete;

  // False once the import's script time is used up; the first refusal logs "[<file>] Scripts skipped after
  // <seconds> s of script time". Outside any scope always true.
  static bool AllowsScripts();

 private:
  friend class lua_state_c;
  std::string file_;
  double seconds_;
  double left_;
  bool refused_ = false;
  lua_import_scope_c* outer_;
};

// Calls a library opener as a Lua function, as the 5.1 openers require (io sets its own environment).
void LuaOpenLibrary(lua_State* _state, lua_CFunction _open);

// The error value at the top of the stack as text, or _fallback when it is neither a string nor a number;
// the value is popped.
std::string LuaPopError(lua_State* _state, const char* _fallback = "Unknown Lua error");

// Resumes _thread with _args arguments on its stack. A run-time or error-handler error throws lua_error_c
// with the message, a memory error std::bad_alloc; the error value is popped first.
lua_resume_e LuaResume(lua_State* _thread, int _args);
// LuaResume under _limits, counted as LuaLimitedCall counts them.
lua_resume_e LuaLimitedResume(lua_State* _thread, int _args, const lua_limits_t& _limits);

// The text a native exception shows as a script error: a file_error_c in its one-line form without the line
// end, another standard exception its what(), anything else "Unknown native exception".
std::string NativeExceptionText(const std::exception_ptr& _exception);

// Runs a native function and turns any C++ exception it lets out into a Lua error carrying the exception's
// message, prefixed with the calling script's position like Lua's own errors. Lua's own errors raised inside
// (lua_error, luaL_error, the API's indexing errors) pass through untouched.
int LuaCallNative(lua_State* _state, lua_CFunction _function);

// The guarded form of a native function, itself a lua_CFunction without upvalues of its own:
// lua_pushcfunction(L, LuaGuard<MyFunction>).
template <lua_CFunction _function>
int LuaGuard(lua_State* _state) {
  return LuaCallNative(_state, _function);
}

// Stores a native function without upvalues under _name in the globals.
void LuaSetGlobalFunction(lua_State* _state, const char* _name, lua_CFunction _function);

// Set a field of the table on top of the stack.
void LuaSetFunctionField(lua_State* _state, const char* _name, lua_CFunction _function);
void LuaSetPointerField(lua_State* _state, const char* _name, void* _pointer);
void LuaSetThis(lua_State* _state, void* _this);
void LuaSetStringField(lua_State* _state, const char* _name, const char* _value);
void LuaSetNumberField(lua_State* _state, const char* _name, double _value);
void LuaSetClass(lua_State* _state, const char* _class);

// The light userdata under _name in the table on top of the stack; null when the value on top is no table or the
// field holds no light userdata. The stack is left as it was.
void* LuaGetPointerField(lua_State* _state, const char* _name);
// The string under _name in the table on top of the stack; null when the value on top is no table or the field
// holds no string (a number is not converted). The text lives as long as the table holds it.
const char* LuaGetStringField(lua_State* _state, const char* _name);
// The "this" pointer and the "class" text of the table at _index (null as above).
void* LuaGetThis(lua_State* _state, int _index);
const char* LuaGetClass(lua_State* _state, int _index);
