#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "core/ifs_file.h"
#include "mission/mission_commands.h"
#include "mission/mission_script.h"

namespace {

struct script_reader_t {
  ifs_file_c* file;
  char buffer[512];
};

}  // namespace

const char* ScriptFileReader(lua_State*, void* _data, size_t* _size) {
  auto* reader = static_cast<script_reader_t*>(_data);
  ifs_file_c& file = *reader->file;
  const uint32_t left = file.GetSize() - file.GetPosition();
  const uint32_t count = left < sizeof reader->buffer ? left : static_cast<uint32_t>(sizeof reader->buffer);
  *_size = count;
  if (count == 0) return nullptr;
  std::memcpy(reader->buffer, file.GetPointer(), count);
  file.Seek(static_cast<int32_t>(count), 1);
  return reader->buffer;
}

void LoadScriptFile(lua_State* _state, const char* _file) {
  if (!_file) throw std::runtime_error("LoadScriptFile(): missing name");
  ifs_file_c file(_file);
  // Precompiled chunks skip the compiler's checks; only source is run.
  if (file.GetSize() > 0 && file.GetData()[0] == 0x1B)
    throw std::runtime_error(std::string(_file) + ": binary chunks are not accepted");
  script_reader_t reader{&file, {}};
  // The '@' makes Lua name positions "file:line:".
  const std::string chunk = std::string("@") + _file;
  const int status = lua_load(_state, ScriptFileReader, &reader, chunk.c_str());
  if (status != 0) LuaThrowError(_state, status);
}

namespace {

// Runs the file named by the first argument inside the running budget and gives back all its results.
int RunScriptFile(lua_State* _state, const char* _command) {
  const char* file = ReadName(_state, 1, _command);
  lua_settop(_state, 1);
  LoadScriptFile(_state, file);
  if (LuaLimitedCall(_state, 0, LUA_MULTRET) != 0) return lua_error(_state);
  return lua_gettop(_state) - 1;
}

}  // namespace

Z_MISSION_COMMAND(DoFile2) { return RunScriptFile(_state, "dofile2"); }

Z_MISSION_COMMAND(DoFile) { return RunScriptFile(_state, "dofile"); }

Z_MISSION_COMMAND(LoadFile) {
  // As the base library's: the chunk, or nil and the message.
  const char* file = ReadName(_state, 1, "loadfile");
  try {
    LoadScriptFile(_state, file);
    return 1;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    const std::string message = NativeExceptionText(std::current_exception());
    lua_pushnil(_state);
    lua_pushlstring(_state, message.data(), message.size());
    return 2;
  }
}

Z_MISSION_COMMAND(IncludeFile) {
  if (lua_gettop(_state) != 1) throw std::runtime_error("IncludeFile(): expected 1 argument.");
  LoadScriptFile(_state, ReadName(_state, 1, "IncludeFile"));
  return 1;
}
