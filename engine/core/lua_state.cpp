#include "core/lua_state.h"

#include <cxxabi.h>

#include <cstdlib>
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

// Runs at every k_lua_instruction_limit-th instruction of a limited call.
void InstructionLimitHook(lua_State* _state, lua_Debug*) {
  luaL_error(_state, "expression stopped after %d instructions", k_lua_instruction_limit);
}

}  // namespace

lua_state_c::lua_state_c() : state_(luaL_newstate()) {
  if (!state_) throw std::bad_alloc();
  lua_atpanic(state_, Panic);
}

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
  if (_new_size > _old_size && _new_size - _old_size > budget->limit - budget->used) return nullptr;
  void* result = std::realloc(_block, _new_size);
  if (result) budget->used += _new_size - _old_size;
  return result;
}

int LuaLimitedCall(lua_State* _state, int _args, int _results) {
  lua_sethook(_state, InstructionLimitHook, LUA_MASKCOUNT, k_lua_instruction_limit);
  const int status = lua_pcall(_state, _args, _results, 0);
  lua_sethook(_state, nullptr, 0, 0);
  return status;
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
