// The budgets of a state's entries: instructions and bytes counted on the script's own thread, processor time kept
// by a watchdog thread, and the runs that join a budget (nested calls, error handlers, finalizers, coroutines).
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/lua_state.h"

namespace {

// Instructions between two counts of the count hook. Time is not looked at there: the watchdog keeps it.
constexpr int k_check_interval = 4096;
// How often the watchdog looks at the running entries, and how long it goes on looking after the last one ended
// (entries come every frame; waking the watchdog for each would cost a system call).
constexpr std::chrono::milliseconds k_watch_interval{2};
constexpr std::chrono::milliseconds k_watch_linger{250};

// What the watchdog found an entry over.
enum overdue_e : int {
  overdue_none,
  overdue_script,
  overdue_host,
};

int64_t Nanoseconds(clockid_t _clock) {
  timespec now{};
  if (clock_gettime(_clock, &now) != 0) return -1;
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

int64_t ToNanoseconds(double _seconds) {
  if (!(_seconds > 0.0)) return 0;
  return _seconds < 9e9 ? static_cast<int64_t>(_seconds * 1e9) : INT64_MAX;
}

thread_local lua_import_scope_c* t_import_scope = nullptr;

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

struct lua_state_c::budget_t {
  lua_limits_t limits;
  memory_t* memory = nullptr;
  // Counted on the script's thread.
  int64_t executed = 0;  // instructions up to the last count
  int interval = 1;      // instructions from one count to the next
  size_t allocated = 0;
  bool over_allocated = false;
  bool tripped = false;  // a limit was passed: every instruction raises the error until the entry returns
  char error[128] = {};  // the passed limit's error, without the script's position
  // Shared with the watchdog. Only the script's thread writes running, and only under the watchdog's lock; last_ns
  // and host_ns change under the lock.
  lua_State* running = nullptr;  // the Lua thread that runs the budget's code now
  std::atomic<int> host_depth{0};
  std::atomic<int> overdue{overdue_none};
  clockid_t clock{};
  int64_t start_ns = 0;        // the thread's processor time when the entry began
  int64_t last_ns = 0;         // ... when the watchdog last looked
  int64_t process_last_ns = 0;  // the process's processor time then
  int64_t host_thread_ns = 0;  // the thread's time in the host's work, as the watchdog found it
  // The host's work on every thread of the process: a command may hand its work to other threads and wait.
  int64_t host_ns = 0;
  int64_t script_limit_ns = 0;
  int64_t host_limit_ns = 0;
};

// The thread that keeps the processor time of every running entry. Every couple of milliseconds it reads the
// thread's processor clock and gives what passed since its last look to the script unless a command runs; while one
// runs, the host is given what the whole process used, so that work a command hands to other threads counts too.
// Once a share passes its limit it sets the running Lua thread's count hook to 1. Lua's hook fields may be
// set from outside the running thread for this (the interpreter's own interrupt does it from a signal handler): the
// hook then runs at the next instruction. The look is repeated until the entry stops, in case the running thread's
// own count overwrote it.
class lua_watchdog_c {
 public:
  static lua_watchdog_c& Get() {
    static lua_watchdog_c* watchdog = new lua_watchdog_c;  // lives as long as the process: its thread never ends
    return *watchdog;
  }

  void Enter(lua_state_c::budget_t* _budget) {
    pthread_getcpuclockid(pthread_self(), &_budget->clock);
    _budget->start_ns = _budget->last_ns = Nanoseconds(_budget->clock);
    _budget->process_last_ns = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    std::lock_guard<std::mutex> lock(mutex_);
    active_.push_back(_budget);
    if (idle_) wake_.notify_one();
  }

  // The entry's processor time, split between the script and the host.
  void Leave(lua_state_c::budget_t* _budget, int64_t& _script_ns, int64_t& _host_ns) {
    const int64_t now = Nanoseconds(_budget->clock);
    std::lock_guard<std::mutex> lock(mutex_);
    active_.erase(std::find(active_.begin(), active_.end(), _budget));
    _host_ns = _budget->host_ns;
    _script_ns = std::max<int64_t>(0, now - _budget->start_ns - _budget->host_thread_ns);
  }

  void SetRunning(lua_state_c::budget_t* _budget, lua_State* _state) {
    std::lock_guard<std::mutex> lock(mutex_);
    _budget->running = _state;
  }

 private:
  lua_watchdog_c() {
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    auto last_active = std::chrono::steady_clock::now();
    for (;;) {
      if (active_.empty() && std::chrono::steady_clock::now() - last_active > k_watch_linger) {
        idle_ = true;
        wake_.wait(lock, [this] { return !active_.empty(); });
        idle_ = false;
      }
      wake_.wait_for(lock, k_watch_interval);
      if (active_.empty()) continue;
      last_active = std::chrono::steady_clock::now();
      for (lua_state_c::budget_t* budget : active_) Look(budget);
    }
  }

  static void Look(lua_state_c::budget_t* _budget) {
    if (!_budget->running) return;
    const int64_t now = Nanoseconds(_budget->clock);
    const int64_t process = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    if (now < _budget->last_ns || process < _budget->process_last_ns) return;
    if (_budget->host_depth.load(std::memory_order_relaxed) > 0) {
      _budget->host_thread_ns += now - _budget->last_ns;
      _budget->host_ns += std::max(now - _budget->last_ns, process - _budget->process_last_ns);
    }
    _budget->last_ns = now;
    _budget->process_last_ns = process;
    if (_budget->overdue.load(std::memory_order_relaxed) == overdue_none) {
      if (now - _budget->start_ns - _budget->host_thread_ns >= _budget->script_limit_ns)
        _budget->overdue.store(overdue_script);
      else if (_budget->host_limit_ns > 0 && _budget->host_ns >= _budget->host_limit_ns)
        _budget->overdue.store(overdue_host);
      else
        return;
    }
    lua_sethook(_budget->running, lua_state_c::LimitHook, LUA_MASKCOUNT | LUA_MASKLINE, 1);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<lua_state_c::budget_t*> active_;
  bool idle_ = false;
};

lua_state_c::memory_t* lua_state_c::Memory(lua_State* _state) {
  void* memory = nullptr;
  if (lua_getallocf(_state, &memory) != Allocate) return nullptr;
  return static_cast<memory_t*>(memory);
}

lua_state_c::budget_t* lua_state_c::RunningBudget(lua_State* _state) {
  memory_t* memory = Memory(_state);
  return memory ? memory->budget : nullptr;
}

bool lua_state_c::RunningTripped(const memory_t* _memory) {
  return _memory && _memory->budget && _memory->budget->tripped;
}

const char* lua_state_c::RunningLabel(const memory_t* _memory) {
  return _memory->budget ? _memory->budget->limits.label : _memory->limits.label;
}

void* lua_state_c::Allocate(void* _memory, void* _block, size_t _old_size, size_t _new_size) {
  auto* memory = static_cast<memory_t*>(_memory);
  if (_new_size == 0) {
    // The main thread goes last when the state closes: the watchdog must no longer reach it.
    if (memory->closing && memory->budget && _block &&
        static_cast<char*>(_block) <= reinterpret_cast<char*>(memory->main) &&
        reinterpret_cast<char*>(memory->main) < static_cast<char*>(_block) + _old_size)
      lua_watchdog_c::Get().SetRunning(memory->budget, nullptr);
    std::free(_block);
    memory->used -= _old_size;
    return nullptr;
  }
  const size_t growth = _new_size > _old_size ? _new_size - _old_size : 0;
  if (growth > memory->limit - memory->used) return nullptr;
  if (budget_t* budget = memory->budget; budget && growth) {
    // Past its limit the entry is stopped at its next instruction, where the error can name the script's
    // position; far past it (a native function allocating in a loop) allocations fail outright.
    const size_t hard = 2 * budget->limits.allocated;
    if (growth > hard - std::min(budget->allocated, hard)) return nullptr;
    budget->allocated += growth;
    if (budget->allocated > budget->limits.allocated && !budget->over_allocated) {
      budget->over_allocated = true;
      if (!budget->tripped)
        std::snprintf(budget->error, sizeof budget->error, "%s stopped after allocating %zu bytes",
                      budget->limits.label, budget->limits.allocated);
      Trip(budget, budget->running);
    }
  }
  void* result = std::realloc(_block, _new_size);
  if (result) memory->used += _new_size - _old_size;
  return result;
}

void lua_state_c::Trip(budget_t* _budget, lua_State* _state) {
  _budget->tripped = true;
  lua_sethook(_state, LimitHook, LUA_MASKCOUNT, 1);
}

void lua_state_c::Arm(budget_t* _budget, lua_State* _state) {
  const bool stopping = _budget->tripped || _budget->overdue.load(std::memory_order_relaxed) != overdue_none;
  lua_sethook(_state, LimitHook, LUA_MASKCOUNT, stopping ? 1 : _budget->interval);
}

void lua_state_c::LimitHook(lua_State* _state, lua_Debug* _debug) {
  budget_t* budget = RunningBudget(_state);
  if (!budget) {
    // A thread that keeps the hook of an entry that has ended.
    lua_sethook(_state, nullptr, 0, 0);
    return;
  }
  if (!budget->tripped) {
    const lua_limits_t& limits = budget->limits;
    if (const int overdue = budget->overdue.load()) {
      if (overdue == overdue_script)
        std::snprintf(budget->error, sizeof budget->error, "%s stopped after %g s of processor time", limits.label,
                      limits.seconds);
      else
        std::snprintf(budget->error, sizeof budget->error, "%s stopped after %g s of host work", limits.label,
                      limits.host_seconds);
    } else {
      if (_debug->event == LUA_HOOKCOUNT) budget->executed += budget->interval;
      if (budget->executed < limits.instructions) {
        budget->interval =
            static_cast<int>(std::min<int64_t>(k_check_interval, limits.instructions - budget->executed));
        lua_sethook(_state, LimitHook, LUA_MASKCOUNT, budget->interval);
        return;
      }
      std::snprintf(budget->error, sizeof budget->error, "%s stopped after %d instructions", limits.label,
                    limits.instructions);
    }
  }
  Trip(budget, _state);
  Stop(_state, budget->error);
}

namespace {

// Puts back the hook that a state had before a run set its own.
struct saved_hook_t {
  explicit saved_hook_t(lua_State* _state)
      : state(_state), hook(lua_gethook(_state)), mask(lua_gethookmask(_state)), count(lua_gethookcount(_state)) {}
  void Restore() const { lua_sethook(state, hook, mask, count); }
  lua_State* state;
  lua_Hook hook;
  int mask;
  int count;
};

}  // namespace

// The run on _state is the budget's until the object goes: the watchdog stops that thread, and its code is the
// script's, even inside a command. The running thread keeps its count; another thread counts for the budget from
// here unless it still does.
class lua_state_c::handover_c {
 public:
  handover_c(budget_t* _budget, lua_State* _state)
      : budget_(_budget), outer_(_budget->running), hook_(_state), host_depth_(_budget->host_depth.load()) {
    lua_watchdog_c::Get().SetRunning(budget_, _state);
    budget_->host_depth.store(0);
    const bool counting = lua_gethook(_state) == LimitHook && lua_gethookcount(_state) <= budget_->interval;
    if ((_state != outer_ && !counting) || Stopping()) Arm(budget_, _state);
  }
  ~handover_c() {
    if (hook_.state != outer_) hook_.Restore();
    lua_watchdog_c::Get().SetRunning(budget_, outer_);
    budget_->host_depth.store(host_depth_);
    if (Stopping()) Arm(budget_, outer_);
  }
  handover_c(const handover_c&) = delete;
  handover_c& operator=(const handover_c&) = delete;

 private:
  bool Stopping() const { return budget_->tripped || budget_->overdue.load() != overdue_none; }
  budget_t* budget_;
  lua_State* outer_;
  saved_hook_t hook_;
  int host_depth_;
};

template <typename F>
int lua_state_c::RunLimited(lua_State* _state, const lua_limits_t& _limits, F _run) {
  memory_t* memory = Memory(_state);
  if (!memory) return _run();
  if (budget_t* budget = memory->budget) {
    // A nested run joins the entry's budget.
    handover_c handover(budget, _state);
    return _run();
  }

  lua_watchdog_c& watchdog = lua_watchdog_c::Get();
  budget_t budget;
  budget.limits = _limits;
  lua_import_scope_c* scope = t_import_scope;
  if (scope) budget.limits.seconds = std::max(0.0, std::min(budget.limits.seconds, scope->left_));
  budget.memory = memory;
  budget.running = _state;
  budget.interval = std::max(1, std::min(k_check_interval, budget.limits.instructions));
  budget.script_limit_ns = ToNanoseconds(budget.limits.seconds);
  budget.host_limit_ns = ToNanoseconds(budget.limits.host_seconds);
  struct entry_t {
    entry_t(budget_t& _budget, lua_State* _state, lua_watchdog_c& _watchdog, lua_import_scope_c* _scope)
        : budget(_budget), hook(_state), watchdog(_watchdog), scope(_scope) {
      budget.memory->budget = &budget;
      Arm(&budget, _state);
      watchdog.Enter(&budget);
    }
    ~entry_t() {
      int64_t script_ns = 0;
      int64_t host_ns = 0;
      watchdog.Leave(&budget, script_ns, host_ns);
      budget.memory->budget = nullptr;
      hook.Restore();
      budget.memory->script_seconds += static_cast<double>(script_ns) * 1e-9;
      budget.memory->host_seconds += static_cast<double>(host_ns) * 1e-9;
      if (scope) scope->left_ -= static_cast<double>(script_ns) * 1e-9;
    }
    budget_t& budget;
    saved_hook_t hook;
    lua_watchdog_c& watchdog;
    lua_import_scope_c* scope;
  } entry(budget, _state, watchdog, scope);
  return _run();
}

int LuaLimitedCall(lua_State* _state, int _args, int _results, const lua_limits_t& _limits) {
  return lua_state_c::RunLimited(_state, _limits, [&] { return lua_pcall(_state, _args, _results, 0); });
}

int LuaLimitedCPCall(lua_State* _state, lua_CFunction _function, void* _data, const lua_limits_t& _limits) {
  return lua_state_c::RunLimited(_state, _limits, [&] { return lua_cpcall(_state, _function, _data); });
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

namespace {

struct global_call_t {
  const char* name;
  const double* args;
  int count;
  bool called;
};

int CallRawGlobal(lua_State* _state) {
  auto* call = static_cast<global_call_t*>(lua_touserdata(_state, 1));
  lua_pushstring(_state, call->name);
  lua_rawget(_state, LUA_GLOBALSINDEX);
  if (!lua_isfunction(_state, -1)) return 0;
  luaL_checkstack(_state, call->count, "too many arguments");
  for (int i = 0; i < call->count; ++i) lua_pushnumber(_state, call->args[i]);
  call->called = true;
  lua_call(_state, call->count, 0);
  return 0;
}

}  // namespace

bool LuaCallGlobal(lua_State* _state, const char* _name, std::initializer_list<double> _args) {
  lua_state_c::memory_t* memory = lua_state_c::Memory(_state);
  // Inside an entry the call runs on the thread that runs now, at its C-call depth.
  lua_State* state = memory && memory->budget ? memory->budget->running : _state;
  if (!lua_checkstack(state, 4)) throw lua_error_c("stack overflow");
  global_call_t call{_name, _args.begin(), static_cast<int>(_args.size()), false};
  const int status = lua_state_c::RunLimited(state, memory ? memory->limits : k_lua_file_limits,
                                             [&] { return lua_cpcall(state, CallRawGlobal, &call); });
  if (status == 0) return call.called;
  std::string message = LuaPopError(state);
  if (status == LUA_ERRMEM) throw std::bad_alloc();
  throw lua_error_c(message);
}

int lua_state_c::CallOnOwnThread(lua_State* _state, int _args, int _results, lua_State*& _thread) {
  _thread = lua_newthread(_state);
  lua_insert(_state, -(_args + 2));
  lua_xmove(_state, _thread, _args + 1);
  // A new thread starts at C-call depth 0: without the caller's, handlers that call handlers would nest until the
  // native stack ran out.
  lua_setlevel(_state, _thread);
  memory_t* memory = Memory(_state);
  return RunLimited(_thread, memory ? memory->limits : k_lua_file_limits,
                    [&] { return lua_pcall(_thread, _args, _results, 0); });
}

// coroutine.resume with the budget following the coroutine it runs, so that the watchdog stops the thread that runs.
int lua_state_c::Resume(lua_State* _state) {
  lua_State* coroutine = lua_tothread(_state, 1);
  budget_t* budget = coroutine ? RunningBudget(_state) : nullptr;
  const int args = lua_gettop(_state);
  lua_pushvalue(_state, lua_upvalueindex(1));
  lua_insert(_state, 1);
  std::optional<handover_c> handover;
  if (budget) handover.emplace(budget, coroutine);
  lua_call(_state, args, LUA_MULTRET);
  return lua_gettop(_state);
}

// The function coroutine.wrap returns: our resume of its coroutine, raising the coroutine's error as stock Lua does.
int lua_state_c::WrappedCall(lua_State* _state) {
  const int args = lua_gettop(_state);
  lua_pushvalue(_state, lua_upvalueindex(2));
  lua_pushvalue(_state, lua_upvalueindex(1));
  lua_insert(_state, 1);
  lua_insert(_state, 1);
  lua_call(_state, args + 1, LUA_MULTRET);
  if (lua_toboolean(_state, 1)) {
    lua_remove(_state, 1);
    return lua_gettop(_state);
  }
  lua_settop(_state, 2);
  if (lua_isstring(_state, 2)) {
    luaL_where(_state, 1);
    lua_insert(_state, -2);
    lua_concat(_state, 2);
  }
  return lua_error(_state);
}

int lua_state_c::Wrap(lua_State* _state) {
  lua_settop(_state, 1);
  lua_pushvalue(_state, lua_upvalueindex(1));  // coroutine.create
  lua_insert(_state, 1);
  lua_call(_state, 1, 1);
  lua_pushvalue(_state, lua_upvalueindex(2));  // our resume
  lua_pushcclosure(_state, WrappedCall, 2);
  return 1;
}

lua_host_time_c::lua_host_time_c(lua_State* _state) : budget_(lua_state_c::RunningBudget(_state)) {
  if (budget_)
    budget_->host_depth.store(budget_->host_depth.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

lua_host_time_c::~lua_host_time_c() {
  if (budget_)
    budget_->host_depth.store(budget_->host_depth.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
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

void lua_state_c::Close(const lua_limits_t& _limits) noexcept {
  if (!state_) return;
  budget_t budget;
  budget.limits = _limits;
  budget.memory = &memory_;
  budget.running = state_;
  budget.interval = std::max(1, std::min(k_check_interval, _limits.instructions));
  budget.script_limit_ns = ToNanoseconds(_limits.seconds);
  budget.host_limit_ns = ToNanoseconds(_limits.host_seconds);
  lua_watchdog_c& watchdog = lua_watchdog_c::Get();
  memory_.budget = &budget;
  memory_.closing = true;
  Arm(&budget, state_);
  watchdog.Enter(&budget);
  lua_close(state_);
  state_ = nullptr;
  int64_t script_ns = 0;
  int64_t host_ns = 0;
  watchdog.Leave(&budget, script_ns, host_ns);
  memory_.budget = nullptr;
  memory_.closing = false;
}
