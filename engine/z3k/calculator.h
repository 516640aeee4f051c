// Channel controllers whose value is a Lua expression of the time "t". Each calculator has its own Lua state
// with only the engine's maths functions; the expression may return several values, which go into the bound
// field and the floats after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/lua_state.h"
#include "z3k/channel_controller.h"
#include "z3k/record.h"

class calculator_c : public channel_controller_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("CALC");
  static constexpr uint32_t k_version = 4;
  // Lua instructions one evaluation may run before it is stopped as an error, so that an expression that never
  // returns cannot hang the caller.
  static constexpr int k_instruction_limit = k_lua_instruction_limit;
  // Bytes a calculator's Lua state may hold; growing past it fails as Lua's memory error.
  static constexpr size_t k_memory_limit = k_lua_memory_limit;

  // Empty expression, result count 0.
  explicit calculator_c(const string_c& _name);
  // A new state; expression and result count copied and compiled again. The copy is unbound.
  calculator_c(const calculator_c& _other);
  ~calculator_c() override = default;

  channel_controller_c* Clone() const override;
  // The whole record: tag, version and the body block.
  void Save(ofs_file_c& _file) const override;
  // Zeroes as many floats as the expression returned when last run.
  void GetInitialValue(float* _field) override;
  // Runs the expression at _time; the i-th value goes into _field[i] when _field is given. An error is logged with
  // the controller's name and clears the expression for good.
  void Evaluate(float* _field, float _time) override;

  // A new calculator from the CALC record next in _file; null when another record is next (nothing read) or the
  // version is wrong (the record is skipped and logged).
  static calculator_c* Load(ifs_file_c& _file);
  void SaveBody(ofs_file_c& _file) const;
  void LoadBody(ifs_file_c& _file);

  // Stores the text in lower case (null as empty) and compiles it.
  void SetExpression(const char* _text);
  const string_c& GetExpression() const { return expression; }
  uint32_t GetResultCount() const { return result_count; }
  lua_State* GetLuaState() const { return lua.Get(); }

 private:
  // Leaves the compiled chunk as the only value on the stack (an empty stack: nothing compiled) and runs it once
  // to learn the result count.
  void Compile();
  // Logs "[name] text" and clears the expression.
  void Fail(const std::string& _text);

  lua_state_c lua{k_memory_limit};
  string_c expression;
  uint32_t result_count = 0;
};
