// Names inside imported files: the content was made on Windows, so folders are separated by backslashes only.
#pragma once

#include "core/string.h"

// The text after the last backslash, cut before the last dot of what is left; a path without either comes back
// whole.
string_c GetBaseName(const char* _path);
// The text after the last backslash; the whole name when it has none.
const char* StripDirectory(const char* _name);
// The text after the last backslash or colon, whichever comes later; the whole path when it holds neither.
const char* GetFileNamePart(const char* _path);
// Every forward slash becomes a backslash, in place.
void ToBackslashes(string_c& _path);
