/*
 * Checks calculator_c, a channel controller that runs a Lua expression in t and writes its results
 * as floats into an array given by the caller. The usual path is SetExpression, which compiles and
 * runs the text once to learn how many results it has, then Evaluate at some time. Errors go to
 * standard output and leave the expression empty, so failures are checked through captured output
 * plus a field that kept its old value. The last two tests send expressions through saved CALC
 * records, where loading meets the limits as well.
 */
#include "z3k/calculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "support.h"

namespace {

// Runs _function with the standard output captured and returns what it printed.
template <class F>
std::string Logged(F _function) {
  // googletest allows one stdout capture at a time, so _function must not call Logged itself.
  testing::internal::CaptureStdout();
  _function();
  return testing::internal::GetCapturedStdout();
}

TEST(CalculatorInteropTest, AgreesWithTheLuaInterpreter) {
  std::string out;
  // Needs a lua5.1 program that the shell can find. For t = 0.5 it prints 1 and 1.5, and the
  // stream extraction below skips the tab between them.
  ASSERT_EQ(test_support::RunCommand("lua5.1 -e 'local t = 0.5 print(t*2, t+1)'", &out), 0);
  std::istringstream printed(out);
  double first = 0, second = 0;
  ASSERT_TRUE(printed >> first >> second) << out;

  calculator_c calculator("c");
  calculator.SetExpression("t*2, t+1");
  // One field more than the expression has results: the third must keep its -1, which shows that
  // Evaluate writes no further than the result count.
  float fields[3] = {-1, -1, -1};
  calculator.Evaluate(fields, 0.5f);
  EXPECT_EQ(calculator.GetResultCount(), 2u);
  // Exact comparison works here because 1 and 1.5 have exact float values and survive the trip
  // through text.
  EXPECT_EQ(fields[0], static_cast<float>(first));
  EXPECT_EQ(fields[1], static_cast<float>(second));
  EXPECT_EQ(fields[2], -1);
}

TEST(CalculatorTest, ValuesAndResultCount) {
  calculator_c calculator("c");
  float fields[4] = {-1, -1, -1, -1};
  // Nothing compiled: nothing written.
  calculator.Evaluate(fields, 1);
  calculator.GetInitialValue(fields);
  EXPECT_EQ(fields[0], -1);

  calculator.SetExpression("T*2");
  // The text is stored in lower case. Lua names are case sensitive, so T would otherwise be a
  // different variable from t.
  EXPECT_EQ(std::string(calculator.GetExpression()), "t*2");
  EXPECT_EQ(calculator.GetResultCount(), 1u);
  calculator.Evaluate(fields, 0.5f);
  EXPECT_EQ(fields[0], 1.0f);
  EXPECT_EQ(fields[1], -1);

  calculator.SetExpression("t, t*2");
  calculator.Evaluate(fields, 3);
  EXPECT_EQ(fields[0], 3);
  EXPECT_EQ(fields[1], 6);
  EXPECT_EQ(calculator.GetResultCount(), 2u);
  // The expected zeros are what t and t*2 give at t = 0, and they replace the 3 and 6 left by the
  // run before.
  calculator.GetInitialValue(fields);
  EXPECT_EQ(fields[0], 0);
  EXPECT_EQ(fields[1], 0);
  EXPECT_EQ(fields[2], -1);

  // Only the maths functions are there; a string that is no number gives 0, a numeric one its number.
  calculator.SetExpression("max(sqrt(t), 1), 'abc', '2.5', pi");
  calculator.Evaluate(fields, 16);
  // sqrt(16) = 4 is larger than 1, so max returns 4.
  EXPECT_EQ(fields[0], 4);
  EXPECT_EQ(fields[1], 0);
  EXPECT_EQ(fields[2], 2.5f);
  // One value stays on the Lua stack although the run produced four results. If results were left
  // behind, the stack would grow with the number of runs.
  EXPECT_EQ(lua_gettop(calculator.GetLuaState()), 1);

  // The copy has its own state and the same expression.
  std::unique_ptr<channel_controller_c> clone(calculator.Clone());
  // Clearing the source before the clone runs shows that they share nothing: the clone still gives
  // max(sqrt(9), 1) = 3.
  calculator.SetExpression(nullptr);
  float copied[4] = {};
  clone->Evaluate(copied, 9);
  EXPECT_EQ(copied[0], 3);
  EXPECT_NEAR(copied[3], 3.14159265f, 1e-6f);
}

TEST(CalculatorTest, ErrorsAreLoggedOnceAndClearTheExpression) {
  float field = -1;
  calculator_c syntax("broken");
  // rfind with position 0 can match at the very start only, so a result of 0 means the line begins
  // with the controller's name in brackets.
  EXPECT_EQ(Logged([&] { syntax.SetExpression("t *"); }).rfind("[broken] ", 0), 0u);
  EXPECT_EQ(std::string(syntax.GetExpression()), "");
  EXPECT_EQ(Logged([&] { syntax.Evaluate(&field, 1); }), "");
  EXPECT_EQ(field, -1);

  // Fails only later in time: logged at the first failing run, then silent for good.
  calculator_c later("later");
  // At t = 0.5 the comparison is false, so Lua skips the call and the expression gives t. At t = 2
  // it calls missing, which is nil, and the run fails.
  later.SetExpression("t > 1 and missing(t) or t");
  later.Evaluate(&field, 0.5f);
  EXPECT_EQ(field, 0.5f);
  const std::string line = Logged([&] { later.Evaluate(&field, 2); });
  EXPECT_EQ(line.rfind("[later] ", 0), 0u);
  EXPECT_NE(line.find("missing"), std::string::npos);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(field, 0.5f);
  EXPECT_EQ(later.GetResultCount(), 0u);
  EXPECT_EQ(Logged([&] { later.Evaluate(&field, 0.5f); }), "");
  EXPECT_EQ(field, 0.5f);
}

TEST(CalculatorTest, InstructionLimitEndsEndlessExpressions) {
  const std::string limit =
      "expression stopped after " + std::to_string(calculator_c::k_instruction_limit) + " instructions\n";
  float field = -1;
  // Endless from the start: stopped by the run that learns the result count.
  calculator_c endless("endless");
  const std::string first = Logged([&] { endless.SetExpression("(function() while true do end end)()"); });
  EXPECT_EQ(first.rfind("[endless] ", 0), 0u);
  // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
  // substr would throw.
  EXPECT_GE(first.size(), limit.size());
  EXPECT_EQ(first.substr(first.size() - limit.size()), limit);
  EXPECT_EQ(std::string(endless.GetExpression()), "");

  // Endless only later in time.
  calculator_c later("later");
  // With t = 0 the loop is skipped and the result is t, while t = 1 enters it. The failing run
  // must leave field at -1.
  later.SetExpression("t > 0 and (function() while true do end end)() or t");
  const std::string second = Logged([&] { later.Evaluate(&field, 1); });
  EXPECT_EQ(second.rfind("[later] ", 0), 0u);
  EXPECT_EQ(second.substr(second.size() - limit.size()), limit);
  EXPECT_EQ(field, -1);

  // The count starts again with each run: many runs that together pass the limit all succeed.
  calculator_c busy("busy");
  EXPECT_EQ(Logged([&] {
              busy.SetExpression("(function() local s = 0 for i = 1, 1000 do s = s + i end return s end)()");
              for (int i = 0; i < 2000; ++i) busy.Evaluate(&field, 0);
            }),
            "");
  // 1 + 2 + ... + 1000 = 1000 * 1001 / 2 = 500500, which a float holds exactly.
  EXPECT_EQ(field, 500500);
}

TEST(CalculatorTest, MemoryLimitEndsGreedyExpressions) {
  calculator_c greedy("greedy");
  // The string doubles on each turn, so memory runs out after a few dozen turns, long before an
  // instruction count would matter. Lua's memory error carries no source position, hence the exact
  // match of the whole line.
  const std::string line =
      Logged([&] { greedy.SetExpression("(function() local s = 'x' while true do s = s .. s end end)()"); });
  EXPECT_EQ(line, "[greedy] not enough memory\n");
  EXPECT_EQ(std::string(greedy.GetExpression()), "");
  // The state still works afterwards.
  greedy.SetExpression("t + 1");
  float field = 0;
  greedy.Evaluate(&field, 2);
  EXPECT_EQ(field, 3);
}

TEST(CalculatorTest, RecordRoundTripsAndRefusals) {
  calculator_c calculator("glow");
  calculator.SetBinding(nullptr, 33);
  calculator.SetExpression("sin(t)*0.5, 1");
  ofs_file_c first;
  calculator.Save(first);
  ASSERT_GE(first.GetSize(), 12u);
  // The record opens with the four tag letters, followed by version 4 as a little-endian 32-bit
  // number.
  EXPECT_EQ(std::memcmp(first.GetData(), "CALC\x04\0\0\0", 8), 0);

  // A wrong version first: skipped with one line; the good record after it loads.
  ofs_file_c file, body;
  body << "x";
  // Version 5 is one above the version Save writes. The position after this record is where the
  // loader must stand once it has refused it, otherwise the good record could not be read.
  file << calculator_c::k_tag << 5u << body;
  const uint32_t skipped_end = file.GetPosition();
  calculator.Save(file);
  ifs_file_c in(file.GetData(), file.GetSize());
  EXPECT_EQ(Logged([&] { EXPECT_EQ(LoadChannelController(in), nullptr); }),
            "[" + std::string(in.GetName()) + "] Invalid version\n");
  EXPECT_EQ(in.GetPosition(), skipped_end);

  std::unique_ptr<channel_controller_c> loaded(LoadChannelController(in));
  auto* copy = dynamic_cast<calculator_c*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_EQ(std::string(copy->GetName()), "glow");
  EXPECT_EQ(copy->GetChannelId(), 33u);
  EXPECT_EQ(copy->GetResultCount(), 2u);
  float fields[2] = {};
  copy->Evaluate(fields, 1);
  // sin(1) * 0.5 = 0.841471 * 0.5 = 0.420735.
  EXPECT_NEAR(fields[0], 0.42073549f, 1e-6f);

  ofs_file_c again;
  copy->Save(again);
  ASSERT_EQ(again.GetSize(), first.GetSize());
  EXPECT_EQ(std::memcmp(again.GetData(), first.GetData(), first.GetSize()), 0);

  // Another tag: none, nothing read.
  ifs_file_c other(first.GetData() + 4, first.GetSize() - 4);
  // Four bytes in, the reader meets the version where it expects the tag.
  EXPECT_EQ(calculator_c::Load(other), nullptr);
  EXPECT_EQ(other.GetPosition(), 0u);
}

TEST(CalculatorTest, SlowExpressionsOfARecordStopAtTheirAllocationsOrTime) {
  // Nineteen doublings make a string of 2^19 = 524288 characters. Work on it costs much memory or
  // time for very few Lua instructions, so the instruction limit alone would come too late. In the
  // first case about 128 copies add up to 67108864 bytes, even though the old copies can be
  // collected.
  const std::string doubled = "(function() local s = 'x' for i = 1, 19 do s = s .. s end ";
  const struct {
    std::string expression;
    const char* error;
  } cases[] = {
      {doubled + "local i = 0 while true do i = i + 1 local c = s .. i end end)()",
       "expression stopped after allocating 67108864 bytes\n"},
      {doubled + "local u = s .. 'y' while true do local b = s < u end end)()",
       "expression stopped after 0.5 s of processor time\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The CALC record as a file holds it: the controller part, then the expression.
    calculator_c empty("slow");
    ofs_file_c part;
    empty.SaveBody(part);
    ofs_file_c body;
    // SetExpression would stop and clear these expressions before they could be saved, so the body
    // is put together by hand. The empty expression takes the last four bytes of the saved part;
    // they are cut off and the real expression follows instead.
    body.Write(part.GetData(), part.GetSize() - 4);
    body << c.expression;
    ofs_file_c file;
    file << calculator_c::k_tag << calculator_c::k_version << body;
    ifs_file_c in(file.GetData(), file.GetSize());
    std::unique_ptr<channel_controller_c> loaded;
    const std::string line = Logged([&] { loaded.reset(LoadChannelController(in)); });
    auto* calculator = dynamic_cast<calculator_c*>(loaded.get());
    // A stopped expression does not make the load fail: the controller arrives under its name,
    // with an empty expression.
    ASSERT_NE(calculator, nullptr);
    EXPECT_EQ(line.rfind("[slow] ", 0), 0u) << line;
    ASSERT_GE(line.size(), std::strlen(c.error));
    EXPECT_EQ(line.substr(line.size() - std::strlen(c.error)), c.error);
    EXPECT_EQ(std::string(calculator->GetExpression()), "");
  }
}

}  // namespace
