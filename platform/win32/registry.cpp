#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "win32/registry_api.h"

#include "crt/file_io.h"

struct registry_handle_t {
  std::string path;  // folded, "" for the root
  REGSAM access;
};

namespace {

struct stored_value_t {
  std::string name;
  DWORD type;
  std::vector<BYTE> data;
};

struct stored_key_t {
  std::string path;  // as first written
  std::vector<stored_value_t> values;
};

// Keyed by the folded path, so a key's subkeys follow it in order.
using tree_t = std::map<std::string, stored_key_t>;

std::string Fold(std::string _text) {
  for (char& c : _text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return _text;
}

// Bytes that would break a line of the file are written as %HH.
bool NeedsEscape(unsigned char _c) { return _c < 0x20 || _c == 0x7f || _c == '%' || _c == '"' || _c == ']'; }

void AppendHex(std::string& _out, unsigned char _byte) {
  static const char k_hex[] = "0123456789abcdef";
  _out += k_hex[_byte >> 4];
  _out += k_hex[_byte & 15];
}

std::string Escape(const std::string& _text) {
  std::string out;
  for (unsigned char c : _text) {
    if (NeedsEscape(c)) {
      out += '%';
      AppendHex(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char _c) {
  if (_c >= '0' && _c <= '9') return _c - '0';
  if (_c >= 'a' && _c <= 'f') return _c - 'a' + 10;
  if (_c >= 'A' && _c <= 'F') return _c - 'A' + 10;
  return -1;
}

bool Unescape(const std::string& _text, std::string* _out) {
  _out->clear();
  for (size_t i = 0; i < _text.size(); ++i) {
    if (_text[i] != '%') {
      _out->push_back(_text[i]);
      continue;
    }
    if (i + 2 >= _text.size()) return false;
    const int high = HexDigit(_text[i + 1]), low = HexDigit(_text[i + 2]);
    if (high < 0 || low < 0) return false;
    _out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

std::string FormatValue(const stored_value_t& _value) {
  std::ostringstream out;
  out << '"' << Escape(_value.name) << "\"=";
  if (_value.type == REG_DWORD && _value.data.size() == 4) {
    char text[16];
    uint32_t word;
    std::memcpy(&word, _value.data.data(), 4);
    std::snprintf(text, sizeof text, "%08x", word);
    out << "dword:" << text;
  } else {
    if (_value.type == REG_BINARY)
      out << "hex:";
    else
      out << "hex(" << _value.type << "):";
    std::string bytes;
    for (size_t i = 0; i < _value.data.size(); ++i) {
      if (i) bytes += ',';
      AppendHex(bytes, _value.data[i]);
    }
    out << bytes;
  }
  return out.str();
}

// "name"=dword:xxxxxxxx | "name"=hex:bb,bb | "name"=hex(T):bb,bb
bool ParseValue(const std::string& _line, stored_value_t* _value) {
  if (_line.size() < 3 || _line[0] != '"') return false;
  const size_t close = _line.find('"', 1);
  if (close == std::string::npos || close + 1 >= _line.size() || _line[close + 1] != '=') return false;
  if (!Unescape(_line.substr(1, close - 1), &_value->name)) return false;
  std::string rest = _line.substr(close + 2);
  _value->data.clear();
  if (rest.compare(0, 6, "dword:") == 0) {
    rest.erase(0, 6);
    if (rest.size() != 8) return false;
    uint32_t word = 0;
    for (char c : rest) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      word = word << 4 | static_cast<uint32_t>(digit);
    }
    _value->type = REG_DWORD;
    _value->data.resize(4);
    std::memcpy(_value->data.data(), &word, 4);
    return true;
  }
  if (rest.compare(0, 4, "hex:") == 0) {
    _value->type = REG_BINARY;
    rest.erase(0, 4);
  } else if (rest.compare(0, 4, "hex(") == 0) {
    const size_t end = rest.find("):");
    if (end == std::string::npos || end == 4 || end > 14) return false;
    uint64_t type = 0;
    for (size_t i = 4; i < end; ++i) {
      if (rest[i] < '0' || rest[i] > '9') return false;
      type = type * 10 + static_cast<uint64_t>(rest[i] - '0');
    }
    if (type > 0xffffffffu) return false;
    _value->type = static_cast<DWORD>(type);
    rest.erase(0, end + 2);
  } else {
    return false;
  }
  for (size_t i = 0; i < rest.size(); i += 3) {
    if (i + 2 > rest.size()) return false;
    const int high = HexDigit(rest[i]), low = HexDigit(rest[i + 1]);
    if (high < 0 || low < 0) return false;
    if (i + 2 < rest.size() && rest[i + 2] != ',') return false;
    _value->data.push_back(static_cast<BYTE>(high * 16 + low));
  }
  return true;
}

bool ValidPath(const std::string& _path) {
  if (_path.empty()) return true;
  if (_path.front() == '\\' || _path.back() == '\\') return false;
  return _path.find("\\\\") == std::string::npos;
}

std::string Join(const std::string& _base, const std::string& _sub) {
  if (_base.empty()) return _sub;
  if (_sub.empty()) return _base;
  return _base + '\\' + _sub;
}

stored_value_t* FindValue(stored_key_t& _key, const std::string& _name) {
  const std::string folded = Fold(_name);
  for (stored_value_t& value : _key.values)
    if (Fold(value.name) == folded) return &value;
  return nullptr;
}

class store_c {
 public:
  std::mutex mutex;

  void UseFile(const std::string& _path) {
    file_ = _path.empty() ? DefaultFile() : _path;
    batch_depth_ = 0;
    pending_.clear();
    tree_ = Read(file_, &parsed_);
    loaded_ = true;
  }

  bool Parsed() {
    Load();
    return parsed_;
  }

  const std::string& File() {
    Load();
    return file_;
  }

  // Inside a batch, the tree with the batch's changes.
  tree_t& Tree() {
    Load();
    return batch_depth_ ? pending_ : tree_;
  }

  // Applies a change to a copy of the tree and keeps it only when the file took it, so a failed save leaves
  // memory and file as they were. Inside a batch the change waits in memory for the batch's end. A change
  // reports failure before it alters anything.
  template <typename F>
  LSTATUS Change(F _change) {
    if (batch_depth_) return _change(Tree());
    tree_t changed = Tree();
    const LSTATUS status = _change(changed);
    if (status != ERROR_SUCCESS) return status;
    if (!Save(changed)) return ERROR_WRITE_FAULT;
    tree_ = std::move(changed);
    return ERROR_SUCCESS;
  }

  void BeginBatch() {
    if (batch_depth_ == 0) pending_ = Tree();
    ++batch_depth_;
  }

  LSTATUS EndBatch(bool _commit) {
    if (batch_depth_ == 0) return ERROR_INVALID_HANDLE;
    if (--batch_depth_ > 0) return ERROR_SUCCESS;
    tree_t pending = std::move(pending_);
    pending_.clear();
    if (!_commit) return ERROR_SUCCESS;
    if (!Save(pending)) return ERROR_WRITE_FAULT;
    tree_ = std::move(pending);
    return ERROR_SUCCESS;
  }

  int replaces = 0;

  std::set<registry_handle_t*> handles;

 private:
  static std::string DefaultFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string dir;
    if (config && *config) {
      dir = config;
    } else {
      const char* home = std::getenv("HOME");
      if (!home || !*home) return std::string();
      dir = std::string(home) + "/.config";
    }
    return dir + "/tavrel/registry.txt";
  }

  void Load() {
    if (!loaded_) UseFile(std::string());
  }

  // What can be read of the file; *_parsed is false when some line could not be, or the file ends inside a line
  // (a missing file parses as an empty tree).
  static tree_t Read(const std::string& _path, bool* _parsed) {
    tree_t tree;
    *_parsed = true;
    if (_path.empty()) return tree;
    std::ifstream in(_path, std::ios::binary);
    if (!in) {
      *_parsed = errno == ENOENT;
      return tree;
    }
    std::string line;
    stored_key_t* key = nullptr;
    while (std::getline(in, line)) {
      if (in.eof()) *_parsed = false;  // the last line has no end
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line.front() == '[') {
        key = nullptr;
        std::string path;
        if (line.back() != ']' || !Unescape(line.substr(1, line.size() - 2), &path) || path.empty() ||
            !ValidPath(path)) {
          *_parsed = false;
          continue;
        }
        key = &tree[Fold(path)];
        key->path = path;
        // A key's parents exist whenever it does.
        for (size_t slash = path.rfind('\\'); slash != std::string::npos; slash = path.rfind('\\', slash - 1)) {
          stored_key_t& parent = tree[Fold(path.substr(0, slash))];
          if (parent.path.empty()) parent.path = path.substr(0, slash);
          if (slash == 0) break;
        }
        continue;
      }
      stored_value_t value;
      if (!key || !ParseValue(line, &value)) {
        *_parsed = false;
        continue;
      }
      if (stored_value_t* same = FindValue(*key, value.name))
        *same = std::move(value);
      else
        key->values.push_back(std::move(value));
    }
    return tree;
  }

  // The whole tree is written at once through an atomic replace, so a crash leaves the old file or the new one.
  bool Save(const tree_t& _tree) {
    if (file_.empty()) return true;
    if (!parsed_ && !SetAside()) return false;
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(file_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    std::string text;
    for (const auto& [folded, key] : _tree) {
      text += '[' + Escape(key.path) + "]\n";
      for (const stored_value_t& value : key.values) text += FormatValue(value) + '\n';
      text += '\n';
    }
    ++replaces;
    return crt_replace_file(file_.c_str(), text.data(), text.size()) == 0;
  }

  // A file we could not read is kept, under the first free name "<file>.bad", "<file>.bad2", ..., before the
  // first save writes over it.
  bool SetAside() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) {
      parsed_ = true;
      return true;
    }
    std::string aside = file_ + ".bad";
    for (int n = 2; std::filesystem::exists(aside, error) || error; ++n) {
      if (n > 1000) return false;
      aside = file_ + ".bad" + std::to_string(n);
    }
    if (std::rename(file_.c_str(), aside.c_str()) != 0) return false;
    std::printf("[%s] Unreadable registry store, kept as %s\n", file_.c_str(), aside.c_str());
    parsed_ = true;
    return true;
  }

  std::string file_;
  tree_t tree_;
  int batch_depth_ = 0;
  tree_t pending_;
  bool loaded_ = false;
  bool parsed_ = true;
};

store_c& Store() {
  static store_c store;
  return store;
}

// The folded path of an open handle, or false for a handle we never gave out.
bool Resolve(store_c& _store, HKEY _key, std::string* _path, REGSAM* _access) {
  if (_key == HKEY_CURRENT_USER) {
    _path->clear();
    *_access = KEY_ALL_ACCESS;
    return true;
  }
  if (!_store.handles.count(_key)) return false;
  *_path = _key->path;
  *_access = _key->access;
  return true;
}

HKEY NewHandle(store_c& _store, const std::string& _folded, REGSAM _access) {
  auto* handle = new registry_handle_t{_folded, _access};
  _store.handles.insert(handle);
  return handle;
}

std::string Text(const char* _text) { return _text ? std::string(_text) : std::string(); }

}  // namespace

LSTATUS RegOpenKeyExA(HKEY _key, const char* _subkey, DWORD, REGSAM _access, HKEY* _result) {
  if (!_result) return ERROR_INVALID_PARAMETER;
  *_result = nullptr;
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  std::string base;
  REGSAM base_access;
  if (!Resolve(store, _key, &base, &base_access)) return ERROR_INVALID_HANDLE;
  const std::string sub = Text(_subkey);
  if (!ValidPath(sub)) return ERROR_FILE_NOT_FOUND;
  const std::string folded = Fold(Join(base, sub));
  if (!folded.empty() && !store.Tree().count(folded)) return ERROR_FILE_NOT_FOUND;
  *_result = NewHandle(store, folded, _access);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY _key, const char* _subkey, DWORD, char*, DWORD, REGSAM _access, const SECURITY_ATTRIBUTES*,
                        HKEY* _result, DWORD* _disposition) {
  if (!_result) return ERROR_INVALID_PARAMETER;
  *_result = nullptr;
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  std::string base;
  REGSAM base_access;
  if (!Resolve(store, _key, &base, &base_access)) return ERROR_INVALID_HANDLE;
  const std::string sub = Text(_subkey);
  if (!ValidPath(sub)) return ERROR_INVALID_PARAMETER;
  if (!base.empty() && !store.Tree().count(base)) return ERROR_KEY_DELETED;
  const std::string full = Join(store.Tree().count(base) ? store.Tree().at(base).path : std::string(), sub);
  const std::string folded = Fold(full);
  const bool exists = folded.empty() || store.Tree().count(folded);
  if (!exists) {
    if (!(base_access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    const LSTATUS status = store.Change([&](tree_t& _tree) {
      // Every missing key on the way is made too.
      for (size_t end = full.find('\\');; end = full.find('\\', end + 1)) {
        const std::string part = full.substr(0, end);
        stored_key_t& key = _tree[Fold(part)];
        if (key.path.empty()) key.path = part;
        if (end == std::string::npos) break;
      }
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (_disposition) *_disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *_result = NewHandle(store, folded, _access);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY _key, const char* _name, DWORD* _reserved, DWORD* _type, BYTE* _data, DWORD* _size) {
  if (_reserved || (_data && !_size)) return ERROR_INVALID_PARAMETER;
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  std::string path;
  REGSAM access;
  if (!Resolve(store, _key, &path, &access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  auto key = store.Tree().find(path);
  if (key == store.Tree().end()) return path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  const stored_value_t* value = FindValue(key->second, Text(_name));
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (_type) *_type = value->type;
  const DWORD size = static_cast<DWORD>(value->data.size());
  if (_data) {
    if (*_size < size) {
      *_size = size;
      return ERROR_MORE_DATA;
    }
    std::copy(value->data.begin(), value->data.end(), _data);
  }
  if (_size) *_size = size;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY _key, const char* _name, DWORD, DWORD _type, const BYTE* _data, DWORD _size) {
  if (!_data && _size) return ERROR_INVALID_PARAMETER;
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  std::string path;
  REGSAM access;
  if (!Resolve(store, _key, &path, &access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (path.empty()) return ERROR_ACCESS_DENIED;  // the root holds keys only
  return store.Change([&](tree_t& _tree) {
    auto key = _tree.find(path);
    if (key == _tree.end()) return ERROR_KEY_DELETED;
    stored_value_t fresh{Text(_name), _type, std::vector<BYTE>(_data, _data + _size)};
    if (stored_value_t* value = FindValue(key->second, fresh.name)) {
      value->type = fresh.type;
      value->data = std::move(fresh.data);
    } else {
      key->second.values.push_back(std::move(fresh));
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY _key) {
  if (_key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  if (!store.handles.erase(_key)) return ERROR_INVALID_HANDLE;
  delete _key;
  return ERROR_SUCCESS;
}

LSTATUS SHDeleteKeyA(HKEY _key, const char* _subkey) {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  std::string base;
  REGSAM access;
  if (!Resolve(store, _key, &base, &access)) return ERROR_INVALID_HANDLE;
  const std::string sub = Text(_subkey);
  if (!ValidPath(sub)) return ERROR_FILE_NOT_FOUND;
  const std::string folded = Fold(Join(base, sub));
  if (folded.empty()) return ERROR_ACCESS_DENIED;  // never the whole root
  if (!store.Tree().count(folded)) return ERROR_FILE_NOT_FOUND;
  return store.Change([&](tree_t& _tree) {
    _tree.erase(folded);
    const std::string below = folded + '\\';
    auto first = _tree.lower_bound(below), last = first;
    while (last != _tree.end() && last->first.compare(0, below.size(), below) == 0) ++last;
    _tree.erase(first, last);
    return ERROR_SUCCESS;
  });
}

void RegBeginBatch() {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.BeginBatch();
}

LSTATUS RegEndBatch(bool _commit) {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.EndBatch(_commit);
}

namespace win32_registry_seam {

int StoreReplaces() {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.replaces;
}

void UseStoreFile(const std::string& _path) {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.UseFile(_path);
}

std::string StoreFile() {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.File();
}

}  // namespace win32_registry_seam

bool RegistryStoreParsed() {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.Parsed();
}
