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

class ID3DXConstantTable : public d3d9_com::IUnknown {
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

// Effects.
using D3DXMATRIX = D3DMATRIX;
struct D3DXVECTOR4 {
  float x, y, z, w;
};

enum D3DXPARAMETER_CLASS : DWORD {
  D3DXPC_SCALAR,
  D3DXPC_VECTOR,
  D3DXPC_MATRIX_ROWS,
  D3DXPC_MATRIX_COLUMNS,
  D3DXPC_OBJECT,
  D3DXPC_STRUCT
};
enum D3DXPARAMETER_TYPE : DWORD {
  D3DXPT_VOID,
  D3DXPT_BOOL,
  D3DXPT_INT,
  D3DXPT_FLOAT,
  D3DXPT_STRING,
  D3DXPT_TEXTURE,
  D3DXPT_TEXTURE1D,
  D3DXPT_TEXTURE2D,
  D3DXPT_TEXTURE3D,
  D3DXPT_TEXTURECUBE,
  D3DXPT_SAMPLER,
  D3DXPT_SAMPLER1D,
  D3DXPT_SAMPLER2D,
  D3DXPT_SAMPLER3D,
  D3DXPT_SAMPLERCUBE
};

struct D3DXEFFECT_DESC {
  const char* Creator;
  UINT Parameters, Techniques, Functions;
};
struct D3DXTECHNIQUE_DESC {
  const char* Name;
  UINT Passes, Annotations;
};
struct D3DXPASS_DESC {
  const char* Name;
  UINT Annotations;
  const DWORD* pVertexShaderFunction;
  const DWORD* pPixelShaderFunction;
};
struct D3DXPARAMETER_DESC {
  const char* Name;
  const char* Semantic;
  D3DXPARAMETER_CLASS Class;
  D3DXPARAMETER_TYPE Type;
  UINT Rows, Columns, Elements, Annotations, StructMembers;
  DWORD Flags;
  UINT Bytes;
};

constexpr DWORD D3DXFX_DONOTSAVESTATE = 1, D3DXFX_DONOTSAVESHADERSTATE = 2;
constexpr HRESULT D3DXERR_INVALIDDATA = HRESULT(0x88760B59);

class ID3DXBuffer : public d3d9_com::IUnknown {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;

 protected:
  using IUnknown::IUnknown;
};

// Handles are the names of parameters, techniques, passes and annotations as the effect holds them; a parameter's
// own name (any copy of it) serves as its handle too.
class ID3DXEffect : public d3d9_com::IUnknown {
 public:
  virtual HRESULT GetDesc(D3DXEFFECT_DESC* _desc) = 0;
  virtual HRESULT GetParameterDesc(D3DXHANDLE _parameter, D3DXPARAMETER_DESC* _desc) = 0;
  virtual HRESULT GetTechniqueDesc(D3DXHANDLE _technique, D3DXTECHNIQUE_DESC* _desc) = 0;
  virtual HRESULT GetPassDesc(D3DXHANDLE _pass, D3DXPASS_DESC* _desc) = 0;
  // _parent null: the effect's parameters; else the elements of an array.
  virtual D3DXHANDLE GetParameter(D3DXHANDLE _parent, UINT _index) = 0;
  virtual D3DXHANDLE GetParameterByName(D3DXHANDLE _parent, const char* _name) = 0;
  virtual D3DXHANDLE GetTechnique(UINT _index) = 0;
  virtual D3DXHANDLE GetPass(D3DXHANDLE _technique, UINT _index) = 0;
  // Of a parameter, technique or pass.
  virtual D3DXHANDLE GetAnnotation(D3DXHANDLE _object, UINT _index) = 0;

