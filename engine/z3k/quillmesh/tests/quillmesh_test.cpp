// Runs the built tool as a separate process and compares its two output streams and its exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

using test_support::ShellQuote;

// What one run left behind: the exit code and the full text of each stream, kept apart so that a
// message on the wrong stream fails the comparison.
struct run_t {
  int code;
  std::string out, err;
};

// Runs _tool in _dir with the arguments; _content_env sets "quillmesh_content_dir" (null: unset).
run_t RunTool(const std::string& _tool, const std::string& _dir, const std::vector<std::string>& _args,
              const char* _content_env) {
  const std::string out = _dir + "/.stdout", err = _dir + "/.stderr";
  // The && keeps the tool from running in the wrong folder when the cd fails. The env command
  // changes the variable for this one run only and leaves the test process's own environment
  // alone.
  std::string command = "cd " + ShellQuote(_dir) + " && env ";
  // With null the variable is removed rather than left alone, so a value inherited from the
  // tester's shell cannot make the tool change directory.
  command +=
      _content_env ? "quillmesh_content_dir=" + ShellQuote(_content_env) : std::string("-u quillmesh_content_dir");
  command += " " + ShellQuote(_tool);
  // Each argument is quoted on its own, so one with spaces or shell characters reaches the tool as
  // a single unchanged argument.
  for (const std::string& a : _args) command += " " + ShellQuote(a);
  // The shell opens both files before the tool starts, so the tool's own change of directory does
  // not move them.
  command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  run_t run;
  // The files are read only after the command has returned, when the output is complete.
  run.code = test_support::RunCommand(command);
  const std::vector<uint8_t> o = test_support::ReadBytes(out), e = test_support::ReadBytes(err);
  run.out.assign(o.begin(), o.end());
  run.err.assign(e.begin(), e.end());
  return run;
}

// The standard output after the two banner lines, which every run prints first.
std::string AfterBanner(const std::string& _out) {
  const std::string first = "Quillmesh 3.3.0 [06-02-2004]\n";
  EXPECT_EQ(_out.compare(0, first.size(), first), 0) << _out;
  const size_t second = _out.find('\n', first.size());
  EXPECT_NE(second, std::string::npos) << _out;
  EXPECT_EQ(_out.compare(first.size(), 9, "Copyright"), 0) << _out;
  // The cut falls just after the second line's end, so the empty line the tool prints next stays
  // in the result. That is why the expected texts in the table begin with a line end. Without a
  // second line the result is empty, and the failure is already recorded above.
  return second == std::string::npos ? std::string() : _out.substr(second + 1);
}

// One row of the table: what to place in the folder, how to start the tool and what it must
// answer. A null script_file writes no script, and script is then not read; a null content_env
// unsets the variable.
struct case_t {
  const char* name;
  const char* tool;
  const char* script_file;  // written with the script text below, relative to the working folder
  const char* script;
  std::vector<std::string> args;
  const char* content_env;
  const char* out;  // after the banner
  const char* err;
  int code;
};

const char k_tool[] = QUILLMESH_PATH;
// The probe is the same tool with an added open_file binding, used by the rows that need a native
// function to throw file_error_c.
const char k_probe[] = QUILLMESH_PROBE_PATH;

