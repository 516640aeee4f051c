/*
 * Keeps paths in one normalised spelling and turns relative ones into full ones. Constructors and
 * assignments from text run Normalize, so the resolving code only has to look for '\\'.
 * GetFullPath and SetCurrentDirectory both resolve against the one stored directory through
 * ResolveText, which joins by plain appending and so relies on a base that ends in a separator.
 */
#include "core/file_path.h"

#include "crt/file_io.h"

#include <strings.h>

namespace {

bool IsSeparator(char _c) { return _c == '\\' || _c == '/'; }

std::string NormalizedText(const char* _text, uint32_t _length) {
  std::string out;
  // The result is never longer than the input, so this one reservation is enough.
  out.reserve(_length);
  uint32_t i = 0;
  // A leading run keeps up to two separators (network paths), every other run becomes one.
  uint32_t lead = 0;
  while (i < _length && IsSeparator(_text[i])) {
    ++i;
    ++lead;
  }
  out.append(lead >= 2 ? 2 : lead, '\\');
  bool in_run = lead > 0;
  for (; i < _length; ++i) {
    if (IsSeparator(_text[i])) {
      if (!in_run) out += '\\';
      in_run = true;
    } else {
      out += _text[i];
      in_run = false;
    }
  }
  return out;
}

// Drops the last directory of a text that ends in a separator. The search starts at size - 2 to
// step over that separator: in "C:\a\b\" (7 characters) it starts at index 5, finds index 4 and
// keeps 5 characters, "C:\a\".
void GoUp(std::string* _result) {
  if (_result->size() < 3) {
    _result->insert(0, "..\\");
    return;
  }
  size_t sep = _result->find_last_of('\\', _result->size() - 2);
  if (sep == std::string::npos)
    _result->clear();
  else
    _result->resize(sep + 1);
}

// Resolves _path against _base (both normalised); false when the path is malformed.
bool ResolveText(const std::string& _path, const std::string& _base, std::string* _out) {
  std::string result = _base;
  if (_path.empty()) {
    *_out = result;
    return true;
  }
  // A leading separator or a colon anywhere marks a path that stands on its own, so the base is
  // ignored.
  if (_path[0] == '\\' || _path.find(':') != std::string::npos) {
    *_out = _path;
    return true;
  }
  size_t i = 0;
  const size_t n = _path.size();
  while (i < n && _path[i] == '.') {
    if (i + 1 == n || _path[i + 1] == '\\') {
      i += 1;
    } else if (_path[i + 1] == '.') {
      i += 2;
      GoUp(&result);
      // Each dot after the second climbs one more level: "...\x" against "C:\a\b\" gives "C:\x".
      while (i < n && _path[i] == '.') {
        GoUp(&result);
        ++i;
      }
      if (i < n && _path[i] != '\\') return false;
    } else {
      return false;
    }
    while (i < n && _path[i] == '\\') ++i;
  }
  // Only leading dot components are resolved, so "a\..\b" is appended as it stands. No separator
  // is added here: base "C:\a" with "b" would give "C:\ab".
  result.append(_path, i, std::string::npos);
  *_out = result;
  return true;
}

}  // namespace

namespace file_path_detail {
// Function-local so that static objects of other files may use it while they are constructed.
file_path_c& CurrentDirectory() {
  static file_path_c current;
  return current;
}
}  // namespace file_path_detail

file_path_c::file_path_c(const char* _text) : string_c(_text) { Normalize(); }
file_path_c::file_path_c(const string_c& _text) : string_c(_text) { Normalize(); }
file_path_c::file_path_c(const std::string& _text) : string_c(_text) { Normalize(); }

file_path_c::file_path_c(const char* _drive, const char* _dir, const char* _name, const char* _ext)
    : string_c(crt_makepath(_drive, _dir, _name, _ext)) {
  Normalize();
}

