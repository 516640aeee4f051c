#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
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
  std::vector<stored_value_t> values;               // in the order they were first written
  std::unordered_map<std::string, size_t> by_name;  // folded name -> index in values, for keys of many values
};

// Keys of a few values are searched in order, so that the many small keys cost no index.
constexpr size_t k_unindexed_values = 8;

// Keyed by the folded path, so a key's subkeys follow it in order.
using tree_t = std::map<std::string, stored_key_t>;

// A store's file holds at most this much text and its keys at most this many parts (as Windows' own tree), so
// that neither a file nor a caller can make the store grow faster than the text it keeps.
constexpr size_t k_max_store_bytes = size_t{8} << 20;
constexpr size_t k_max_key_parts = 512;

size_t Parts(const std::string& _path) { return _path.empty() ? 0 : 1 + std::count(_path.begin(), _path.end(), '\\'); }

char FoldChar(char _c) { return _c >= 'A' && _c <= 'Z' ? static_cast<char>(_c - 'A' + 'a') : _c; }

std::string Fold(std::string _text) {
  for (char& c : _text) c = FoldChar(c);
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

size_t EscapedSize(const std::string& _text) {
  size_t size = _text.size();
  for (unsigned char c : _text) size += NeedsEscape(c) ? 2 : 0;
  return size;
}

// "[path]\n", and the blank line that ends the key.
size_t KeySize(const std::string& _path) { return EscapedSize(_path) + 4; }

std::string TypeText(DWORD _type) { return _type == REG_BINARY ? "hex:" : "hex(" + std::to_string(_type) + "):"; }

bool IsDword(const stored_value_t& _value) { return _value.type == REG_DWORD && _value.data.size() == 4; }

// The value's line with its end.
size_t ValueSize(const stored_value_t& _value) {
  const size_t head = EscapedSize(_value.name) + 3;
  if (IsDword(_value)) return head + 15;
  const size_t bytes = _value.data.size();
  return head + TypeText(_value.type).size() + (bytes ? 3 * bytes - 1 : 0) + 1;
}

void AppendValue(std::string& _out, const stored_value_t& _value) {
  _out += '"';
  _out += Escape(_value.name);
  _out += "\"=";
  if (IsDword(_value)) {
    char text[16];
    uint32_t word;
    std::memcpy(&word, _value.data.data(), 4);
    std::snprintf(text, sizeof text, "%08x", word);
    _out += "dword:";
    _out += text;
  } else {
    _out += TypeText(_value.type);
    for (size_t i = 0; i < _value.data.size(); ++i) {
      if (i) _out += ',';
      AppendHex(_out, _value.data[i]);
    }
  }
  _out += '\n';
}

size_t TreeSize(const tree_t& _tree) {
  size_t size = 0;
  for (const auto& entry : _tree) {
    size += KeySize(entry.second.path);
    for (const stored_value_t& value : entry.second.values) size += ValueSize(value);
  }
  return size;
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

bool SameFolded(const std::string& _a, const std::string& _b) {
  if (_a.size() != _b.size()) return false;
  for (size_t i = 0; i < _a.size(); ++i)
    if (FoldChar(_a[i]) != FoldChar(_b[i])) return false;
  return true;
}

stored_value_t* FindValue(stored_key_t& _key, const std::string& _name) {
  if (_key.by_name.empty()) {
    for (stored_value_t& value : _key.values)
      if (SameFolded(value.name, _name)) return &value;
    return nullptr;
  }
  const auto found = _key.by_name.find(Fold(_name));
  return found == _key.by_name.end() ? nullptr : &_key.values[found->second];
}

// The index, once made, holds every value of its key.
void AddValue(stored_key_t& _key, stored_value_t _value) {
  _key.values.push_back(std::move(_value));
  if (!_key.by_name.empty()) {
    _key.by_name.emplace(Fold(_key.values.back().name), _key.values.size() - 1);
  } else if (_key.values.size() > k_unindexed_values) {
    for (size_t i = 0; i < _key.values.size(); ++i) _key.by_name.emplace(Fold(_key.values[i].name), i);
  }
}

// Steps that take back changes to the tree, latest last.
using undo_t = std::vector<std::function<void(tree_t&)>>;

class store_c {
 public:
  std::mutex mutex;

  void UseFile(const std::string& _path) {
    file_ = _path.empty() ? DefaultFile() : _path;
    batch_marks_.clear();
    undo_.clear();
    failure_.clear();
    tree_ = Read(file_, &parsed_, &too_large_);
    loaded_ = true;
  }

  bool Parsed() {
    Load();
    return parsed_;
  }

  // The file will be set aside as unreadable before the next save writes over it.
  void Refuse() {
    Load();
    parsed_ = false;
    too_large_ = 0;
  }

  const std::string& File() {
    Load();
    return file_;
  }

  const std::string& Failure() const { return failure_; }

  tree_t& Tree() {
    Load();
    return tree_;
  }

  // Applies a change in place, recording in _undo how to take it back, and keeps it only when the file took it,
  // so a failed save leaves memory and file as they were. Inside a batch the change waits for the batch's end,
  // and a refused one takes back only its own steps: the batch's earlier changes stay to be kept or dropped
  // with it. A change reports failure before it alters anything.
  template <typename F>
  LSTATUS Change(F _change) {
    const size_t mark = undo_.size();
    LSTATUS status = _change(Tree(), undo_);
    if (!batch_marks_.empty()) {
      if (status != ERROR_SUCCESS) UndoTo(mark);
      return status;
    }
    if (status == ERROR_SUCCESS) status = Save();
    if (status != ERROR_SUCCESS) UndoTo(mark);
    undo_.clear();
    return status;
  }

  void BeginBatch() {
    Load();
    batch_marks_.push_back(undo_.size());
  }

  // A batch dropped takes back its own changes, also inside another; the outermost end writes them all.
  LSTATUS EndBatch(bool _commit) {
    if (batch_marks_.empty()) return ERROR_INVALID_HANDLE;
    const size_t mark = batch_marks_.back();
    batch_marks_.pop_back();
    if (!_commit) UndoTo(mark);
    if (!batch_marks_.empty()) return ERROR_SUCCESS;
    const LSTATUS status = _commit ? Save() : ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) UndoTo(0);
    undo_.clear();
    return status;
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

  void UndoTo(size_t _mark) {
    while (undo_.size() > _mark) {
      undo_.back()(tree_);
      undo_.pop_back();
    }
  }

  // What can be read of the file; *_parsed is false when some line could not be, or the file ends inside a line
  // (a missing file parses as an empty tree). A file that would make a tree larger than a store may be, or holds
  // a key deeper than a key may be, is not read past that point; a file larger than a store is not read at all,
  // and *_too_large gives its size (0 otherwise).
  static tree_t Read(const std::string& _path, bool* _parsed, uintmax_t* _too_large) {
    tree_t tree;
    *_parsed = true;
    *_too_large = 0;
    if (_path.empty()) return tree;
    std::ifstream in(_path, std::ios::binary);
    if (!in) {
      *_parsed = errno == ENOENT;
      return tree;
    }
    std::error_code error;
    const uintmax_t file_size = std::filesystem::file_size(_path, error);
    if (!error && file_size > k_max_store_bytes) {
      *_parsed = false;
      *_too_large = file_size;
      return tree;
    }
    size_t size = 0;  // of the tree as a file
    const auto add_key = [&](const std::string& _key_path) -> stored_key_t* {
      stored_key_t& key = tree[Fold(_key_path)];
      if (key.path.empty()) {
        key.path = _key_path;
        size += KeySize(_key_path);
      }
      return &key;
    };
    std::string line;
    stored_key_t* key = nullptr;
    while (size <= k_max_store_bytes && std::getline(in, line)) {
      if (in.eof()) *_parsed = false;  // the last line has no end
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line.front() == '[') {
        key = nullptr;
        std::string path;
        if (line.back() != ']' || !Unescape(line.substr(1, line.size() - 2), &path) || path.empty() ||
            !ValidPath(path) || Parts(path) > k_max_key_parts) {
          *_parsed = false;
          continue;
        }
        key = add_key(path);
        // A key's parents exist whenever it does; those of a parent we have are there already.
        for (size_t slash = path.rfind('\\'); slash != std::string::npos;
             slash = slash ? path.rfind('\\', slash - 1) : std::string::npos) {
          if (size + slash > k_max_store_bytes) {  // not even this parent's line fits
            size = k_max_store_bytes + 1;
            break;
          }
          const std::string parent = path.substr(0, slash);
          if (tree.count(Fold(parent))) break;
          add_key(parent);
        }
        continue;
      }
      stored_value_t value;
      if (!key || !ParseValue(line, &value)) {
        *_parsed = false;
        continue;
      }
      size += ValueSize(value);
      if (stored_value_t* same = FindValue(*key, value.name)) {
        size -= ValueSize(*same);
        same->name = std::move(value.name);
        same->type = value.type;
        same->data = std::move(value.data);
      } else {
        AddValue(*key, std::move(value));
      }
    }
    if (size > k_max_store_bytes) {
      *_parsed = false;
      tree.clear();
    }
    return tree;
  }

  // The whole tree is written at once through an atomic replace, so a crash leaves the old file or the new one.
  LSTATUS Save() {
    const size_t size = TreeSize(tree_);
    if (size > k_max_store_bytes) {
      failure_ = "the store would pass its " + std::to_string(k_max_store_bytes >> 20) + " MB";
      return ERROR_NOT_ENOUGH_QUOTA;
    }
    if (file_.empty()) return ERROR_SUCCESS;
    if (!parsed_ && !SetAside()) return ERROR_WRITE_FAULT;
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(file_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    std::string text;
    text.reserve(size);
    for (const auto& entry : tree_) {
      text += '[';
      text += Escape(entry.second.path);
      text += "]\n";
      for (const stored_value_t& value : entry.second.values) AppendValue(text, value);
      text += '\n';
    }
    ++replaces;
    if (crt_replace_file(file_.c_str(), text.data(), text.size()) != 0) {
      failure_ = std::strerror(errno);
      return ERROR_WRITE_FAULT;
    }
    failure_.clear();
    return ERROR_SUCCESS;
  }

  // A file we could not read is kept, under the first free name "<file>.bad", "<file>.bad2", ..., before the
  // first save writes over it.
  bool SetAside() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) {
      parsed_ = true;
      too_large_ = 0;
      return true;
    }
    std::string aside = file_ + ".bad";
    for (int n = 2; std::filesystem::exists(aside, error) || error; ++n) {
      if (n > 1000) {
        failure_ = "no free name to keep the unreadable store aside";
        return false;
      }
      aside = file_ + ".bad" + std::to_string(n);
    }
    if (std::rename(file_.c_str(), aside.c_str()) != 0) {
      failure_ = std::string("the unreadable store could not be kept aside: ") + std::strerror(errno);
      return false;
    }
    if (too_large_) {
      std::printf("[%s] Registry store too large (%ju bytes, at most %zu), kept as %s\n", file_.c_str(), too_large_,
                  k_max_store_bytes, aside.c_str());
    } else {
      std::printf("[%s] Unreadable registry store, kept as %s\n", file_.c_str(), aside.c_str());
    }
    parsed_ = true;
    too_large_ = 0;
    return true;
  }

  std::string file_;
  tree_t tree_;
  std::vector<size_t> batch_marks_;  // where each open batch's undo steps start, outermost first
  undo_t undo_;
  bool loaded_ = false;
  bool parsed_ = true;
  uintmax_t too_large_ = 0;  // the size of a file not read for its size
  std::string failure_;  // why the last save failed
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
    if (Parts(full) > k_max_key_parts) return ERROR_INVALID_PARAMETER;
    // The lines of the key and of every part on the way must fit the store, before any of them is made.
    size_t lines = full.size();
    for (size_t end = full.find('\\'); end != std::string::npos; end = full.find('\\', end + 1)) lines += end;
    if (lines > k_max_store_bytes) return ERROR_NOT_ENOUGH_QUOTA;
    const LSTATUS status = store.Change([&](tree_t& _tree, undo_t& _undo) {
      // Every missing key on the way is made too.
      for (size_t end = full.find('\\');; end = full.find('\\', end + 1)) {
        const std::string part = full.substr(0, end);
        const auto made = _tree.try_emplace(Fold(part));
        if (made.second) {
          made.first->second.path = part;
          _undo.push_back([folded = made.first->first](tree_t& _back) { _back.erase(folded); });
        }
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
  if (_size > k_max_store_bytes / 3) return ERROR_NOT_ENOUGH_QUOTA;  // its bytes alone would not fit
  return store.Change([&](tree_t& _tree, undo_t& _undo) {
    auto key = _tree.find(path);
    if (key == _tree.end()) return ERROR_KEY_DELETED;
    stored_key_t& values = key->second;
    std::vector<BYTE> data(_data, _data + _size);
    if (stored_value_t* value = FindValue(values, Text(_name))) {
      const size_t index = static_cast<size_t>(value - values.values.data());
      std::swap(value->data, data);
      _undo.push_back([path, index, type = value->type, old = std::move(data)](tree_t& _back) mutable {
        stored_value_t& back = _back.at(path).values[index];
        back.type = type;
        back.data = std::move(old);
      });
      value->type = _type;
    } else {
      AddValue(values, stored_value_t{Text(_name), _type, std::move(data)});
      _undo.push_back([path](tree_t& _back) {
        stored_key_t& back = _back.at(path);
        if (!back.by_name.empty()) back.by_name.erase(Fold(back.values.back().name));
        back.values.pop_back();
      });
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
  return store.Change([&](tree_t& _tree, undo_t& _undo) {
    // The keys are taken out whole, so taking the change back puts the same nodes back.
    auto taken = std::make_shared<std::vector<tree_t::node_type>>();
    taken->push_back(_tree.extract(folded));
    const std::string below = folded + '\\';
    for (auto next = _tree.lower_bound(below); next != _tree.end() && next->first.compare(0, below.size(), below) == 0;)
      taken->push_back(_tree.extract(next++));
    _undo.push_back([taken](tree_t& _back) {
      for (tree_t::node_type& node : *taken) _back.insert(std::move(node));
    });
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

std::string StoreFile() { return RegistryStoreFile(); }

}  // namespace win32_registry_seam

bool RegistryStoreParsed() {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.Parsed();
}

void RegistryStoreRefuse() {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.Refuse();
}

std::string RegistryStoreFile() {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.File();
}

std::string RegistrySaveFailure() {
  store_c& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.Failure();
}
