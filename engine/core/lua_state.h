// The Lua layer every script host builds on: a state that closes itself, the standard libraries opened the way
// the scripts expect, coroutine resumption with its outcomes named, and the guard that keeps C++ exceptions of
// native functions out of Lua's frames.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "win32/work_account.h"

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

// Budgets. Script code runs only inside limited runs (LuaLimitedCall, LuaLimitedCPCall, LuaLimitedResume,
// LuaCallGlobal, lua_state_c::Close). A limited run begun while none runs on the state is an entry: it owns the
// state's one budget, made from its limits, for as long as it runs. Every limited run nested inside it (an error
// handler, a finalizer, a coroutine, a callback or a file that a native function starts) joins that budget rather
// than starting one: its own limits are not used, it draws from the entry's instructions, allocated bytes and
// processor time, and it keeps the C-call depth of the code that started it. No nesting gives script code more than
// its entry allowed. The processor time is the thread's: the host's own work inside the entry (lua_host_time_c) is
// kept apart from the script's, and a watchdog thread that looks at the entry every couple of milliseconds sets the
// running Lua thread's count hook to 1 once a share passes its limit, so that the next instruction stops whatever
// one instruction costs. A passed limit holds until the entry returns: the error is raised again at every
// instruction, so a script's pcall cannot catch it for good. A host that enters a state many times in one frame
// sets an allowance (lua_state_c::SetAllowance) that all those entries draw from together.
struct lua_limits_t {
  int instructions = 1000000;
  size_t allocated = size_t{64} << 20;  // bytes allocated in all, freed or not
  double seconds = 0.5;                 // the script's own processor time
  const char* label = "expression";     // what the error says was stopped
  double host_seconds = 0.0;            // processor time of the host's work inside the entry, on its own thread
                                        // and on the helpers its commands wait for; 0: not bounded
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
// destroyed, whatever the script left behind. Only states of this class keep budgets: on any other state the
// limited runs run unlimited.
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
  // The base library's newproxy makes proxies whose finalizers run inside the budget of the run that collects them,
  // and so does xpcall's error handler; loadstring and load take source text only, since Lua's own check of
  // precompiled chunks does not keep the state's memory safe.
  void OpenLibraries(unsigned _libraries);

  // The limits of the entries that name none (LuaCallGlobal); k_lua_file_limits until set.
  void SetLimits(const lua_limits_t& _limits) { memory_.limits = _limits; }
  // From now on every entry draws from _allowance (its instructions, bytes, script and host time; its label is not
  // used) together with the entries after it, until the allowance is set again: an entry's own limits are cut to
  // what the entries before it left. An entry stopped by what was left says so: "<label> stopped after <the
  // allowance's bound> ...<_scope>" (" in one frame"). Without an allowance, entries have their own limits only.
  void SetAllowance(const lua_limits_t& _allowance, const char* _scope);
  // Processor time of the script (its thread's) and of the host's work (its thread's and its helpers' while a
  // command runs) in all entries that have ended.
  double ScriptSeconds() const { return memory_.script_seconds; }
  double HostSeconds() const { return memory_.host_seconds; }

  // Closes the state in one entry under _limits and the allowance: _first runs first inside it (a host's clean-up
  // callback; it must not throw), then the finalizers still pending. Together they are stopped at the entry's
  // bounds, and the first finalizer's stop is logged as "<label> finalizer: <message>". Nothing is thrown.
  void Close(const lua_limits_t& _limits, const std::function<void()>& _first = {}) noexcept;

  struct budget_t;

 private:
  friend int LuaLimitedCall(lua_State* _state, int _args, int _results, const lua_limits_t& _limits);
  friend lua_resume_e LuaLimitedResume(lua_State* _thread, int _args, const lua_limits_t& _limits);
  friend int LuaLimitedCPCall(lua_State* _state, lua_CFunction _function, void* _data, const lua_limits_t& _limits);
  friend bool LuaCallGlobal(lua_State* _state, const char* _name, std::initializer_list<double> _args);
  friend void LuaCheckStopped(lua_State* _state);
  friend class lua_host_time_c;
  friend class lua_watchdog_c;
  // What the entries since the allowance was set have left of it.
  struct allowance_t {
    bool set = false;
    lua_limits_t total;
    const char* scope = "";
    int64_t instructions = 0;
    size_t allocated = 0;
    int64_t script_ns = 0;
    int64_t host_ns = 0;
  };
  // What the allocator and the budgets know of the state.
  struct memory_t {
    size_t limit = 0;
    size_t used = 0;
    budget_t* budget = nullptr;  // the entry running on the state, if any
    bool closing = false;
    bool close_logged = false;  // a finalizer's failure at the close was logged
    lua_State* main = nullptr;
    lua_limits_t limits;
    allowance_t allowance;
    double script_seconds = 0.0;
    double host_seconds = 0.0;
  };
  // An entry while it lives: the budget made from its limits, the allowance and the import scope, the state's hook
  // put back and what the entry used counted when it ends.
  class entry_c;
  template <typename F>
  static int RunLimited(lua_State* _state, const lua_limits_t& _limits, F _run);
  static void* Allocate(void* _memory, void* _block, size_t _old_size, size_t _new_size);
  static memory_t* Memory(lua_State* _state);
  // The budget of the entry running on _state, when it is a state of this class.
  static budget_t* RunningBudget(lua_State* _state);
  static void LimitHook(lua_State* _state, lua_Debug* _debug);
  static void Arm(budget_t* _budget, lua_State* _state);
  // Hands the running entry's budget to another run while it lives (a nested run, a resumed coroutine).
  class handover_c;
  // Whether the running entry was stopped, and the label of its limits (or of the state's).
  static bool RunningStopped(const memory_t* _memory);
  static const char* RunningLabel(const memory_t* _memory);
  static int CallRawGlobal(lua_State* _state);
  static int NewProxy(lua_State* _state);
  static int SetProxyField(lua_State* _state);
  // Calls the function below the _args values on top of _state on a new thread, where hooks run, inside the budget
  // of the running entry at _state's C-call depth; the thread stays on _state's stack, its results on the thread.
  static int CallOnOwnThread(lua_State* _state, int _args, int _results, lua_State*& _thread);
  static int ProxyFinalizer(lua_State* _state);
  static int HandleError(lua_State* _state);
  static int XPCall(lua_State* _state);
  static int LoadString(lua_State* _state);
  static int Load(lua_State* _state);
  static int Resume(lua_State* _state);
  static int WrappedCall(lua_State* _state);
  static int Wrap(lua_State* _state);

