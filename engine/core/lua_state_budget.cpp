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
constexpr int64_t k_unbounded_ns = INT64_MAX;

// Why an entry was stopped: the first bound it passed. It holds until the entry returns.
enum stop_e : int {
  stop_none,
  stop_instructions,
  stop_allocated,
  stop_script_time,
  stop_host_time,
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

// A bound of host work: 0 s is none.
int64_t HostBoundNanoseconds(double _seconds) { return _seconds > 0.0 ? ToNanoseconds(_seconds) : k_unbounded_ns; }

thread_local lua_import_scope_c* t_import_scope = nullptr;

// Raises the error of a passed limit behind the position of the script at _level (0 in a hook, which has no frame
// of its own).
[[noreturn]] void Raise(lua_State* _state, int _level, const char* _error) {
  luaL_where(_state, _level);
  lua_pushstring(_state, _error);
  lua_concat(_state, 2);
  lua_error(_state);
  std::abort();  // lua_error does not return
}

}  // namespace

struct lua_state_c::budget_t final : work_account_c {
  lua_limits_t limits;  // the entry's own, with an import's time cut in
  memory_t* memory = nullptr;
  // The bounds the entry runs to: its own limits cut to what the allowance has left. A bit (1 << stop_e) of shared
  // is set where the bound is the allowance's, whose totals and scope the error then names.
  int64_t instruction_limit = 0;
  size_t allocated_limit = 0;
  int64_t script_limit_ns = 0;
  int64_t host_limit_ns = k_unbounded_ns;
  unsigned shared = 0;
  lua_limits_t allowance;
  const char* scope = "";
  // Counted on the script's thread.
  int64_t executed = 0;  // instructions up to the last count
  int interval = 1;      // instructions from one count to the next
  size_t allocated = 0;
  // Set by whichever thread finds a bound passed first: every instruction raises the error until the entry returns.
  std::atomic<int> stop{stop_none};
  // Shared with the watchdog. Only the script's thread writes running, and only under the watchdog's lock; last_ns,
  // host_ns and helpers change under the lock.
  lua_State* running = nullptr;  // the Lua thread that runs the budget's code now
  std::atomic<int> host_depth{0};
  clockid_t clock{};
  int64_t start_ns = 0;        // the thread's processor time when the entry began
  int64_t last_ns = 0;         // ... when the watchdog last looked
  int64_t host_thread_ns = 0;  // the thread's time in the host's work, as the watchdog found it
  // The host's work: the thread's, and that of the helpers a command waits for while they work for it.
  int64_t host_ns = 0;
  struct helper_t {
    clockid_t clock;
    int64_t last_ns;
  };
  std::vector<helper_t> helpers;

  bool Stopped() const { return stop.load(std::memory_order_relaxed) != stop_none; }
  void StopFor(stop_e _reason) {
    int none = stop_none;
    stop.compare_exchange_strong(none, _reason);
  }
  // The error of the bound passed, without the script's position.
  void Message(char (&_text)[160]) const {
    const int reason = stop.load();
    const bool from_allowance = (shared >> reason) & 1u;
    const lua_limits_t& bound = from_allowance ? allowance : limits;
    const char* after = from_allowance ? scope : "";
    const char* label = limits.label;
    switch (reason) {
      case stop_instructions:
        std::snprintf(_text, sizeof _text, "%s stopped after %d instructions%s", label, bound.instructions, after);
        break;
      case stop_allocated:
        std::snprintf(_text, sizeof _text, "%s stopped after allocating %zu bytes%s", label, bound.allocated, after);
        break;
      case stop_script_time:
        std::snprintf(_text, sizeof _text, "%s stopped after %g s of processor time%s", label, bound.seconds, after);
        break;
      default:
        std::snprintf(_text, sizeof _text, "%s stopped after %g s of host work%s", label, bound.host_seconds, after);
        break;
    }
  }

 protected:
  void HelperJoined(clockid_t _clock) override;
  void HelperLeft(clockid_t _clock) override;
};