file_path_c& file_path_c::operator=(const char* _text) {
  string_c::operator=(_text);
  Normalize();
  return *this;
}

file_path_c& file_path_c::operator=(const string_c& _text) {
  string_c::operator=(_text);
  Normalize();
  return *this;
}

file_path_c& file_path_c::operator=(const std::string& _text) {
  string_c::operator=(_text);
  Normalize();
  return *this;
}

void file_path_c::Normalize() {
  if (IsEmpty()) return;
  std::string text = NormalizedText(GetData(), GetLength());
  Assign(text.data(), static_cast<uint32_t>(text.size()));
}

bool file_path_c::Resolve(const char* _base) {
  if (!_base || !*_base) return false;
  file_path_c base(_base);
  std::string out;
  // The result goes to a separate string, so a malformed path leaves this object untouched.
  if (!ResolveText(std::string(GetData(), GetLength()), std::string(base.GetData(), base.GetLength()), &out))
    return false;
  Assign(out.data(), static_cast<uint32_t>(out.size()));
  return true;
}

bool file_path_c::MakeRelative(const char* _base) {
  if (!_base) return false;
  file_path_c path(*this);
  file_path_c base(_base);
  std::string prefix(base.GetData(), base.GetLength());
  // Without its trailing separator, a base given as "C:\a\" or "C:\a" matches alike.
  if (!prefix.empty() && prefix.back() == '\\') prefix.pop_back();
  std::string text(path.GetData(), path.GetLength());
  if (text.size() < prefix.size() || strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) != 0) return false;
  std::string rest = text.substr(prefix.size());
  if (!rest.empty()) {
    // The match must end at a component boundary, or "C:\ab" would count as lying under "C:\a". A
    // path equal to the base becomes empty.
    if (rest[0] != '\\') return false;
    rest.erase(0, 1);
  }
  Assign(rest.data(), static_cast<uint32_t>(rest.size()));
  return true;
}

void file_path_c::KeepParts(bool _drive, bool _directory, bool _name, bool _extension) {
  std::string drive, dir, name, ext;
  crt_splitpath(GetData(), &drive, &dir, &name, &ext);
  *this = file_path_c(_drive ? drive.c_str() : "", _directory ? dir.c_str() : "", _name ? name.c_str() : "",
                      _extension ? ext.c_str() : "");
}

full_path_c::full_path_c(const char* _text) : file_path_c(GetFullPath(_text)) {}

full_path_c& full_path_c::operator=(const char* _text) {
  file_path_c::operator=(GetFullPath(_text));
  return *this;
}

file_path_c GetFullPath(const char* _path) {
  file_path_c path(_path);
  if (!file_path_detail::CurrentDirectory().IsEmpty()) path.Resolve(file_path_detail::CurrentDirectory().GetData());
  return path;
}

void SplitPath(const char* _path, string_c* _drive, string_c* _dir, string_c* _name, string_c* _ext) {
  std::string drive, dir, name, ext;
  // All parts go to local strings before an output is written, so _path may point into one of the
  // output strings.
  crt_splitpath(_path, &drive, &dir, &name, &ext);
  if (_drive) *_drive = drive;
  if (_dir) *_dir = dir;
  if (_name) *_name = name;
  if (_ext) *_ext = ext;
}

void SetCurrentDirectory(const char* _path) {
  file_path_c path(_path);
  // A relative path builds on the directory set before. An empty one resolves to that directory,
  // so it changes nothing once one is set.
  if (!file_path_detail::CurrentDirectory().IsEmpty()) path.Resolve(file_path_detail::CurrentDirectory().GetData());
  char last = path.IsEmpty() ? 0 : *path[-1];
  // The separator lets ResolveText append a name directly to the directory.
  if (!path.IsEmpty() && last != '\\' && last != ':') path += '\\';
  file_path_detail::CurrentDirectory() = path;
}

const file_path_c& GetCurrentDirectory() { return file_path_detail::CurrentDirectory(); }
