// Text parameter files: each line is a command word, positional parameters and key=value pairs. The reader strips
// comments, joins continued lines and follows "#include" lines; each line becomes a script_command_c with typed
// getters by position or key.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/ifs_file.h"
#include "core/string.h"
#include "core/vector.h"

// Raised by the getters without a default when a parameter is missing ("Parameter not found!").
class command_error_c : public std::runtime_error {
 public:
  command_error_c(const char* _command, const char* _parameter, const char* _message);
  command_error_c(const command_error_c&) = default;
  ~command_error_c() override;

  const string_c& GetCommand() const { return m_command; }
  const string_c& GetParameter() const { return m_parameter; }

 private:
  string_c m_command;
  string_c m_parameter;
};

class script_command_c {
 public:
  script_command_c() = default;
  explicit script_command_c(const char* _line);
  virtual ~script_command_c() = default;

  // Splits a line into the three lists; returns the command word, or null when the line holds no token.
  const char* Parse(const char* _line);

  uint32_t GetParameterCount() const { return m_tokens.empty() ? 0 : uint32_t(m_tokens.size() - 1); }
  const char* GetCommand() const { return GetToken(0u); }

  // Text. Index 0 is the command word; the first parameter is index 1.
  const char* GetToken(uint32_t _index) const;
  const char* GetToken(uint32_t _index, const char* _default) const;
  const char* FindValue(const char* _key) const;
  const char* FindValue(const string_c& _key) const;
  const char* FindValue(const char* _key, const char* _alternative) const;
  const char* GetParameter(uint32_t _index) const;
  const char* GetParameter(const string_c& _key) const;
  const char* GetValue(const char* _key) const;
  const char* GetValue(const char* _key, const char* _alternative) const;
  const char* GetValue(const char* _key, const char* _alternative, const char* _default) const;

  int GetInt(uint32_t _index) const;
  int GetInt(uint32_t _index, int _default) const;
  int GetInt(const char* _key) const;
  int GetInt(const char* _key, int _default) const;
  int GetInt(const char* _key, const char* _alternative) const;
  int GetInt(const char* _key, const char* _alternative, int _default) const;
  int GetInt(const string_c& _key) const;
  int GetInt(const string_c& _key, int _default) const;

  float GetFloat(uint32_t _index) const;
  float GetFloat(uint32_t _index, float _default) const;
  float GetFloat(const char* _key) const;
  float GetFloat(const char* _key, float _default) const;
  float GetFloat(const char* _key, const char* _alternative) const;
  float GetFloat(const char* _key, const char* _alternative, float _default) const;
  float GetFloat(const string_c& _key) const;
  float GetFloat(const string_c& _key, float _default) const;

  // Three numbers; when any exceeds 1 all three are taken as 0..255 and scaled to 0..1.
  vector3_c GetColor(uint32_t _index) const;
  vector3_c GetColor(uint32_t _index, const vector3_c& _default) const;
  vector3_c GetColor(const char* _key) const;
  vector3_c GetColor(const char* _key, const vector3_c& _default) const;
  vector3_c GetColor(const char* _key, const char* _alternative) const;
  vector3_c GetColor(const char* _key, const char* _alternative, const vector3_c& _default) const;
  vector3_c GetColor(const string_c& _key) const;

  vector2_c GetVector2(uint32_t _index) const;
  vector2_c GetVector2(uint32_t _index, const vector2_c& _default) const;
  vector2_c GetVector2(const char* _key) const;
  vector2_c GetVector2(const char* _key, const vector2_c& _default) const;
  vector2_c GetVector2(const char* _key, const char* _alternative) const;
  vector2_c GetVector2(const char* _key, const char* _alternative, const vector2_c& _default) const;
  vector2_c GetVector2(const string_c& _key) const;

  vector3_c GetVector3(uint32_t _index) const;
  vector3_c GetVector3(uint32_t _index, const vector3_c& _default) const;
  vector3_c GetVector3(const char* _key) const;
  vector3_c GetVector3(const char* _key, const vector3_c& _default) const;
  vector3_c GetVector3(const char* _key, const char* _alternative) const;
  vector3_c GetVector3(const char* _key, const char* _alternative, const vector3_c& _default) const;
  vector3_c GetVector3(const string_c& _key) const;

  uint32_t GetPairCount() const { return uint32_t(m_keys.size()); }
  const char* GetKey(uint32_t _index) const;
  const char* GetPairValue(uint32_t _index) const;

 protected:
  void Clear();

 private:
  [[noreturn]] void Missing(uint32_t _index) const;
  [[noreturn]] void Missing(const char* _key, const char* _alternative) const;
  const char* Require(uint32_t _index) const;
  const char* Require(const char* _key, const char* _alternative) const;

  std::vector<string_c> m_tokens;
  std::vector<string_c> m_keys;
  std::vector<string_c> m_values;
};

class script_loader_c : public script_command_c {
 public:
  explicit script_loader_c(const char* _path);
  ~script_loader_c() override;
  script_loader_c(const script_loader_c&) = delete;
  script_loader_c& operator=(const script_loader_c&) = delete;

  // Reads the next command into this object; its command word, or null at the end of the file.
  const char* ReadCommand();
  const char* ReadLine(script_command_c& _out);
  void Rewind();
  float GetProgress() const;
  const char* GetFileName() const;

 private:
  script_loader_c(const char* _path, const script_loader_c* _includer);
  void AssembleLine();
  void Include(const script_command_c& _line);

  ifs_file_c m_file;
  const char* m_cursor = nullptr;
  const char* m_end = nullptr;
  string_c m_line;
  std::unique_ptr<script_loader_c> m_nested;
  // The reader whose "#include" opened this one, so that include cycles can be refused.
  const script_loader_c* m_includer = nullptr;
  uint32_t m_include_depth = 0;
};
