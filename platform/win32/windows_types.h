// The fixed-width Windows types our stand-in declarations use. Windows' DWORD and LONG are 32 bits wide, while
// Linux's long is 64, so every one is spelled with an exact width.
#pragma once

#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using LONGLONG = int64_t;
using HANDLE = void*;
using HWND = struct window_handle_t*;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// HRESULT codes are signed: failures have the top bit set.
constexpr HRESULT S_OK = 0;
constexpr bool SUCCEEDED(HRESULT _result) { return _result >= 0; }
constexpr bool FAILED(HRESULT _result) { return _result < 0; }
// A code written as its unsigned hexadecimal spelling.
constexpr HRESULT MakeHresult(uint32_t _bits) { return static_cast<HRESULT>(_bits); }
constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

using HINSTANCE = struct module_instance_t*;

struct POINT {
  LONG x, y;
};
struct RECT {
  LONG left, top, right, bottom;
};
// Direct3D's vector, which DirectSound's 3-D calls take too: one record for both.
struct D3DVECTOR {
  float x, y, z;
};
