// Helpers shared by the test programs: scratch folders, whole-file reads and writes, and running the
// independent Python models that the tests compare against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

constexpr float k_pi = 3.14159265358979f;

// The folder under which tests keep their files, in the build tree.
std::string ScratchRoot();
// A fresh, empty folder for the running test (removed at the start of the next run of the same test).
std::string ScratchDir();

std::vector<uint8_t> ReadBytes(const std::string& _path);
// The names of a folder's entries, sorted.
std::vector<std::string> FolderEntries(const std::string& _dir);
void WriteBytes(const std::string& _path, const std::vector<uint8_t>& _bytes);
void WriteText(const std::string& _path, const std::string& _text);

// Runs the Debian Python interpreter on a script with arguments; the script's standard output is returned
// through _out when given. Returns the exit status (-1 when it could not run).
int RunPython(const std::string& _script, const std::vector<std::string>& _args, std::string* _out = nullptr);

// Runs a shell command line, capturing its standard output; returns the exit status.
int RunCommand(const std::string& _command, std::string* _out = nullptr);

// Quotes one argument for the shell.
std::string ShellQuote(const std::string& _arg);

// The calling thread's processor time in seconds: what time bounds count, however busy the machine is.
double ThreadCpuSeconds();
// Keeps the calling thread busy until it has used _seconds of processor time.
void BurnCpuSeconds(double _seconds);

}  // namespace test_support
