// The script binding of the image library: the global table "image" with its constructors and destructor, and
// for every image handed to a script an object table with the image's pointer under "this" and its methods.
//
// The state keeps a registry of the images its scripts made. image.delete marks the object dead, so that later
// calls raise a Lua error instead of reaching freed memory, and a window keeps its parent's pixels alive until the
// window itself is deleted. Images still alive when the state closes are freed then.
#pragma once

#include <lua.hpp>

#include "image/image.h"

// Creates the table "image" with "new", "delete", "clone", "load" and "save" and stores it in the globals. The
// stack is left as it was.
void RegisterImageLibrary(lua_State* _state);

// The name of a format as scripts write it ("unspecified" to "uvw"); "unspecified" for a value outside the table.
const char* FormatName(format_e _format);
// The format whose name equals _name, ignoring letter case; unspecified for any other text or null.
format_e FormatFromName(const char* _name);

// The image of the object table at _index when it is a live image of this state's registry; null otherwise
// (no table, a deleted object, or a pointer the registry does not know).
image_c* LuaGetImage(lua_State* _state, int _index);