  virtual HRESULT SetBool(D3DXHANDLE _parameter, BOOL _value) = 0;
  virtual HRESULT SetInt(D3DXHANDLE _parameter, INT _value) = 0;
  virtual HRESULT GetInt(D3DXHANDLE _parameter, INT* _value) = 0;
  virtual HRESULT SetFloat(D3DXHANDLE _parameter, float _value) = 0;
  virtual HRESULT GetFloat(D3DXHANDLE _parameter, float* _value) = 0;
  virtual HRESULT SetVector(D3DXHANDLE _parameter, const D3DXVECTOR4* _vector) = 0;
  virtual HRESULT GetVector(D3DXHANDLE _parameter, D3DXVECTOR4* _vector) = 0;
  virtual HRESULT SetMatrix(D3DXHANDLE _parameter, const D3DXMATRIX* _matrix) = 0;
  virtual HRESULT GetMatrix(D3DXHANDLE _parameter, D3DXMATRIX* _matrix) = 0;
  virtual HRESULT SetMatrixArray(D3DXHANDLE _parameter, const D3DXMATRIX* _matrices, UINT _count) = 0;
  virtual HRESULT GetMatrixArray(D3DXHANDLE _parameter, D3DXMATRIX* _matrices, UINT _count) = 0;
  virtual HRESULT GetString(D3DXHANDLE _parameter, const char** _string) = 0;
  // Keeps its own reference to the texture.
  virtual HRESULT SetTexture(D3DXHANDLE _parameter, IDirect3DBaseTexture9* _texture) = 0;
  virtual HRESULT GetTexture(D3DXHANDLE _parameter, IDirect3DBaseTexture9** _texture) = 0;

  // The next technique after _after (null: from the first) whose programs compiled and fit the device; when none
  // does, *_next is null and the result a failure.
  virtual HRESULT FindNextValidTechnique(D3DXHANDLE _after, D3DXHANDLE* _next) = 0;
  virtual HRESULT ValidateTechnique(D3DXHANDLE _technique) = 0;
  virtual HRESULT SetTechnique(D3DXHANDLE _technique) = 0;
  virtual D3DXHANDLE GetCurrentTechnique() = 0;
  virtual HRESULT Begin(UINT* _passes, DWORD _flags) = 0;
  // Sets the states, programs, constants and textures of one pass of the technique.
  virtual HRESULT Pass(UINT _pass) = 0;
  // Restores the render states the passes changed, unless Begin was told not to save them.
  virtual HRESULT End() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;

 protected:
  using IUnknown::IUnknown;
};

// _defines, _include and _pool must be null. A syntax error fails with its message in *_errors.
HRESULT D3DXCreateEffect(IDirect3DDevice9* _device, const void* _source, UINT _length, const void* _defines,
                         void* _include, DWORD _flags, void* _pool, ID3DXEffect** _effect, ID3DXBuffer** _errors);
// Compiles one function of HLSL text into a program container (for tx_1_0: a texture function).
HRESULT D3DXCompileShader(const char* _source, UINT _length, const void* _defines, void* _include,
                          const char* _function, const char* _profile, DWORD _flags, ID3DXBuffer** _shader,
                          ID3DXBuffer** _errors, ID3DXConstantTable** _table);
// Runs a compiled texture function for every texel of every level (faces and slices included); _constants must be
// null. The function reads the texel's centre (cube maps: its direction) and size, and returns the colour.
HRESULT D3DXFillTextureTX(IDirect3DTexture9* _texture, const DWORD* _function, const D3DXVECTOR4* _constants,
                          UINT _count);
HRESULT D3DXFillCubeTextureTX(IDirect3DCubeTexture9* _texture, const DWORD* _function, const D3DXVECTOR4* _constants,
                              UINT _count);
HRESULT D3DXFillVolumeTextureTX(IDirect3DVolumeTexture9* _texture, const DWORD* _function,
                                const D3DXVECTOR4* _constants, UINT _count);

namespace d3dx9 {

// The version token of texture functions ("TX" 1.0).
constexpr DWORD k_texture_function_version = 0x54580100;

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