// The thread that keeps the processor time of every running entry. Every couple of milliseconds it reads the
// thread's processor clock and gives what passed since its last look to the script unless a command runs, and adds
// the time of the helpers working for a command to the host's. Once a share passes its bound it stops the entry and
// sets the running Lua thread's count hook to 1. Lua's hook fields may be set from outside the running thread for
// this (the interpreter's own interrupt does it from a signal handler): the hook then runs at the next instruction.
// The look is repeated until the entry returns, in case the running thread's own count overwrote it.
class lua_watchdog_c {
 public:
  static lua_watchdog_c& Get() {
    static lua_watchdog_c* watchdog = new lua_watchdog_c;  // lives as long as the process: its thread never ends
    return *watchdog;
  }

  void Enter(lua_state_c::budget_t* _budget) {
    pthread_getcpuclockid(pthread_self(), &_budget->clock);
    _budget->start_ns = _budget->last_ns = Nanoseconds(_budget->clock);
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

  void Join(lua_state_c::budget_t* _budget, clockid_t _clock) {
    const int64_t now = Nanoseconds(_clock);
    std::lock_guard<std::mutex> lock(mutex_);
    _budget->helpers.push_back({_clock, now});
  }

  void Part(lua_state_c::budget_t* _budget, clockid_t _clock) {
    const int64_t now = Nanoseconds(_clock);
    std::lock_guard<std::mutex> lock(mutex_);
    auto& helpers = _budget->helpers;
    auto helper = std::find_if(helpers.begin(), helpers.end(),
                               [&](const lua_state_c::budget_t::helper_t& _helper) { return _helper.clock == _clock; });
    if (helper == helpers.end()) return;
    if (now > helper->last_ns) _budget->host_ns += now - helper->last_ns;
    helpers.erase(helper);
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
    for (lua_state_c::budget_t::helper_t& helper : _budget->helpers) {
      const int64_t now = Nanoseconds(helper.clock);
      if (now > helper.last_ns) {
        _budget->host_ns += now - helper.last_ns;
        helper.last_ns = now;
      }
    }
    if (!_budget->running) return;
    const int64_t now = Nanoseconds(_budget->clock);
    if (now < _budget->last_ns) return;
    if (_budget->host_depth.load(std::memory_order_relaxed) > 0) {
      _budget->host_thread_ns += now - _budget->last_ns;
      _budget->host_ns += now - _budget->last_ns;
    }
    _budget->last_ns = now;
    if (!_budget->Stopped()) {
      if (now - _budget->start_ns - _budget->host_thread_ns >= _budget->script_limit_ns)
        _budget->StopFor(stop_script_time);
      else if (_budget->host_ns >= _budget->host_limit_ns)
        _budget->StopFor(stop_host_time);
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

void lua_state_c::budget_t::HelperJoined(clockid_t _clock) { lua_watchdog_c::Get().Join(this, _clock); }

void lua_state_c::budget_t::HelperLeft(clockid_t _clock) { lua_watchdog_c::Get().Part(this, _clock); }

lua_state_c::memory_t* lua_state_c::Memory(lua_State* _state) {
  void* memory = nullptr;
  if (lua_getallocf(_state, &memory) != Allocate) return nullptr;
  return static_cast<memory_t*>(memory);
}

lua_state_c::budget_t* lua_state_c::RunningBudget(lua_State* _state) {
  memory_t* memory = Memory(_state);
  return memory ? memory->budget : nullptr;
}

bool lua_state_c::RunningStopped(const memory_t* _memory) {
  return _memory && _memory->budget && _memory->budget->Stopped();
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
    // Past its bound the entry is stopped at its next instruction, where the error can name the script's position;
    // far past it (a native function allocating in a loop) allocations fail outright.
    const size_t limit = budget->allocated_limit;
    const size_t hard = limit + std::min(budget->limits.allocated, SIZE_MAX - limit);
    if (growth > hard - std::min(budget->allocated, hard)) return nullptr;
    budget->allocated += growth;
    if (budget->allocated > limit && !budget->Stopped()) {
      budget->StopFor(stop_allocated);
      Arm(budget, budget->running);
    }
  }
  void* result = std::realloc(_block, _new_size);
  if (result) memory->used += _new_size - _old_size;
  return result;
}

void lua_state_c::Arm(budget_t* _budget, lua_State* _state) {
  lua_sethook(_state, LimitHook, LUA_MASKCOUNT, _budget->Stopped() ? 1 : _budget->interval);
}

void lua_state_c::LimitHook(lua_State* _state, lua_Debug* _debug) {
  budget_t* budget = RunningBudget(_state);
  if (!budget) {
    // A thread that keeps the hook of an entry that has ended.
    lua_sethook(_state, nullptr, 0, 0);
    return;
  }
  if (!budget->Stopped()) {
    if (_debug->event == LUA_HOOKCOUNT) budget->executed += budget->interval;
    if (budget->executed < budget->instruction_limit) {
      budget->interval =
          static_cast<int>(std::min<int64_t>(k_check_interval, budget->instruction_limit - budget->executed));
      lua_sethook(_state, LimitHook, LUA_MASKCOUNT, budget->interval);
      return;
    }
    budget->StopFor(stop_instructions);
  }
  Arm(budget, _state);
  char error[160];
  budget->Message(error);
  Raise(_state, 0, error);
}

namespace {

void RaiseIfStopped(const lua_state_c::budget_t* _budget, lua_State* _state) {
  if (!_budget || !_budget->Stopped()) return;
  char error[160];
  _budget->Message(error);
  Raise(_state, 1, error);
}

}  // namespace

void LuaCheckStopped(lua_State* _state) { RaiseIfStopped(lua_state_c::RunningBudget(_state), _state); }

void lua_host_time_c::CheckStopped(lua_State* _state) const { RaiseIfStopped(budget_, _state); }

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

class lua_state_c::entry_c {
 public:
  // _closes: the state is closed inside the entry, so its hook is not put back.
  entry_c(memory_t* _memory, lua_State* _state, const lua_limits_t& _limits, bool _closes = false)
      : memory_(_memory), hook_(_state), scope_(t_import_scope), closes_(_closes) {
    budget_t& b = budget_;
    b.limits = _limits;
    if (scope_) b.limits.seconds = std::max(0.0, std::min(b.limits.seconds, scope_->left_));
    b.memory = memory_;
    b.running = _state;
    b.instruction_limit = b.limits.instructions;
    b.allocated_limit = b.limits.allocated;
    b.script_limit_ns = ToNanoseconds(b.limits.seconds);
    b.host_limit_ns = HostBoundNanoseconds(b.limits.host_seconds);
    if (const allowance_t& left = memory_->allowance; left.set) {
      b.allowance = left.total;
      b.scope = left.scope;
      Cut(b.instruction_limit, left.instructions, stop_instructions);
      Cut(b.allocated_limit, left.allocated, stop_allocated);
      Cut(b.script_limit_ns, left.script_ns, stop_script_time);
      Cut(b.host_limit_ns, left.host_ns, stop_host_time);
    }
    b.interval = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(k_check_interval, b.instruction_limit)));
    // An entry with nothing left of a bound stops at its first instruction.
    if (b.instruction_limit <= 0)
      b.StopFor(stop_instructions);
    else if (b.allocated_limit == 0)
      b.StopFor(stop_allocated);
    else if (b.script_limit_ns <= 0)
      b.StopFor(stop_script_time);
    else if (b.host_limit_ns <= 0)
      b.StopFor(stop_host_time);
    memory_->budget = &budget_;
    Arm(&budget_, _state);
    lua_watchdog_c::Get().Enter(&budget_);
  }
  ~entry_c() {
    int64_t script_ns = 0;
    int64_t host_ns = 0;
    lua_watchdog_c::Get().Leave(&budget_, script_ns, host_ns);
    memory_->budget = nullptr;
    if (!closes_) hook_.Restore();
    memory_->script_seconds += static_cast<double>(script_ns) * 1e-9;
    memory_->host_seconds += static_cast<double>(host_ns) * 1e-9;
    if (scope_) scope_->left_ -= static_cast<double>(script_ns) * 1e-9;
    if (allowance_t& left = memory_->allowance; left.set) {
      left.instructions = std::max<int64_t>(0, left.instructions - budget_.executed);
      left.allocated -= std::min(left.allocated, budget_.allocated);
      left.script_ns = std::max<int64_t>(0, left.script_ns - script_ns);
      if (left.host_ns != k_unbounded_ns) left.host_ns = std::max<int64_t>(0, left.host_ns - host_ns);
    }
  }
  entry_c(const entry_c&) = delete;
  entry_c& operator=(const entry_c&) = delete;

 private:
  template <typename T>
  void Cut(T& _bound, T _left, stop_e _reason) {
    if (_left >= _bound) return;
    _bound = _left;
    budget_.shared |= 1u << _reason;
  }

  memory_t* memory_;
  budget_t budget_;
  saved_hook_t hook_;
  lua_import_scope_c* scope_;
  bool closes_;
};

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
    if ((_state != outer_ && !counting) || budget_->Stopped()) Arm(budget_, _state);
  }
  ~handover_c() {
    // The budget goes back to the outer thread before this thread's hook goes, so that the watchdog never arms a
    // thread that no longer counts for it.
    lua_watchdog_c::Get().SetRunning(budget_, outer_);
    if (hook_.state != outer_) hook_.Restore();
    budget_->host_depth.store(host_depth_);
    if (budget_->Stopped()) Arm(budget_, outer_);
  }
  handover_c(const handover_c&) = delete;
  handover_c& operator=(const handover_c&) = delete;

 private:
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
  entry_c entry(memory, _state, _limits);
  return _run();
}

