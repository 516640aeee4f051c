// What the object commands share among their files.
#pragma once

#include <cstddef>

#include "core/string.h"
#include "mission/mission_commands.h"

class gom_c;
class mission_script_c;
class walk_path_c;

// Reads the object parameter file for its "class" (and "subtype") lines; with _first_class_only it stops at the
// first "class". A missing file raises the file layer's error, a line without its parameter command_error_c.
void ReadObjectClass(const char* _file, string_c& _class, string_c* _subtype, bool _first_class_only);
// mission_script_c::CheckRoom's error when _adding (at least one) more to the _held would pass _limit.
void CheckRoomFor(const char* _command, size_t _held, size_t _adding, size_t _limit, const char* _what);
// "<command>(): too many objects" when _adding more game objects (the manager's and the generator's records) would
// pass mission_script_c::k_max_objects.
void CheckObjectRoom(const char* _command, gom_c* _objects, size_t _adding = 1);
// The first walk path of that name in the host's scenes, in load order; a scene whose object of that name is no
// path is passed over.
walk_path_c* FindMissionWalkPath(const mission_script_c* _host, const char* _name);
// The object description file of a scene instance: its scene file with ".txt" for the extension, without a drive.
string_c DescriptionFileOf(const char* _scene_file);

// The game object of the id at _index, or null.
inline game_object_c* ObjectAt(lua_State* _state, int _index) {
  return GetGameObjectAsGameObject(CommandObjects(_state), ReadInt(_state, _index));
}

// Calls _visit with each game object of the object argument at _index; other ids are skipped.
template <typename F>
void ForEachGameObject(lua_State* _state, int _index, const char* _command, F _visit) {
  gom_c* objects = CommandObjects(_state);
  ForEachObjectId(_state, _index, _command, [&](int32_t _id) {
    if (game_object_c* object = GetGameObjectAsGameObject(objects, _id)) _visit(object);
  });
}