TEST(Quillmesh, PrintsTheLinesAndExitCodesOfEachOutcome) {
  // Rows without arguments expect no "Content directory" line even with the variable set, because
  // the tool checks the argument count first. In the os.execute row the shell's exit code 3 comes
  // back as the wait status 768, and 768 / 256 prints 3; its line between "first" and "last" also
  // depends on the tool's line-buffered output.
  const case_t cases[] = {
      {"no argument", k_tool, nullptr, nullptr, {}, nullptr, "\nSyntax: quillmesh lua_script [content_dir]\n", "", 1},
      {"no argument, variable set",
       k_tool,
       nullptr,
       nullptr,
       {},
       "content",
       "\nSyntax: quillmesh lua_script [content_dir]\n",
       "",
       1},
      {"script only, in the current folder",
       k_tool,
       "s.lua",
       "print(round(2.5), min(3, 1, 2)) io.open('written.txt', 'w'):write('x')",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\n2\t1\n",
       "",
       0},
      {"missing directory",
       k_tool,
       "s.lua",
       "print('ran')",
       {"s.lua", "no/such/dir"},
       nullptr,
       "\nContent directory: \"no/such/dir\"\n",
       "Invalid directory\n",
       1},
      {"directory from the variable, script found inside it",
       k_tool,
       "content/s.lua",
       "print(io.open('marker.txt') ~= nil)",
       {"s.lua"},
       "content",
       "\nContent directory: \"content\"\nProcessing script: \"s.lua\"\ntrue\n",
       "",
       0},
      {"argument wins over the variable; later arguments ignored",
       k_tool,
       "content/s.lua",
       "print('ran')",
       {"s.lua", "content", "extra", "more"},
       "no/such/dir",
       "\nContent directory: \"content\"\nProcessing script: \"s.lua\"\nran\n",
       "",
       0},
      {"missing script",
       k_tool,
       nullptr,
       nullptr,
       {"missing.lua"},
       nullptr,
       "\nProcessing script: \"missing.lua\"\n",
       "cannot open missing.lua: No such file or directory\n",
       1},
      {"syntax error",
       k_tool,
       "bad.lua",
       "print('never')\nx = = 1\n",
       {"bad.lua"},
       nullptr,
       "\nProcessing script: \"bad.lua\"\n",
       "bad.lua:2: unexpected symbol near '='\n",
       1},
      {"run-time error",
       k_tool,
       "s.lua",
       "print('before')\nerror('boom')\nprint('after')",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\nbefore\n",
       "s.lua:2: boom\n",
       1},
      {"error without a message",
       k_tool,
       "s.lua",
       "error({})",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\n",
       "Unknown Lua error\n",
       1},
      {"Lua's own error inside a binding",
       k_tool,
       "s.lua",
       "print(length(5))",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\n",
       "attempt to index a number value\n",
       1},
      {"binding throws file_error_c",
       k_probe,
       "s.lua",
       "print('before')\nopen_file('missing.bin')",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\nbefore\n",
       "s.lua:2: file_error_c: path=\"missing.bin\" cause=2 message=\"File does not exist\"\n",
       1},
      {"binding's file_error_c caught by the script",
       k_probe,
       "s.lua",
       "local ok, e = pcall(open_file, 'missing.bin') print(ok, e:match('cause=%d'))\n"
       "print(open_file('content/marker.txt'))",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\nfalse\tcause=2\n3\n",
       "",
       0},
      {"the engine table, without a renderer",
       k_tool,
       "s.lua",
       "assert(z3k.new and z3k.import_lwo and z3k.save and z3k.begin_render == nil and z3k.blur == nil)\n"
       "print(type(z3k.renderer), z3k.new('light', 'Lamp'):name())",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\nuserdata\tLamp\n",
       "",
       0},
      {"an engine binding meets a missing file",
       k_tool,
       "s.lua",
       "print('before')\nz3k.load('missing.z3k')",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\nbefore\n",
       "s.lua:2: file_error_c: path=\"missing.z3k\" cause=2 message=\"File does not exist\"\n",
       1},
      {"a deleted object's table",
       k_tool,
       "s.lua",
       "local lamp = z3k.new('light', 'Lamp')\nz3k.delete(lamp)\nz3k.delete(lamp)\nprint(lamp:name())",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\n",
       "s.lua:4: object used after it was deleted\n",
       1},
      {"os.execute runs a command in order with the output",
       k_tool,
       "s.lua",
       "print('first') print(os.execute('echo from-shell; exit 3') / 256) print('last')",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\nfirst\nfrom-shell\n3\nlast\n",
       "",
       0},
      {"the libraries of the tool's state",
       k_tool,
       "s.lua",
       "assert(coroutine and string and table and math and io and os)\n"
       "assert(package == nil and debug == nil and require == nil)\n"
       "assert(radians and cross and pi == 3.141592653589793)\n"
       "print(string.format('%.1f', distance({0, 0, 0}, {3, 4, 0})), table.concat(cross({1, 0, 0}, {0, 1, 0}), ' '))",
       {"s.lua"},
       nullptr,
       "\nProcessing script: \"s.lua\"\n5.0\t0 0 1\n",
       "",
       0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = test_support::ScratchDir();
    // Made for each case and before the script is written, since some rows put their script at
    // content/s.lua.
    std::filesystem::create_directories(dir + "/content");
    // Three bytes, the size that the open_file row prints as 3. The variable row opens the file by
    // its bare name, which works only from inside content.
    test_support::WriteText(dir + "/content/marker.txt", "abc");
    if (c.script_file) test_support::WriteText(dir + "/" + c.script_file, c.script);
    const run_t run = RunTool(c.tool, dir, c.args, c.content_env);
    // The three checks are EXPECT, so a failing case shows its output, errors and exit code
    // together and the remaining cases still run.
    EXPECT_EQ(AfterBanner(run.out), c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.code, c.code);
  }
}

// The script opens result.txt by a bare name, so finding it under content shows that the directory
// changed before the script ran. The value is clamp(7, 0, 5), which is 5.
TEST(Quillmesh, ScriptWritesIntoTheContentDirectory) {
  const std::string dir = test_support::ScratchDir();
  std::filesystem::create_directories(dir + "/content");
  test_support::WriteText(dir + "/s.lua", "local f = io.open('result.txt', 'w') f:write(clamp(7, 0, 5)) f:close()");
  // The script path is handed to Lua as given, so after the change of directory it is named from there.
  const run_t run = RunTool(k_tool, dir, {"../s.lua", "content"}, nullptr);
  EXPECT_EQ(run.code, 0) << run.err;
  const std::vector<uint8_t> result = test_support::ReadBytes(dir + "/content/result.txt");
  EXPECT_EQ(std::string(result.begin(), result.end()), "5");
}

TEST(Quillmesh, SceneDemoSavesScenesThatLoadBackWithTheirCounts) {
  const std::string dir = test_support::ScratchDir();
  // The demo writes into its content directory, so it runs on a copy and the source examples stay
  // unchanged.
  std::filesystem::copy(Z_EXAMPLES_DIR, dir + "/examples", std::filesystem::copy_options::recursive);
  // Drops any output copied along with the examples; otherwise the existence checks at the end
  // could pass on files from an earlier run.
  std::filesystem::remove_all(dir + "/examples/out");
  const run_t run = RunTool(k_tool, dir, {"scenes.lua", "examples"}, nullptr);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The counts of each edited result, then those of each scene loaded back, in the same order; the scene made
  // around the lid alone is saved but not edited.
  std::vector<std::string> edited, loaded;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // Lines without counts are passed over. For the others this is where the counts begin, and
    // cutting there removes the differing beginnings, so an edited line and a loaded line can be
    // compared as text.
    const size_t counts = line.find("objects ");
    if (counts == std::string::npos) continue;
    // Here rfind with position 0 can match only at the start of the line, which makes it a prefix
    // test.
    if (line.rfind("  edited ", 0) == 0) edited.push_back(line.substr(counts));
    if (line.rfind("  out/", 0) == 0 && line.rfind("  out/lid.z3k", 0) != 0) loaded.push_back(line.substr(counts));
  }
  // Checked apart from the comparison below, because two empty lists would also be equal if the
  // demo's line format changed.
  EXPECT_EQ(edited.size(), 4u);
  EXPECT_EQ(loaded, edited);
  // Five scenes against four pairs of counts: lid.z3k is left out of the lists above but must
  // still be saved.
  for (const char* file : {"crate.z3k", "lid.z3k", "tower.z3k", "table.z3k", "yard.z3k", "wood.png", "stone.png"})
    EXPECT_TRUE(std::filesystem::exists(dir + "/examples/out/" + file)) << file;
}

// Runs the generator script into an empty-handed scratch folder and compares the result with the
// stored models, so a change to either side alone fails here.
TEST(Quillmesh, DemoModelsAreThoseTheirWriterMakes) {
  const std::string dir = test_support::ScratchDir();
  ASSERT_EQ(test_support::RunPython(std::string(Z_EXAMPLES_DIR) + "/make_models.py", {dir}), 0);
  const std::vector<std::string> written = test_support::FolderEntries(dir);
  // Comparing the names first catches a stored model that the generator no longer makes; the loop
  // below visits only the files just written and would miss it.
  EXPECT_EQ(written, test_support::FolderEntries(std::string(Z_EXAMPLES_DIR) + "/models"));
  for (const std::string& name : written)
    EXPECT_EQ(test_support::ReadBytes(dir + "/" + name),
              test_support::ReadBytes(std::string(Z_EXAMPLES_DIR) + "/models/" + name))
        << name;
}

}  // namespace
