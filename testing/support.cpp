/*
 * Gives tests emptied folders, whole-file access, shell commands and a clock of processor time.
 * ReadBytes and WriteBytes throw std::runtime_error on failure, while commands report it through
 * their result. RunPython builds a quoted command line and leaves the running to RunCommand.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace test_support {

// Inside the build tree: suites of two checkouts run at once never share a folder.
std::string ScratchRoot() { return Z_SCRATCH_ROOT; }

std::string ScratchDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
  // Parameterised tests carry slashes, which would nest folders: Sizes/Pack.Reads/0 becomes
  // Sizes_Pack.Reads_0.
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = std::filesystem::path(ScratchRoot()) / name;
  // A second call within one test also wipes what the first one's folder held.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::vector<std::string> FolderEntries(const std::string& _dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(_dir)) names.push_back(entry.path().filename());
  // The iterator's order is unspecified, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> ReadBytes(const std::string& _path) {
  // Opened at the end, so that tellg yields the size.
  std::ifstream in(_path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + _path);
  // One read: files of megabytes are read often, and byte by byte is slow under the sanitizers.
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1, which the cast below would turn into a huge size.
  if (size < 0) throw std::runtime_error("cannot read " + _path);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + _path);
  return bytes;
}

void WriteBytes(const std::string& _path, const std::vector<uint8_t>& _bytes) {
  std::ofstream out(_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(_bytes.data()), static_cast<std::streamsize>(_bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + _path);
}

void WriteText(const std::string& _path, const std::string& _text) {
  WriteBytes(_path, std::vector<uint8_t>(_text.begin(), _text.end()));
}

std::string ShellQuote(const std::string& _arg) {
  std::string q = "'";
  for (char c : _arg) {
    // A quote can't stand inside single quotes, so close them, add an escaped one and reopen: it's
    // becomes 'it'\''s'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

int RunCommand(const std::string& _command, std::string* _out) {
  FILE* pipe = popen(_command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // Closed only after reading to the end, since closing early could end the command with SIGPIPE.
  int status = pclose(pipe);
  if (_out) *_out = text;
  // A command ended by a signal gives -1, like a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunPython(const std::string& _script, const std::vector<std::string>& _args, std::string* _out) {
  std::string command = ShellQuote(Z_PYTHON) + " " + ShellQuote(_script);
  for (const std::string& a : _args) command += " " + ShellQuote(a);
  return RunCommand(command, _out);
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BurnCpuSeconds(double _seconds) {
  const double start = ThreadCpuSeconds();
  // Spins because sleeping would use no processor time; zero or less returns at once.
  while (ThreadCpuSeconds() - start < _seconds) {
  }
}

}  // namespace test_support
