#include "z3k/calculator.h"

#include <cstdio>
#include <string>

#include "core/ifs_file.h"
#include "core/math_lua.h"
#include "core/ofs_file.h"
#include "z3k/record.h"

namespace {

// Runs at every k_instruction_limit-th instruction; the count restarts with each evaluation.
void InstructionLimitHook(lua_State* _state, lua_Debug*) {
  luaL_error(_state, "expression stopped after %d instructions", calculator_c::k_instruction_limit);
}

}  // namespace

calculator_c::calculator_c(const string_c& _name) : channel_controller_c(_name) { PrepareState(); }

void* calculator_c::Allocate(void* _budget, void* _block, size_t _old_size, size_t _new_size) {
  auto* budget = static_cast<memory_budget_t*>(_budget);
  if (_new_size > _old_size && _new_size - _old_size > k_memory_limit - budget->used) return nullptr;
  void* result = budget->allocate(budget->data, _block, _old_size, _new_size);
  if (result || _new_size == 0) {
    // Blocks made before the budget took over were never counted.
    budget->used -= _old_size < budget->used ? _old_size : budget->used;
    budget->used += _new_size;
  }
  return result;
}

void calculator_c::PrepareState() {
  budget.allocate = lua_getallocf(lua, &budget.data);
  lua_setallocf(lua, Allocate, &budget);
  RegisterMathFunctions(lua);
}

calculator_c::calculator_c(const calculator_c& _other)
    : channel_controller_c(_other), expression(_other.expression), result_count(_other.result_count) {
  PrepareState();
  Compile();
}

channel_controller_c* calculator_c::Clone() const { return new calculator_c(*this); }

void calculator_c::SetExpression(const char* _text) {
  expression = _text ? _text : "";
  expression.ToLower();
  result_count = 0;
  Compile();
}

void calculator_c::Fail(const std::string& _text) {
  std::printf("[%s] %s\n", name.GetData(), _text.c_str());
  std::fflush(stdout);
  SetExpression(nullptr);
}

void calculator_c::Compile() {
  lua_settop(lua, 0);
  if (expression.IsEmpty()) return;
  const std::string chunk = "return " + static_cast<std::string>(expression);
  if (luaL_loadbuffer(lua, chunk.data(), chunk.size(), chunk.c_str()) != 0) {
    Fail(lua_gettop(lua) > 0 ? LuaPopError(lua) : std::string("Unknown Lua error"));
    return;
  }
  Evaluate(nullptr, 0.0f);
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
  lua_pushvalue(lua, 1);
  lua_sethook(lua, InstructionLimitHook, LUA_MASKCOUNT, k_instruction_limit);
  const int status = lua_pcall(lua, 0, LUA_MULTRET, 0);
  lua_sethook(lua, nullptr, 0, 0);
  if (status != 0) {
    Fail(lua_gettop(lua) > 1 ? LuaPopError(lua) : std::string("Unknown Lua error"));
    GetInitialValue(_field);
    return;
  }
  const int results = lua_gettop(lua) - 1;
  result_count = static_cast<uint32_t>(results);
  if (_field) {
    for (int i = 0; i < results; ++i) _field[i] = static_cast<float>(lua_tonumber(lua, 2 + i));
  }
  lua_settop(lua, 1);
}

void calculator_c::Save(ofs_file_c& _file) const { SaveRecord(*this, _file); }

void calculator_c::SaveBody(ofs_file_c& _file) const {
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
