// The D3DX9 calls the renderer makes on compiled programs, and the container those programs come in here: a version
// token, the byte size, the constant table (name, register, count), the sampler names in register order and a GLSL
// body that reads a float4 register file.
#pragma once

#include <string>
#include <vector>

#include "d3d9/d3d9.h"

using D3DXHANDLE = const char*;

enum D3DXREGISTER_SET : DWORD { D3DXRS_BOOL = 0, D3DXRS_INT4 = 1, D3DXRS_FLOAT4 = 2, D3DXRS_SAMPLER = 3 };

struct D3DXCONSTANT_DESC {
  const char* Name;
  D3DXREGISTER_SET RegisterSet;
  UINT RegisterIndex;
  UINT RegisterCount;
};

class ID3DXConstantTable : public IUnknown {
 public:
  // A handle of the constant of that name (exact comparison), null when there is none; _parent must be null.
  virtual D3DXHANDLE GetConstantByName(D3DXHANDLE _parent, const char* _name) = 0;
  // One description per handle; *_count in: room, out: written.
  virtual HRESULT GetConstantDesc(D3DXHANDLE _constant, D3DXCONSTANT_DESC* _desc, UINT* _count) = 0;

 protected:
  using IUnknown::IUnknown;
};

HRESULT D3DXGetShaderConstantTable(const DWORD* _program, ID3DXConstantTable** _table);
// The sampler names in register order (pointers into the program); _names may be null to count only.
HRESULT D3DXGetShaderSamplers(const DWORD* _program, const char** _names, UINT* _count);

namespace d3dx9 {

struct program_constant_t {
  std::string name;
  UINT register_index;
  UINT register_count;
};

// The container of a program with the given version token (0xFFFE.... vertex, 0xFFFF.... pixel).
std::vector<DWORD> BuildProgram(DWORD _version, const std::vector<program_constant_t>& _constants,
                                const std::vector<std::string>& _samplers, const std::string& _body);

// The parts of a container; false when it is malformed.
struct program_view_t {
  DWORD version = 0;
  std::vector<program_constant_t> constants;
  std::vector<const char*> samplers;  // inside the container
  std::string body;
};
bool ReadProgram(const DWORD* _program, program_view_t* _view);

}  // namespace d3dx9
