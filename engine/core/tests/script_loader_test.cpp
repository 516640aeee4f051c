// Text parameter files: line assembly, splitting, includes and the typed getters.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/file_error.h"
#include "core/directory_cache.h"
#include "core/script_loader.h"
#include "support.h"

namespace {

// A plain copy of one parsed command. Token 0 is the command word when there is one; pairs stay in
// a vector, so their order and any repeated keys take part in the comparison.
struct command_t {
  std::vector<std::string> tokens;
  std::vector<std::pair<std::string, std::string>> pairs;
};

bool operator==(const command_t& _a, const command_t& _b) { return _a.tokens == _b.tokens && _a.pairs == _b.pairs; }

// Used by gtest when a comparison fails; the brackets and braces make empty strings and trailing
// blanks visible.
std::ostream& operator<<(std::ostream& _s, const command_t& _c) {
  for (const std::string& t : _c.tokens) _s << "[" << t << "] ";
  for (const auto& p : _c.pairs) _s << "{" << p.first << "=" << p.second << "} ";
  return _s;
}

// A null token marks the end, while an empty token is a valid pointer and is kept. The strings are
// copied because a loader can be passed in as the command itself, and its contents change with the
// next ReadCommand.
command_t Collect(const script_command_c& _c) {
  command_t out;
  for (uint32_t i = 0; _c.GetToken(i); ++i) out.tokens.push_back(_c.GetToken(i));
  for (uint32_t i = 0; i < _c.GetPairCount(); ++i) out.pairs.emplace_back(_c.GetKey(i), _c.GetPairValue(i));
  return out;
}

// Makes names inside the fixtures resolve next to them.
struct in_folder_t {
  // Loaders are given bare names such as main.txt, so a test declares this before it constructs
  // the first one.
  explicit in_folder_t(const std::string& _dir) : cache(file_path_c((_dir + "/x").c_str())) {}
  directory_cache_c cache;
};

const std::string k_params = std::string(CORE_TEST_DIR) + "/params";

TEST(ScriptLoaderTest, FixtureYieldsTheCommandsWrittenDownByHand) {
  in_folder_t folder(k_params);
  // Order and count matter as well as content: the second b1 command must appear as an entry of
  // its own.
  const std::vector<command_t> expected = {
      {{"object", "plane", "Big Bird"}, {{"size", "10"}, {"color", "255 128 0 "}}},
      {{"a1", "p"}, {}},
      {{"b1", "r"}, {}},
      {{"a2", "q"}, {}},
      {{"path", "x/y/z.txt", "1"}, {}},
      {{"long", "one", "two", "three"}, {}},
      {{"x", "5"}, {{"", ""}}},
      {{"label", "a b", "c de"}, {{"name", "two words"}, {"key", ""}}},
      {{"back\\slash", "", "end"}, {}},
      {{"b1", "r"}, {}},
      {{"last"}, {}},
  };
  script_loader_c loader("main.txt");
  EXPECT_EQ(loader.GetProgress(), 0.0f);
  std::vector<command_t> got;
  // The loader holds the current command itself, so the returned pointer and GetCommand must
  // agree. A null return ends the file.
  while (const char* command = loader.ReadCommand()) {
    EXPECT_STREQ(command, loader.GetCommand());
    got.push_back(Collect(loader));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(loader.GetProgress(), 1.0f);

  // Rewinding starts over; ReadLine fills another command object.
  loader.Rewind();
  script_command_c line;
  ASSERT_STREQ(loader.ReadLine(line), "object");
  EXPECT_EQ(line.GetColor("color"), vector3_c(1.0f, 128.0f / 255.0f, 0.0f));
  EXPECT_STREQ(loader.ReadLine(line), "a1");
}

TEST(ScriptLoaderTest, IncludeCyclesEndWithAClearError) {
  in_folder_t folder(k_params);
  for (const char* file : {"self.txt", "cycle_a.txt"}) {
    SCOPED_TRACE(file);
    script_loader_c loader(file);
    int commands = 0;
    try {
      while (loader.ReadCommand()) ++commands;
      // Reached only if reading ends without an exception. The failure is not fatal, so the
      // command count below is still checked.
      ADD_FAILURE() << "no error";
    } catch (const command_error_c& error) {
      EXPECT_STREQ(error.GetCommand().GetData(), "#include");
      EXPECT_NE(std::string(error.what()).find("#include"), std::string::npos);
    }
    // Commands ahead of the offending include are still delivered. Comparing through std::string
    // compares the text and not the pointers.
    EXPECT_EQ(commands, file == std::string("self.txt") ? 1 : 2);
  }
}

TEST(ScriptLoaderTest, DeepIncludeChainsAreFollowed) {
  const std::string dir = test_support::ScratchDir();
  // 300 distinct files, each including the next, must not be mistaken for a cycle or run into a
  // nesting limit.
  const int depth = 300;
  for (int i = 0; i < depth; ++i) {
    std::string text = "level " + std::to_string(i) + "\n";
    // The back line follows the include, so it is read only once the included file is finished.
    // The last file has neither line, which leaves depth - 1 backs.
    if (i + 1 < depth) text += "#include f" + std::to_string(i + 1) + ".txt\nback " + std::to_string(i) + "\n";
    test_support::WriteText(dir + "/f" + std::to_string(i) + ".txt", text);
  }
  in_folder_t folder(dir);
  script_loader_c loader("f0.txt");
  int levels = 0, backs = 0;
  while (const char* command = loader.ReadCommand()) {
    if (std::string(command) == "level") {
      EXPECT_EQ(loader.GetInt(1u), levels++);
    } else if (std::string(command) == "back") {
      // The files resume from the innermost outwards: the first back is 300 - 2 - 0 = 298, the
      // last 300 - 2 - 298 = 0.
      EXPECT_EQ(loader.GetInt(1u), depth - 2 - backs++);
    }
  }
  EXPECT_EQ(levels, depth);
  EXPECT_EQ(backs, depth - 1);
}

TEST(ScriptLoaderTest, MissingFilesAndIncludeParameters) {
  const std::string dir = test_support::ScratchDir();
  test_support::WriteText(dir + "/bad.txt", "#include\n");
  test_support::WriteText(dir + "/gone.txt", "#include nowhere.txt\n");
  in_folder_t folder(dir);
  // A missing top-level file fails in the constructor, whereas a bad include fails only when
  // ReadCommand reaches its line. An include without a name is a command error, one naming an
  // absent file a file error.
  EXPECT_THROW(script_loader_c("absent.txt"), file_error_c);
  script_loader_c bad("bad.txt");
  EXPECT_THROW(bad.ReadCommand(), command_error_c);
  script_loader_c gone("gone.txt");
  EXPECT_THROW(gone.ReadCommand(), file_error_c);
  test_support::WriteText(dir + "/empty.txt", "");
  script_loader_c empty("empty.txt");
  // An empty file reports 0 and not the result of dividing 0 by 0.
  EXPECT_EQ(empty.GetProgress(), 0.0f);
  EXPECT_EQ(empty.ReadCommand(), nullptr);
}

TEST(ScriptCommandTest, TypedGettersConvertOrFallBack) {
  script_command_c c("cmd 10 2.5 \"255 255 255\" \"0.5 0.5 0.5\" \"1 2\" count=7 Pos=\"1 2 3\" rgb=\"0 128 0\"");
  // Neither the command word nor the key=value pairs count as parameters. Index 1 is therefore the
  // first parameter, 10.
  EXPECT_EQ(c.GetParameterCount(), 5u);
  EXPECT_EQ(c.GetInt(1u), 10);
  EXPECT_EQ(c.GetFloat(2u), 2.5f);
  // Colours given as bytes are scaled by 1/255 and fractions pass unchanged: 255 becomes 1, 128
  // about 0.502, and 0.5 stays 0.5.
  EXPECT_EQ(c.GetColor(3u), vector3_c(1, 1, 1));
  EXPECT_EQ(c.GetColor(4u), vector3_c(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(c.GetVector2(5u), vector2_c(1, 2));
  EXPECT_EQ(c.GetVector3(5u), vector3_c(1, 2, 0));  // a component that cannot be read is 0
  // Keys match without regard to case, both here and for Pos below.
  EXPECT_EQ(c.GetInt("COUNT"), 7);
  EXPECT_EQ(c.GetInt(string_c("count")), 7);
  // With two keys the second is tried when the first is absent; in the string getter a third
  // argument is the default.
  EXPECT_EQ(c.GetVector3("none", "pos"), vector3_c(1, 2, 3));
  EXPECT_EQ(c.GetColor("rgb"), vector3_c(0, 128 * 0.003921569f, 0));
  // Passing a default is what keeps a missing parameter from raising; the next test calls the
  // getters without one.
  EXPECT_EQ(c.GetInt("none", 3), 3);
  EXPECT_EQ(c.GetFloat(9u, 1.5f), 1.5f);
  EXPECT_STREQ(c.GetToken(9u, "dflt"), "dflt");
  EXPECT_STREQ(c.GetValue("none", "also", "dflt"), "dflt");
  EXPECT_EQ(c.GetVector2("none", vector2_c(4, 5)), vector2_c(4, 5));
  EXPECT_EQ(c.FindValue("none"), nullptr);
  EXPECT_STREQ(c.FindValue(string_c("pos")), "1 2 3");
}

TEST(ScriptCommandTest, RaisingGettersNameTheCommandAndTheParameter) {
  script_command_c c("size 10 20");
  // The line has two parameters, so index 3 is absent. The parameter column is what the error must
  // report: the index as text, the key, or both keys joined by a bar when two were tried.
  struct case_t {
    const char* what;
    std::function<void()> call;
    const char* parameter;
  } cases[] = {
      {"index", [&] { c.GetParameter(3u); }, "3"},
      {"int by index", [&] { c.GetInt(3u); }, "3"},
      {"key", [&] { c.GetValue("width"); }, "width"},
      {"key pair", [&] { c.GetFloat("width", "w"); }, "width | w"},
      {"string key", [&] { c.GetParameter(string_c("height")); }, "height"},
      {"vector", [&] { c.GetVector3("at"); }, "at"},
  };
  for (const case_t& k : cases) {
    SCOPED_TRACE(k.what);
    try {
      k.call();
      ADD_FAILURE() << "no error";
    } catch (const command_error_c& error) {
      // The message is the same for all cases; the details are carried by GetCommand and
      // GetParameter.
      EXPECT_STREQ(error.what(), "Parameter not found!");
      EXPECT_STREQ(error.GetCommand().GetData(), "size");
      EXPECT_STREQ(error.GetParameter().GetData(), k.parameter);
    }
  }
  script_command_c empty("");
  // An empty line has no command word, so GetCommand is null, yet the error below must carry an
  // empty string for it.
  EXPECT_EQ(empty.GetCommand(), nullptr);
  EXPECT_EQ(empty.GetParameterCount(), 0u);
  try {
    empty.GetParameter(1u);
  } catch (const command_error_c& error) {
    EXPECT_STREQ(error.GetCommand().GetData(), "");
  }
}

TEST(ScriptCommandTest, GroupsAndPairs) {
  // Inside braces a run of blanks becomes one and a trailing blank stays, so {1  2 3 } gives "1 2
  // 3 ". Quoted, bare and angle-bracketed pieces that touch join into one token: x, y and z w make
  // xyz w. An unclosed quote runs to the end of the line. A quoted = belongs to the value, and a
  // lone = yields a pair with empty key and value. A line holding only k=v has no tokens at all.
  struct case_t {
    const char* line;
    command_t expected;
  } cases[] = {
      {"a {1  2 3 } b", {{"a", "1 2 3 ", "b"}, {}}},
      {"a \"x\"y<z w>", {{"a", "xyz w"}, {}}},
      {"a \"open to the end", {{"a", "open to the end"}, {}}},
      {"a k=\"=v\" =", {{"a"}, {{"k", "=v"}, {"", ""}}}},
      {"k=v", {{}, {{"k", "v"}}}},
  };
  for (const case_t& k : cases) {
    SCOPED_TRACE(k.line);
    script_command_c c(k.line);
    EXPECT_EQ(Collect(c), k.expected);
  }
}

}  // namespace
