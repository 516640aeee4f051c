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

}  // namespace

lua_state_c::lua_state_c() : lua_state_c(SIZE_MAX) {}

lua_state_c::lua_state_c(size_t _memory_limit) : state_(nullptr) {
  memory_.limit = _memory_limit;
  state_ = lua_newstate(Allocate, &memory_);
  if (!state_) throw std::bad_alloc();
  memory_.main = state_;
  lua_atpanic(state_, Panic);
}

lua_state_c::~lua_state_c() { Close(memory_.limits); }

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

int lua_state_c::ProxyFinalizer(lua_State* _state) {
  lua_pushstring(_state, "__gc");
  lua_rawget(_state, lua_upvalueindex(1));
  if (!lua_isfunction(_state, -1)) return 0;
  lua_pushvalue(_state, 1);
  memory_t* memory = Memory(_state);
  const bool quiet = RunningStopped(memory) || (memory && memory->close_logged);
  lua_State* thread = nullptr;
  if (CallOnOwnThread(_state, 1, 0, thread) == 0) return 0;
  std::string message = LuaPopError(thread);
  if (memory && memory->closing) {
    // Lua would drop a finalizer's error while it closes the state; the first is worth a line.
    if (!quiet) std::clog << RunningLabel(memory) << " finalizer: " << message << std::endl;
    memory->close_logged = true;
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
  CallOnOwnThread(_state, 1, 1, thread);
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
    LuaSetGlobalFunction(state_, "loadstring", LoadString);
    LuaSetGlobalFunction(state_, "load", Load);
    // The coroutine functions that switch threads tell the budget which thread runs.
    lua_getglobal(state_, "coroutine");
    lua_pushstring(state_, "create");
    lua_rawget(state_, -2);
    lua_pushstring(state_, "resume");
    lua_pushstring(state_, "resume");
    lua_rawget(state_, -4);
    lua_pushcclosure(state_, Resume, 1);  // coroutine, create, "resume", our resume
    lua_pushstring(state_, "wrap");
    lua_pushvalue(state_, -4);
    lua_pushvalue(state_, -3);
    lua_pushcclosure(state_, Wrap, 2);
    lua_rawset(state_, -6);
    lua_rawset(state_, -4);
    lua_settop(state_, -3);
  }
  if (_libraries & lua_library_string) LuaOpenLibrary(state_, luaopen_string);
  if (_libraries & lua_library_table) LuaOpenLibrary(state_, luaopen_table);
  if (_libraries & lua_library_math) LuaOpenLibrary(state_, luaopen_math);
  if (_libraries & lua_library_io) {
    LuaOpenLibrary(state_, luaopen_io);
    LuaOpenLibrary(state_, luaopen_os);
  }
  LuaReplaceNumberFunctions(state_, _libraries);
}

namespace {

const char k_binary_refused[] = "binary chunks are not accepted";

// What a loader gives back: the function, or nil and the message.
int LoadResult(lua_State* _state, int _status) {
  if (_status == 0) return 1;
  lua_pushnil(_state);
  lua_insert(_state, -2);
  return 2;
}

struct piece_reader_t {
  bool first = true;
};

// lua_load's reader over the function at index 1: each piece it returns is kept at index 3 while Lua reads it.
const char* ReadPiece(lua_State* _state, void* _data, size_t* _size) {
  auto* reader = static_cast<piece_reader_t*>(_data);
  luaL_checkstack(_state, 2, "too many nested functions");
  lua_pushvalue(_state, 1);
  lua_call(_state, 0, 1);
  if (lua_isnil(_state, -1)) {
    *_size = 0;
    return nullptr;
  }
  if (!lua_isstring(_state, -1)) luaL_error(_state, "reader function must return a string");
  lua_replace(_state, 3);
  const char* piece = lua_tolstring(_state, 3, _size);
  if (reader->first && *_size > 0) {
    reader->first = false;
    if (piece[0] == LUA_SIGNATURE[0]) {
      lua_pushstring(_state, k_binary_refused);
      lua_error(_state);
    }
  }
  return piece;
}

}  // namespace

int lua_state_c::LoadString(lua_State* _state) {
  size_t length = 0;
  const char* text = luaL_checklstring(_state, 1, &length);
  const char* name = luaL_optstring(_state, 2, text);
  if (length > 0 && text[0] == LUA_SIGNATURE[0]) {
    lua_pushstring(_state, k_binary_refused);
    return LoadResult(_state, LUA_ERRSYNTAX);
  }
  return LoadResult(_state, luaL_loadbuffer(_state, text, length, name));
}

int lua_state_c::Load(lua_State* _state) {
  const char* name = luaL_optstring(_state, 2, "=(load)");
  luaL_checktype(_state, 1, LUA_TFUNCTION);
  lua_settop(_state, 3);  // 3: the piece being read
  piece_reader_t reader;
  return LoadResult(_state, lua_load(_state, ReadPiece, &reader, name));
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

void LuaThrowError(lua_State* _state, int _status) {
  std::string message = LuaPopError(_state);
  if (_status == LUA_ERRMEM) throw std::bad_alloc();
  throw lua_error_c(message);
}

lua_resume_e LuaResume(lua_State* _thread, int _args) {
  const int status = lua_resume(_thread, _args);
  if (status == 0) return lua_resume_finished;
  if (status == LUA_YIELD) return lua_resume_yielded;
  LuaThrowError(_thread, status);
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
