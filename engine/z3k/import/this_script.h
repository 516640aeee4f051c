// Comments of imported objects are Lua statements addressed to the object they annotate ("additive(true)" means
// this:additive(true)). Each runs in a fresh state that holds only the maths functions and "this", under the
// limits of states that run text from files.
#pragma once

class null_object_c;
class surface_c;

// Runs _text on _surface. Null on success; otherwise the error text, valid until the next failure. A text not
// starting with "this:" (in any case) gets it put in front. Nothing is thrown. Once the import's script time is
// used up the text is not run (see lua_import_scope_c) and the result is null.
const char* RunThisScript(const char* _text, surface_c& _surface);
// The same with "this" bound to the object's table (a scene's own table for a scene).
const char* RunThisScript(const char* _text, null_object_c& _object);
