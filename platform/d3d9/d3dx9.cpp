/*
 * Packs shader programs into one flat array of words and takes them apart again. BuildProgram
 * writes header, constants, sampler names and body in a fixed order, and ReadProgram walks the
 * same order through a bounds-checked cursor, so a change to one needs the same change in the
 * other. The D3DX entry points parse the container afresh on each call and then hand out either a
 * table owning its constants or pointers into the caller's program.
 */
#include "d3d9/d3dx9.h"

#include <cstring>

#include "d3d9/d3d9_local.h"

namespace d3dx9 {

namespace {

void PutWord(std::vector<uint8_t>& _out, DWORD _w) {
  for (int i = 0; i < 4; ++i) _out.push_back(uint8_t(_w >> (i * 8)));
}

// A length word, the bytes, a terminating 0, padding to four bytes.
void PutText(std::vector<uint8_t>& _out, const std::string& _text) {
  PutWord(_out, DWORD(_text.size()));
  _out.insert(_out.end(), _text.begin(), _text.end());
  // The loop body runs before the test, so a terminator is written even when the text ends on a
  // word boundary: 3 characters take 4 bytes, 4 characters take 8.
  do _out.push_back(0);
  while (_out.size() % 4);
}

struct reader_t {
  const uint8_t* data;
  size_t size;
  // Starts past the version and size words, which ReadProgram reads directly.
  size_t at = 8;
  bool Word(DWORD* _w) {
    if (size - at < 4) return false;
    std::memcpy(_w, data + at, 4);
    at += 4;
    return true;
  }
  bool Text(const char** _text, DWORD* _length) {
    // A length equal to the remaining bytes is refused too, since the terminator needs one more.
    if (!Word(_length) || *_length >= size - at) return false;
    *_text = reinterpret_cast<const char*>(data + at);
    if ((*_text)[*_length] != 0) return false;
    // Skips text, terminator and padding as PutText wrote them: length 3 advances 4, length 4
    // advances 8.
    at += (*_length + 4) & ~size_t(3);
    return at <= size;
  }
};

}  // namespace

std::vector<DWORD> BuildProgram(DWORD _version, const std::vector<program_constant_t>& _constants,
                                const std::vector<std::string>& _samplers, const std::string& _body) {
  std::vector<uint8_t> bytes;
  PutWord(bytes, _version);
  // Holds the place of the byte size, filled in once everything is written.
  PutWord(bytes, 0);
  PutWord(bytes, DWORD(_constants.size()));
  for (const program_constant_t& c : _constants) {
    PutWord(bytes, c.register_index);
    PutWord(bytes, c.register_count);
    PutText(bytes, c.name);
  }
  PutWord(bytes, DWORD(_samplers.size()));
  for (const std::string& s : _samplers) PutText(bytes, s);
  PutText(bytes, _body);
  const DWORD size = DWORD(bytes.size());
  std::memcpy(bytes.data() + 4, &size, 4);
  std::vector<DWORD> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

bool ReadProgram(const DWORD* _program, program_view_t* _view) {
  // The size word bounds every later read; 12 bytes cover the header and the constant count.
  if (!_program || _program[1] < 12 || _program[1] > (1u << 24) || _program[1] % 4) return false;
  reader_t r{reinterpret_cast<const uint8_t*>(_program), _program[1]};
  *_view = {};
  _view->version = _program[0];
  DWORD count = 0, length = 0;
  const char* text = nullptr;
  if (!r.Word(&count) || count > 4096) return false;
  for (DWORD i = 0; i < count; ++i) {
    program_constant_t c;
    if (!r.Word(&c.register_index) || !r.Word(&c.register_count) || !r.Text(&text, &length)) return false;
    c.name.assign(text, length);
    _view->constants.push_back(c);
  }
  if (!r.Word(&count) || count > 16) return false;
  for (DWORD i = 0; i < count; ++i) {
    if (!r.Text(&text, &length)) return false;
    // Points into _program, so the name outlives the view but not the program.
    _view->samplers.push_back(text);
  }
  if (!r.Text(&text, &length)) return false;
  _view->body.assign(text, length);
  return true;
}

}  // namespace d3dx9

namespace {

class constant_table_c final : public ID3DXConstantTable {
 public:
  explicit constant_table_c(std::vector<d3dx9::program_constant_t> _constants)
      : ID3DXConstantTable(d3d9_kind_constant_table), constants_(std::move(_constants)) {}

  // The handle is the address of the stored name, valid while the table lives because constants_
  // never changes after construction.
  D3DXHANDLE GetConstantByName(D3DXHANDLE _parent, const char* _name) override {
    if (_parent || !_name) return nullptr;
    for (const auto& c : constants_)
      if (c.name == _name) return c.name.c_str();
    return nullptr;
  }

  HRESULT GetConstantDesc(D3DXHANDLE _constant, D3DXCONSTANT_DESC* _desc, UINT* _count) override {
    if (!_constant || !_desc || !_count || *_count == 0) return D3DERR_INVALIDCALL;
    for (const auto& c : constants_) {
      // Compares addresses, not text: an equal name held elsewhere is no handle here.
      if (c.name.c_str() != _constant) continue;
      *_desc = {c.name.c_str(), D3DXRS_FLOAT4, c.register_index, c.register_count};
      *_count = 1;
      return S_OK;
    }
    return D3DERR_INVALIDCALL;
  }

 private:
  std::vector<d3dx9::program_constant_t> constants_;
};

}  // namespace

HRESULT D3DXGetShaderConstantTable(const DWORD* _program, ID3DXConstantTable** _table) {
  if (!_table) return D3DERR_INVALIDCALL;
  *_table = nullptr;
  d3dx9::program_view_t view;
  if (!d3dx9::ReadProgram(_program, &view)) return D3DERR_INVALIDCALL;
  if (d3d9_detail::InjectedFailure(d3d9_test::failure_constant_table, "D3DXGetShaderConstantTable failed"))
    return E_FAIL;
  *_table = new constant_table_c(std::move(view.constants));
  return S_OK;
}

HRESULT D3DXGetShaderSamplers(const DWORD* _program, const char** _names, UINT* _count) {
  d3dx9::program_view_t view;
  if (!d3dx9::ReadProgram(_program, &view)) return D3DERR_INVALIDCALL;
  if (d3d9_detail::InjectedFailure(d3d9_test::failure_samplers, "D3DXGetShaderSamplers failed")) return E_FAIL;
  // Nothing limits the writes to _names, so it needs room for every sampler; a first call with
  // null gives the count.
  if (_names)
    for (size_t i = 0; i < view.samplers.size(); ++i) _names[i] = view.samplers[i];
  if (_count) *_count = UINT(view.samplers.size());
  return S_OK;
}