  // Declared before the state: it serves the state's allocations until the state is closed.
  memory_t memory_;
  lua_State* state_;
};

// lua_pcall as a limited run. An entry that passes one of its limits stops with the error "<label> stopped after
// <limit> instructions", "... after allocating <limit> bytes", "... after <limit> s of processor time" or "... after
// <limit> s of host work" (behind the script's position). Inside an import scope the processor time of an entry is
// also bounded by what the import has left.
int LuaLimitedCall(lua_State* _state, int _args, int _results, const lua_limits_t& _limits = k_lua_file_limits);
// lua_cpcall as a limited run: _function runs protected with _data as its one light userdata argument, and nothing
// is pushed unprotected.
int LuaLimitedCPCall(lua_State* _state, lua_CFunction _function, void* _data,
                     const lua_limits_t& _limits = k_lua_file_limits);
// The one way the program calls a script function by name: the global _name, found by a raw lookup (no metamethod
// runs), is called with the numbers _args and no results as a limited run under the state's own limits (SetLimits),
// or inside the running entry's budget on its running thread. False when the global is not a function. A failure
// throws: std::bad_alloc when memory ran out, lua_error_c with Lua's message otherwise.
bool LuaCallGlobal(lua_State* _state, const char* _name, std::initializer_list<double> _args);
// Raises the running entry's error when the entry was stopped, so that a native function called while it is (a
// command that a callback names directly, say) does no work; otherwise returns.
void LuaCheckStopped(lua_State* _state);

// Host work inside an entry (a command loading a level) whose processor time is the host's, not the script's: the
// time of the thread that runs the command, and of the helper threads the command hands its work to and waits for,
// which join the entry's work account (work_account_c::helper_c) for their share. No other thread of the process is
// counted. Script code that the work runs through a limited run is the script's again.
class lua_host_time_c {
 public:
  explicit lua_host_time_c(lua_State* _state);
  ~lua_host_time_c();
  lua_host_time_c(const lua_host_time_c&) = delete;
  lua_host_time_c& operator=(const lua_host_time_c&) = delete;

  // LuaCheckStopped for the entry the work is in: a command does no work for an entry that has nothing left.
  void CheckStopped(lua_State* _state) const;

 private:
  lua_state_c::budget_t* budget_;
  work_account_c::scope_c account_;
};

// The script time of one import (a file and what it loads): entries made while it lives share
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

// Replaces, in the open libraries that the lua_library_e bits name, the functions that take whole numbers (unpack,
// select, error, getfenv, setfenv, tonumber, ipairs; math.random, math.ldexp) with ours, which read them without
// wrapping to int: a number past the int range keeps its size, and unpack refuses a range it cannot push with
// "too many results to unpack". OpenLibraries does it for every state.
void LuaReplaceNumberFunctions(lua_State* _state, unsigned _libraries);

// Calls a library opener as a Lua function, as the 5.1 openers require (io sets its own environment).
void LuaOpenLibrary(lua_State* _state, lua_CFunction _open);

// The error value at the top of the stack as text, or _fallback when it is neither a string nor a number;
// the value is popped.
std::string LuaPopError(lua_State* _state, const char* _fallback = "Unknown Lua error");
// The failure of a protected call or load (_status, not 0) whose error value is on top of _state, thrown: the value
// is popped, a memory error throws std::bad_alloc and any other lua_error_c with Lua's message.
[[noreturn]] void LuaThrowError(lua_State* _state, int _status);

// Resumes _thread with _args arguments on its stack. A run-time or error-handler error throws lua_error_c
// with the message, a memory error std::bad_alloc; the error value is popped first.
lua_resume_e LuaResume(lua_State* _thread, int _args);
// LuaResume as a limited run.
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
