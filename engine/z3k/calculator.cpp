/*
 * Compiles a line of Lua once and runs it for each requested time. The Lua stack carries the state
 * between calls: slot 1 holds the compiled chunk, and an empty stack means there is nothing to
 * run. Setting, loading or copying an expression goes through Compile, and an error in either step
 * ends in Fail.
 */
#include "z3k/calculator.h"

#include <cstdio>
#include <string>

#include "core/ifs_file.h"
#include "core/math_lua.h"
#include "core/ofs_file.h"
#include "z3k/record.h"

calculator_c::calculator_c(const string_c& _name) : channel_controller_c(_name) { RegisterMathFunctions(lua); }

// A compiled chunk belongs to its own Lua state, so the copy registers the functions again and
// recompiles the text.
calculator_c::calculator_c(const calculator_c& _other)
    : channel_controller_c(_other), expression(_other.expression), result_count(_other.result_count) {
  RegisterMathFunctions(lua);
  Compile();
}

channel_controller_c* calculator_c::Clone() const { return new calculator_c(*this); }

void calculator_c::SetExpression(const char* _text) {
  expression = _text ? _text : "";
  expression.ToLower();
  result_count = 0;
  Compile();
}

// The nested Compile returns at the empty expression, so this cannot recurse further.
void calculator_c::Fail(const std::string& _text) {
  std::printf("[%s] %s\n", name.GetData(), _text.c_str());
  std::fflush(stdout);
  SetExpression(nullptr);
}

void calculator_c::Compile() {
  lua_settop(lua, 0);
  if (expression.IsEmpty()) return;
  // The prefix makes an expression list return values: "t, t*2" yields two.
  const std::string chunk = "return " + static_cast<std::string>(expression);
  if (luaL_loadbuffer(lua, chunk.data(), chunk.size(), chunk.c_str()) != 0) {
    Fail(lua_gettop(lua) > 0 ? LuaPopError(lua) : std::string("Unknown Lua error"));
    return;
  }
  // A file whose scripts used up their time keeps the expression; its first evaluation learns the count.
  if (lua_import_scope_c::AllowsScripts()) Evaluate(nullptr, 0.0f);
}

void calculator_c::GetInitialValue(float* _field) {
  if (!_field) return;
  for (uint32_t i = 0; i < result_count; ++i) _field[i] = 0.0f;
}

void calculator_c::Evaluate(float* _field, float _time) {
  if (lua_gettop(lua) == 0) {
    GetInitialValue(_field);
    return;
  }
  lua_pushnumber(lua, _time);
  lua_setglobal(lua, "t");
  // The call consumes the function it runs, so a duplicate is pushed and the original stays in
  // slot 1.
  lua_pushvalue(lua, 1);
  const int status = LuaLimitedCall(lua, 0, LUA_MULTRET);
  if (status != 0) {
    Fail(lua_gettop(lua) > 1 ? LuaPopError(lua) : std::string("Unknown Lua error"));
    GetInitialValue(_field);
    return;
  }
  // Three results leave the top at 4, in slots 2 to 4; _field needs room for all of them.
  const int results = lua_gettop(lua) - 1;
  result_count = static_cast<uint32_t>(results);
  if (_field) {
    for (int i = 0; i < results; ++i) _field[i] = static_cast<float>(lua_tonumber(lua, 2 + i));
  }
  lua_settop(lua, 1);
}

void calculator_c::Save(ofs_file_c& _file) const { SaveRecord(*this, _file); }

void calculator_c::SaveBody(ofs_file_c& _file) const {
  // The qualified name avoids virtual dispatch, which would re-enter calculator_c::Save.
  channel_controller_c::Save(_file);
  _file << expression;
}

void calculator_c::LoadBody(ifs_file_c& _file) {
  result_count = 0;
  channel_controller_c::Load(_file);
  _file >> expression;
  Compile();
}

calculator_c* calculator_c::Load(ifs_file_c& _file) { return LoadRecord<calculator_c>(_file, &calculator_c::LoadBody); }