void lua_state_c::SetAllowance(const lua_limits_t& _allowance, const char* _scope) {
  allowance_t& left = memory_.allowance;
  left.set = true;
  left.total = _allowance;
  left.scope = _scope ? _scope : "";
  left.instructions = _allowance.instructions;
  left.allocated = _allowance.allocated;
  left.script_ns = ToNanoseconds(_allowance.seconds);
  left.host_ns = HostBoundNanoseconds(_allowance.host_seconds);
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

}  // namespace

int lua_state_c::CallRawGlobal(lua_State* _state) {
  auto* call = static_cast<global_call_t*>(lua_touserdata(_state, 1));
  lua_pushstring(_state, call->name);
  lua_rawget(_state, LUA_GLOBALSINDEX);
  if (!lua_isfunction(_state, -1)) return 0;
  // A native function would run whole: an entry with nothing left calls nothing.
  LuaCheckStopped(_state);
  luaL_checkstack(_state, call->count, "too many arguments");
  for (int i = 0; i < call->count; ++i) lua_pushnumber(_state, call->args[i]);
  call->called = true;
  lua_call(_state, call->count, 0);
  return 0;
}

bool LuaCallGlobal(lua_State* _state, const char* _name, std::initializer_list<double> _args) {
  lua_state_c::memory_t* memory = lua_state_c::Memory(_state);
  // Inside an entry the call runs on the thread that runs now, at its C-call depth.
  lua_State* state = memory && memory->budget ? memory->budget->running : _state;
  if (!lua_checkstack(state, 4)) throw lua_error_c("stack overflow");
  global_call_t call{_name, _args.begin(), static_cast<int>(_args.size()), false};
  const int status = lua_state_c::RunLimited(state, memory ? memory->limits : k_lua_file_limits,
                                             [&] { return lua_cpcall(state, lua_state_c::CallRawGlobal, &call); });
  if (status != 0) LuaThrowError(state, status);
  return call.called;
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

lua_host_time_c::lua_host_time_c(lua_State* _state)
    : budget_(lua_state_c::RunningBudget(_state)), account_(budget_) {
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

void lua_state_c::Close(const lua_limits_t& _limits, const std::function<void()>& _first) noexcept {
  if (!state_) return;
  {
    entry_c entry(&memory_, state_, _limits, true);
    if (_first) _first();
    memory_.closing = true;
    lua_close(state_);
    state_ = nullptr;
  }
  memory_.closing = false;
}
