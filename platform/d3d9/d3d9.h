// Direct3D 9 as the renderer calls it, over OpenGL 3.3 core. Only the members the renderer uses are declared; the
// values are Direct3D's, so stored settings and the renderer's tables keep their meaning. Objects are reference
// counted: every Create* and Get* returns an object the caller releases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "win32/windows_types.h"

using INT = int32_t;
using FLOAT = float;
using D3DCOLOR = uint32_t;

// ORs a code into the low half of 0x88760000. The top bit stays set, so a result made here reads
// as a failure in a signed HRESULT: 2156 is 0x86C and gives 0x8876086C. A code must fit in 16
// bits, or it would change the upper half.
constexpr HRESULT MakeD3dResult(uint32_t _code) { return static_cast<HRESULT>(0x88760000u | _code); }
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT D3DERR_WASSTILLDRAWING = MakeD3dResult(540);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeD3dResult(380);
constexpr HRESULT D3DERR_NOTFOUND = MakeD3dResult(2150);
// In Direct3D's contract a lost device cannot be reset yet, so the caller waits and asks
// TestCooperativeLevel again; D3DERR_DEVICENOTRESET means that Reset may now be called.
constexpr HRESULT D3DERR_DEVICELOST = MakeD3dResult(2152);
constexpr HRESULT D3DERR_DEVICENOTRESET = MakeD3dResult(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = MakeD3dResult(2154);
constexpr HRESULT D3DERR_INVALIDCALL = MakeD3dResult(2156);

constexpr UINT D3D_SDK_VERSION = 31;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// Packs the first character into the lowest byte, so the code reads in order in little-endian
// memory: 'D', 'X', 'T', '1' gives 0x31545844. The uint8_t casts keep a negative char from
// spreading sign bits over the other three bytes.
constexpr DWORD MakeFourCc(char _a, char _b, char _c, char _d) {
  return DWORD(uint8_t(_a)) | DWORD(uint8_t(_b)) << 8 | DWORD(uint8_t(_c)) << 16 | DWORD(uint8_t(_d)) << 24;
}

// The fixed DWORD base holds the large four-character codes beside the small numbers. Component
// names run from the highest bits to the lowest, so a D3DFMT_A8R8G8B8 texel lies in little-endian
// memory as blue, green, red, alpha.
enum D3DFORMAT : DWORD {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_A8 = 28,
  D3DFMT_X4R4G4B4 = 30,
  // Texels are palette indices; their colours come from SetPaletteEntries and
  // SetCurrentTexturePalette, not from the texture itself.
  D3DFMT_P8 = 41,
  D3DFMT_L8 = 50,
  D3DFMT_A8L8 = 51,
  D3DFMT_V8U8 = 60,
  D3DFMT_Q8W8V8U8 = 63,
  D3DFMT_D32 = 71,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D24X4S4 = 79,
  D3DFMT_D16 = 80,
  // The index size matters because index buffers are sized in bytes: 100 indices need a length of
  // 200 in this format and 400 in D3DFMT_INDEX32.
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
  // The DXT formats store blocks of 4x4 texels, 8 bytes a block for DXT1 and 16 for DXT3 and DXT5.
  // Size and pitch sums must therefore count blocks, not texels: a 16x16 DXT1 level has 4 * 4
  // blocks, or 128 bytes.
  D3DFMT_DXT1 = MakeFourCc('D', 'X', 'T', '1'),
  D3DFMT_DXT3 = MakeFourCc('D', 'X', 'T', '3'),
  D3DFMT_DXT5 = MakeFourCc('D', 'X', 'T', '5'),
};

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };
enum D3DRESOURCETYPE : DWORD {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_VOLUME = 2,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_CUBETEXTURE = 5,
  D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7,
};
// By Direct3D's rules, resources in the default pool must be released before Reset and made again
// afterwards, while managed and system memory ones outlive it.
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
// Draw calls count primitives, not vertices, and the type decides how many vertices a count stands
// for: n triangles take 3n vertices as a list but n + 2 as a strip or fan, so 12 triangles need 36
// or 14.
enum D3DPRIMITIVETYPE : DWORD {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};
// Only the first face has a name. The others are reached by casting 1 to 5, which the fixed
// underlying type makes well defined.
enum D3DCUBEMAP_FACES : DWORD { D3DCUBEMAP_FACE_POSITIVE_X = 0 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x10;
constexpr DWORD D3DUSAGE_POINTS = 0x40;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;

constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

constexpr DWORD D3DLOCK_READONLY = 0x10;
// In Direct3D, discard gives up the buffer's old contents, while no-overwrite promises to leave
// alone the data that earlier draws may still read. A streaming writer appends with the second and
// starts over with the first when the buffer is full.
constexpr DWORD D3DLOCK_DISCARD = 0x2000;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;

constexpr DWORD D3DCLEAR_TARGET = 1;
constexpr DWORD D3DCLEAR_ZBUFFER = 2;
constexpr DWORD D3DCLEAR_STENCIL = 4;

constexpr DWORD D3DPRESENT_INTERVAL_ONE = 0x1;
constexpr DWORD D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
// Has the same value as D3DPRESENT_INTERVAL_ONE but belongs elsewhere: this one goes into the
// flags of the swap chain's Present, the interval into D3DPRESENT_PARAMETERS.
constexpr DWORD D3DPRESENT_DONOTWAIT = 0x1;
constexpr DWORD D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DSGR_NO_CALIBRATION = 0;

// Flexible vertex formats.
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_XYZRHW = 0x004;
// Position kinds are numbers, not independent flags: 0x006 also contains the bits of D3DFVF_XYZ
// and D3DFVF_XYZRHW. Mask with D3DFVF_POSITION_MASK and compare the whole value. The number of
// blend floats is (value - 4) / 2, so 0x00C gives 4.
constexpr DWORD D3DFVF_XYZB1 = 0x006, D3DFVF_XYZB2 = 0x008, D3DFVF_XYZB3 = 0x00A, D3DFVF_XYZB4 = 0x00C,
                D3DFVF_XYZB5 = 0x00E;
// Marks the last blend float as four packed bytes of matrix indices. D3DFVF_XYZB4 with this flag
// thus carries three weights and one set of indices in the same 16 bytes.
constexpr DWORD D3DFVF_LASTBETA_UBYTE4 = 0x1000;
constexpr DWORD D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
// Leaves out the two last-beta flags, so they must be tested separately from the position kind.
constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
// The number of texture coordinate sets is (fvf & D3DFVF_TEXCOUNT_MASK) >> 8; D3DFVF_TEX1 gives 1.
constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD D3DFVF_TEX1 = 0x100;
// Set _set holds three floats.
constexpr DWORD D3DFVF_TEXCOORDSIZE3(DWORD _set) { return 1u << (16 + _set * 2); }

// Render states (the values Direct3D gives them).
enum D3DRENDERSTATETYPE : DWORD {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  D3DRS_FOGTABLEMODE = 35,
  // The fog distances and density are floats, but SetRenderState takes a DWORD, so Direct3D
  // expects their bit pattern: 0.5f is passed as 0x3F000000. A numeric conversion would turn it
  // into 0.
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_RANGEFOGENABLE = 48,
  D3DRS_STENCILENABLE = 52,
  D3DRS_STENCILFAIL = 53,
  D3DRS_STENCILZFAIL = 54,
  D3DRS_STENCILPASS = 55,
  D3DRS_STENCILFUNC = 56,
  D3DRS_STENCILREF = 57,
  D3DRS_STENCILMASK = 58,
  D3DRS_STENCILWRITEMASK = 59,
  // The constant colour that a texture stage reads when one of its arguments is D3DTA_TFACTOR.
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_FOGVERTEXMODE = 140,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_SPECULARMATERIALSOURCE = 146,
  D3DRS_AMBIENTMATERIALSOURCE = 147,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  // Takes a D3DVBF_ value. With D3DRS_INDEXEDVERTEXBLENDENABLE on, each vertex picks its matrices
  // from the D3DTS_WORLDMATRIX slots by its own indices; otherwise the first slots are used in
  // order.
  D3DRS_VERTEXBLEND = 151,
  D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_BLENDOP = 171,
  // When on, the D3DRS_CCW_ states below rule counter-clockwise triangles and the plain stencil
  // states rule clockwise ones. Culling has to be off for both sides to reach the stencil in one
  // pass.
  D3DRS_TWOSIDEDSTENCILMODE = 185,
  D3DRS_CCW_STENCILFAIL = 186,
  D3DRS_CCW_STENCILZFAIL = 187,
  D3DRS_CCW_STENCILPASS = 188,
  D3DRS_CCW_STENCILFUNC = 189,
};
// Size for a table indexed directly by state number. The numbers have gaps and the highest one
// named above is 189, so many slots stay unused.
constexpr DWORD k_d3d_render_state_count = 256;

enum D3DSAMPLERSTATETYPE : DWORD {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
};
// Sampler states start at 1, so a table of this size indexed by state leaves slot 0 unused and
// accepts numbers up to 13.
constexpr DWORD k_d3d_sampler_state_count = 14;

enum D3DTEXTURESTAGESTATETYPE : DWORD {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  // The four matrix entries, like the luminance scale and offset further down, are floats passed
  // as their bit pattern in a DWORD.
  D3DTSS_BUMPENVMAT00 = 7,
  D3DTSS_BUMPENVMAT01 = 8,
  D3DTSS_BUMPENVMAT10 = 9,
  D3DTSS_BUMPENVMAT11 = 10,
  // The low half selects a coordinate set and the high half may hold a D3DTSS_TCI_ value that
  // generates coordinates instead. D3DTSS_TCI_CAMERASPACEPOSITION | 1 is 0x20001.
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_BUMPENVLSCALE = 22,
  D3DTSS_BUMPENVLOFFSET = 23,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
  D3DTSS_COLORARG0 = 26,
  D3DTSS_ALPHAARG0 = 27,
};
constexpr DWORD k_d3d_stage_state_count = 33;
constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
// Equals the other two D3DTSS_TCI_ values combined, so the upper half must be compared as a whole;
// testing single bits would take a reflection vector for a normal or a position.
constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;

enum D3DTEXTUREOP : DWORD {
  // Ends the cascade when used as a colour operation: this stage and the ones after it have no
  // effect.
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  D3DTOP_BUMPENVMAP = 22,
  D3DTOP_BUMPENVMAPLUMINANCE = 23,
  // This operation and D3DTOP_LERP read a third argument, D3DTSS_COLORARG0 or D3DTSS_ALPHAARG0.
  // Here it is the term added to the product; in the blend it is the weight of argument 1, so 0.25
  // gives a quarter of argument 1 and three quarters of argument 2.
  D3DTOP_MULTIPLYADD = 25,
  D3DTOP_LERP = 26,
};
constexpr DWORD D3DTA_DIFFUSE = 0;
constexpr DWORD D3DTA_CURRENT = 1;
constexpr DWORD D3DTA_TEXTURE = 2;
constexpr DWORD D3DTA_TFACTOR = 3;
constexpr DWORD D3DTA_SPECULAR = 4;
constexpr DWORD D3DTA_SELECTMASK = 0xF;
// A modifier on top of a source: 0x12 is one minus the texture colour. Mask with D3DTA_SELECTMASK
// before comparing the source, or the modified argument matches none.
constexpr DWORD D3DTA_COMPLEMENT = 0x10;

enum D3DTRANSFORMSTATETYPE : DWORD { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_TEXTURE0 = 16, D3DTS_WORLD = 256 };
// Index 0 gives D3DTS_WORLD itself and index 3 gives 259. Such values have no enumerator, but the
// DWORD base lets the enum hold them.
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLDMATRIX(UINT _index) {
  return static_cast<D3DTRANSFORMSTATETYPE>(_index + 256);
}

// Values of the states above.
constexpr DWORD D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;
constexpr DWORD D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3;
constexpr DWORD D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2;
// The value minus 1 is a bit set of less (1), equal (2) and greater (4): D3DCMP_LESSEQUAL is 4,
// and 3 is less plus equal; D3DCMP_NOTEQUAL is 6, and 5 is less plus greater.
constexpr DWORD D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4, D3DCMP_GREATER = 5,
                D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8;
constexpr DWORD D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4,
                D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7, D3DBLEND_INVDESTALPHA = 8,
                D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10, D3DBLEND_SRCALPHASAT = 11;
constexpr DWORD D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3, D3DBLENDOP_MIN = 4,
                D3DBLENDOP_MAX = 5;
// The SAT forms stop at the ends of the range and the plain ones wrap: an 8-bit 255 stays 255 with
// D3DSTENCILOP_INCRSAT and becomes 0 with D3DSTENCILOP_INCR.
constexpr DWORD D3DSTENCILOP_KEEP = 1, D3DSTENCILOP_ZERO = 2, D3DSTENCILOP_REPLACE = 3, D3DSTENCILOP_INCRSAT = 4,
                D3DSTENCILOP_DECRSAT = 5, D3DSTENCILOP_INVERT = 6, D3DSTENCILOP_INCR = 7, D3DSTENCILOP_DECR = 8;
constexpr DWORD D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4;
constexpr DWORD D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2;
constexpr DWORD D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3;
// n weights blend n + 1 matrices, the last weight being one minus the sum of the others: a single
// weight of 0.3 leaves 0.7 for the second matrix. D3DVBF_0WEIGHTS is not the same as disabled,
// since it uses one matrix at full weight, which an index can choose.
constexpr DWORD D3DVBF_DISABLE = 0, D3DVBF_1WEIGHTS = 1, D3DVBF_2WEIGHTS = 2, D3DVBF_3WEIGHTS = 3,
                D3DVBF_0WEIGHTS = 256;
// The projected flag is added to a count and divides by the last counted coordinate:
// D3DTTFF_COUNT3 | D3DTTFF_PROJECTED is 259 and divides the first two by the third.
constexpr DWORD D3DTTFF_DISABLE = 0, D3DTTFF_COUNT1 = 1, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3, D3DTTFF_COUNT4 = 4,
                D3DTTFF_PROJECTED = 256;
constexpr DWORD D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2;
constexpr DWORD D3DCOLORWRITEENABLE_RED = 1, D3DCOLORWRITEENABLE_GREEN = 2, D3DCOLORWRITEENABLE_BLUE = 4,
                D3DCOLORWRITEENABLE_ALPHA = 8;

// Capability bits the renderer reads.
constexpr DWORD D3DPMISCCAPS_MASKZ = 0x2, D3DPMISCCAPS_CULLNONE = 0x10, D3DPMISCCAPS_CULLCW = 0x20,
                D3DPMISCCAPS_CULLCCW = 0x40, D3DPMISCCAPS_COLORWRITEENABLE = 0x80, D3DPMISCCAPS_BLENDOP = 0x800;
constexpr DWORD D3DPRASTERCAPS_FOGVERTEX = 0x80, D3DPRASTERCAPS_FOGTABLE = 0x100, D3DPRASTERCAPS_WFOG = 0x100000,
                D3DPRASTERCAPS_ZFOG = 0x200000;
// Each compare bit is 1 << (D3DCMP value - 1): D3DCMP_GREATEREQUAL is 7 and gives 0x40. The blend
// factor, address mode and stencil operation bits below follow the same pattern.
constexpr DWORD D3DPCMPCAPS_ALL = 0xFF, D3DPCMPCAPS_LESSEQUAL = 0x8, D3DPCMPCAPS_GREATEREQUAL = 0x40,
                D3DPCMPCAPS_ALWAYS = 0x80;
constexpr DWORD D3DPBLENDCAPS_ZERO = 0x1, D3DPBLENDCAPS_ONE = 0x2, D3DPBLENDCAPS_ALL = 0x7FF;
constexpr DWORD D3DPSHADECAPS_COLORGOURAUDRGB = 0x8, D3DPSHADECAPS_SPECULARGOURAUDRGB = 0x200,
                D3DPSHADECAPS_ALPHAGOURAUDBLEND = 0x4000, D3DPSHADECAPS_FOGGOURAUD = 0x80000;
// The power-of-two and square-only bits state limits, not abilities, so a set bit narrows what may
// be created. Together with D3DPTEXTURECAPS_POW2, the conditional bit allows other sizes under
// restrictions.
constexpr DWORD D3DPTEXTURECAPS_PERSPECTIVE = 0x1, D3DPTEXTURECAPS_POW2 = 0x2, D3DPTEXTURECAPS_ALPHA = 0x4,
                D3DPTEXTURECAPS_SQUAREONLY = 0x20, D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
                D3DPTEXTURECAPS_PROJECTED = 0x400, D3DPTEXTURECAPS_CUBEMAP = 0x800, D3DPTEXTURECAPS_VOLUMEMAP = 0x2000,
                D3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100, D3DPTFILTERCAPS_MINFLINEAR = 0x200,
                D3DPTFILTERCAPS_MIPFPOINT = 0x10000, D3DPTFILTERCAPS_MIPFLINEAR = 0x20000,
                D3DPTFILTERCAPS_MAGFPOINT = 0x1000000, D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr DWORD D3DPTADDRESSCAPS_WRAP = 0x1, D3DPTADDRESSCAPS_MIRROR = 0x2, D3DPTADDRESSCAPS_CLAMP = 0x4,
                D3DPTADDRESSCAPS_BORDER = 0x8;
constexpr DWORD D3DLINECAPS_TEXTURE = 0x1, D3DLINECAPS_ZTEST = 0x2, D3DLINECAPS_BLEND = 0x4, D3DLINECAPS_ALPHACMP = 0x8;
// The two-sided bit lies outside the one-bit-per-operation pattern: it reports support for
// D3DRS_TWOSIDEDSTENCILMODE.
constexpr DWORD D3DSTENCILCAPS_KEEP = 0x1, D3DSTENCILCAPS_ZERO = 0x2, D3DSTENCILCAPS_REPLACE = 0x4,
                D3DSTENCILCAPS_INCRSAT = 0x8, D3DSTENCILCAPS_DECRSAT = 0x10, D3DSTENCILCAPS_INVERT = 0x20,
                D3DSTENCILCAPS_INCR = 0x40, D3DSTENCILCAPS_DECR = 0x80, D3DSTENCILCAPS_TWOSIDED = 0x100;
constexpr DWORD D3DFVFCAPS_TEXCOORDCOUNTMASK = 0xFFFF;
constexpr DWORD D3DTEXOPCAPS_BUMPENVMAP = 0x200000;
constexpr DWORD D3DVTXPCAPS_TEXGEN = 0x1, D3DVTXPCAPS_DIRECTIONALLIGHTS = 0x8, D3DVTXPCAPS_POSITIONALLIGHTS = 0x10;
constexpr DWORD D3DDTCAPS_UBYTE4 = 0x1;
// Major and minor sit in separate bytes, so versions of one shader kind compare as plain numbers:
// 2.0 is 0xFFFE0200, above 1.1 at 0xFFFE0101. Pixel versions have another upper half and exceed
// every vertex version, so the two kinds must not be compared with each other.
constexpr DWORD D3DVS_VERSION(DWORD _major, DWORD _minor) { return 0xFFFE0000u | _major << 8 | _minor; }
constexpr DWORD D3DPS_VERSION(DWORD _major, DWORD _minor) { return 0xFFFF0000u | _major << 8 | _minor; }

struct D3DVSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth;
  INT NumTemps;
  INT StaticFlowControlDepth;
};
struct D3DPSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth;
  INT NumTemps;
  INT StaticFlowControlDepth;
  INT NumInstructionSlots;
};

// The Direct3D 9.0 capability record.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps, Caps2, Caps3, PresentationIntervals;
  DWORD CursorCaps;
  DWORD DevCaps;
  DWORD PrimitiveMiscCaps, RasterCaps, ZCmpCaps, SrcBlendCaps, DestBlendCaps, AlphaCmpCaps, ShadeCaps, TextureCaps,
      TextureFilterCaps, CubeTextureFilterCaps, VolumeTextureFilterCaps, TextureAddressCaps, VolumeTextureAddressCaps;
  DWORD LineCaps;
  DWORD MaxTextureWidth, MaxTextureHeight, MaxVolumeExtent, MaxTextureRepeat, MaxTextureAspectRatio, MaxAnisotropy;
  float MaxVertexW;
  float GuardBandLeft, GuardBandTop, GuardBandRight, GuardBandBottom;
  float ExtentsAdjust;
  DWORD StencilCaps;
  DWORD FVFCaps, TextureOpCaps, MaxTextureBlendStages, MaxSimultaneousTextures;
  DWORD VertexProcessingCaps, MaxActiveLights, MaxUserClipPlanes, MaxVertexBlendMatrices, MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  DWORD MaxPrimitiveCount, MaxVertexIndex, MaxStreams, MaxStreamStride;
  DWORD VertexShaderVersion, MaxVertexShaderConst;
  DWORD PixelShaderVersion;
  float PixelShader1xMaxValue;
  DWORD DevCaps2;
  float MaxNpatchTessellationLevel;
  DWORD Reserved5;
  UINT MasterAdapterOrdinal, AdapterOrdinalInGroup, NumberOfAdaptersInGroup;
  DWORD DeclTypes, NumSimultaneousRTs, StretchRectFilterCaps;
  D3DVSHADERCAPS2_0 VS20Caps;
  D3DPSHADERCAPS2_0 PS20Caps;
  DWORD VertexTextureFilterCaps, MaxVShaderInstructionsExecuted, MaxPShaderInstructionsExecuted,
      MaxVertexShader30InstructionSlots, MaxPixelShader30InstructionSlots;
};
// The record is 76 fields of 4 bytes, nested records included. The check catches an added or
// missing field but not two that changed places.
static_assert(sizeof(D3DCAPS9) == 304, "the 9.0 capability layout");

struct D3DDISPLAYMODE {
  UINT Width, Height, RefreshRate;
  D3DFORMAT Format;
};

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  struct {
    DWORD LowPart;
    LONG HighPart;
  } DriverVersion;
  DWORD VendorId, DeviceId, SubSysId, Revision;
};

// CreateDevice and Reset take this by non-const pointer because Direct3D writes back the values it
// chose, such as the window's client size for a back buffer size given as zero in windowed mode.
struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth, BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

struct D3DVIEWPORT9 {
  DWORD X, Y, Width, Height;
  float MinZ, MaxZ;
};

struct D3DCOLORVALUE {
  float r, g, b, a;
};
// Direct3D multiplies row vectors from the left, so the first index is the row and a translation
// lies in m[3][0] to m[3][2].
struct D3DMATRIX {
  float m[4][4];
};

enum D3DLIGHTTYPE : DWORD { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };
struct D3DLIGHT9 {
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  // Light falls off with distance d as 1 / (Attenuation0 + Attenuation1 * d + Attenuation2 * d *
  // d): with 0, 1, 0 and d = 4 a quarter is left. All three at zero would divide by zero. Theta
  // and Phi are the full inner and outer cone angles of a spotlight, in radians.
  float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
struct D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power;
};

// Entries use the full 16-bit range, so an unchanged ramp holds i * 257, which reaches 65535 at
// 255.
struct D3DGAMMARAMP {
  WORD red[256], green[256], blue[256];
};

struct D3DLOCKED_RECT {
  // Bytes from one row to the next, which may exceed the width times the texel size. Step rows by
  // this value; for DXT formats one step covers a row of blocks, four texel rows.
  INT Pitch;
  void* pBits;
};
// A texel of an uncompressed volume lies at z * SlicePitch + y * RowPitch + x * texel size from
// pBits.
struct D3DLOCKED_BOX {
  INT RowPitch;
  INT SlicePitch;
  void* pBits;
};
// Right, Bottom and Back are exclusive, so the width is Right - Left. The order matters for brace
// initialisation: the depth pair comes last.
struct D3DBOX {
  UINT Left, Top, Right, Bottom, Front, Back;
};
// Red comes first in memory, unlike a D3DCOLOR, whose lowest byte is blue, so entries cannot be
// copied as colours without swapping. Direct3D reads peFlags as alpha.
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width, Height;
};
struct D3DVOLUME_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Width, Height, Depth;
};

// Based on BYTE to match the Type field of a vertex element. D3DDECLTYPE_D3DCOLOR reaches the
// shader as four values from 0 to 1, while D3DDECLTYPE_UBYTE4 keeps 0 to 255, as matrix indices
// need.
enum D3DDECLTYPE : BYTE {
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5,
  D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLMETHOD : BYTE { D3DDECLMETHOD_DEFAULT = 0 };
enum D3DDECLUSAGE : BYTE {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_COLOR = 10,
};
// Offset counts bytes from the start of the vertex within its stream: after a three-float position
// at 0 the next element starts at 12. Usage and UsageIndex together name the shader input, so two
// colours differ only in UsageIndex.
struct D3DVERTEXELEMENT9 {
  WORD Stream;
  WORD Offset;
  BYTE Type;
  BYTE Method;
  BYTE Usage;
  BYTE UsageIndex;
};
// CreateVertexDeclaration receives no element count, so an array must end with this entry,
// recognised by stream 0xFF.
constexpr D3DVERTEXELEMENT9 D3DDECL_END() { return {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }

class IDirect3DDevice9;

// Kinds of objects, for the live counts of the test seam.
enum d3d9_kind_e {
  d3d9_kind_direct3d,
  d3d9_kind_device,
  d3d9_kind_swap_chain,
  d3d9_kind_surface,
  d3d9_kind_texture,
  d3d9_kind_cube_texture,
  d3d9_kind_volume_texture,
  d3d9_kind_vertex_buffer,
  d3d9_kind_index_buffer,
  d3d9_kind_declaration,
  d3d9_kind_vertex_shader,
  d3d9_kind_pixel_shader,
  d3d9_kind_constant_table,
  d3d9_kind_effect,
  d3d9_kind_buffer,
  // Must stay last: it equals the number of kinds before it, 15, and can size an array indexed by
  // kind.
  d3d9_kind_count,
};

// The counted base of the device's objects. It has a namespace of its own: the COM layer's IUnknown, which the
// sound and input layers' interfaces derive from, is another class of the same name in the same program.
namespace d3d9_com {

// The destructor is protected, so outside code cannot delete an object or place one on the stack
// and has to go through Release. It is virtual so that deletion through this base also runs the
// derived destructor.
class IUnknown {
 public:
  // A copy would duplicate the reference count without any holder behind it, so copying is ruled
  // out.
  IUnknown(const IUnknown&) = delete;
  IUnknown& operator=(const IUnknown&) = delete;
  uint32_t AddRef();
  uint32_t Release();
  uint32_t ReferenceCount() const { return references_; }
  d3d9_kind_e Kind() const { return kind_; }

 protected:
  explicit IUnknown(d3d9_kind_e _kind);
  virtual ~IUnknown();

 private:
  // Starts at one for the creator, who hands that reference to the caller; a matching Release is
  // owed without any AddRef.
  uint32_t references_ = 1;
  d3d9_kind_e kind_;
};

}  // namespace d3d9_com

class IDirect3DResource9 : public d3d9_com::IUnknown {
 public:
  // The device, with a reference for the caller.
  virtual HRESULT GetDevice(IDirect3DDevice9** _device) = 0;

 protected:
  using IUnknown::IUnknown;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* _desc) = 0;
  virtual HRESULT LockRect(D3DLOCKED_RECT* _locked, const RECT* _rect, DWORD _flags) = 0;
  virtual HRESULT UnlockRect() = 0;

 protected:
  using IDirect3DResource9::IDirect3DResource9;
};

// The common type of the three texture kinds, which lets SetTexture take any of them.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual DWORD GetLevelCount() = 0;

 protected:
  using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT _level, D3DSURFACE_DESC* _desc) = 0;
  // The surface carries a reference for the caller, to be released apart from the texture. Levels
  // run from 0 to GetLevelCount() - 1.
  virtual HRESULT GetSurfaceLevel(UINT _level, IDirect3DSurface9** _surface) = 0;
  virtual HRESULT LockRect(UINT _level, D3DLOCKED_RECT* _locked, const RECT* _rect, DWORD _flags) = 0;
  virtual HRESULT UnlockRect(UINT _level) = 0;

 protected:
  using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  // Takes no face because the six faces share one size and format at a given level.
  virtual HRESULT GetLevelDesc(UINT _level, D3DSURFACE_DESC* _desc) = 0;
  // Faces +X, -X, +Y, -Y, +Z, -Z.
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES _face, UINT _level, IDirect3DSurface9** _surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES _face, UINT _level, D3DLOCKED_RECT* _locked, const RECT* _rect,
                           DWORD _flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES _face, UINT _level) = 0;

 protected:
  using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT _level, D3DVOLUME_DESC* _desc) = 0;
  virtual HRESULT LockBox(UINT _level, D3DLOCKED_BOX* _locked, const D3DBOX* _box, DWORD _flags) = 0;
  virtual HRESULT UnlockBox(UINT _level) = 0;

 protected:
  using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // Offset and size are in bytes, not vertices, and Direct3D takes zero for both as the whole
  // buffer. Each Lock needs its Unlock before the buffer is drawn from.
  virtual HRESULT Lock(UINT _offset, UINT _size, void** _data, DWORD _flags) = 0;
  virtual HRESULT Unlock() = 0;

 protected:
  using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  virtual HRESULT Lock(UINT _offset, UINT _size, void** _data, DWORD _flags) = 0;
  virtual HRESULT Unlock() = 0;

 protected:
  using IDirect3DResource9::IDirect3DResource9;
};

class IDirect3DVertexDeclaration9 : public d3d9_com::IUnknown {
 public:
  // The elements with the end marker; with a null array only the count.
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* _elements, UINT* _count) = 0;

 protected:
  using IUnknown::IUnknown;
};

class IDirect3DVertexShader9 : public d3d9_com::IUnknown {
 public:
  // The program's bytes; with a null buffer only the size.
  virtual HRESULT GetFunction(void* _data, UINT* _size) = 0;

 protected:
  using IUnknown::IUnknown;
};

class IDirect3DPixelShader9 : public d3d9_com::IUnknown {
 public:
  virtual HRESULT GetFunction(void* _data, UINT* _size) = 0;

 protected:
  using IUnknown::IUnknown;
};

class IDirect3DSwapChain9 : public d3d9_com::IUnknown {
 public:
  // Unlike the device's Present, this one has flags, so D3DPRESENT_DONOTWAIT can be given only
  // here; Direct3D then answers D3DERR_WASSTILLDRAWING instead of waiting, and the caller tries
  // again.
  virtual HRESULT Present(const RECT* _source, const RECT* _dest, HWND _window, const void* _dirty, DWORD _flags) = 0;
  // Copies the last presented frame into an A8R8G8B8 memory surface of the back buffer's size.
  virtual HRESULT GetFrontBufferData(IDirect3DSurface9* _surface) = 0;
  virtual HRESULT GetBackBuffer(UINT _index, D3DBACKBUFFER_TYPE _type, IDirect3DSurface9** _surface) = 0;

 protected:
  using IUnknown::IUnknown;
};

class IDirect3DDevice9 : public d3d9_com::IUnknown {
 public:
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT EvictManagedResources() = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* _caps) = 0;
  virtual HRESULT GetSwapChain(UINT _index, IDirect3DSwapChain9** _chain) = 0;
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* _parameters) = 0;
  virtual HRESULT Present(const RECT* _source, const RECT* _dest, HWND _window, const void* _dirty) = 0;
  virtual HRESULT GetBackBuffer(UINT _chain, UINT _index, D3DBACKBUFFER_TYPE _type, IDirect3DSurface9** _surface) = 0;
  virtual void SetGammaRamp(UINT _chain, DWORD _flags, const D3DGAMMARAMP* _ramp) = 0;
  virtual void GetGammaRamp(UINT _chain, D3DGAMMARAMP* _ramp) = 0;

  // In Direct3D zero levels asks for the full chain down to 1x1: 256x64 gets 9 levels, from 256 to
  // 1 on the longer side.
  virtual HRESULT CreateTexture(UINT _width, UINT _height, UINT _levels, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool,
                                IDirect3DTexture9** _texture, HANDLE* _shared) = 0;
  virtual HRESULT CreateCubeTexture(UINT _edge, UINT _levels, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool,
                                    IDirect3DCubeTexture9** _texture, HANDLE* _shared) = 0;
  virtual HRESULT CreateVolumeTexture(UINT _width, UINT _height, UINT _depth, UINT _levels, DWORD _usage,
                                      D3DFORMAT _format, D3DPOOL _pool, IDirect3DVolumeTexture9** _texture,
                                      HANDLE* _shared) = 0;
  virtual HRESULT CreateVertexBuffer(UINT _length, DWORD _usage, DWORD _fvf, D3DPOOL _pool,
                                     IDirect3DVertexBuffer9** _buffer, HANDLE* _shared) = 0;
  virtual HRESULT CreateIndexBuffer(UINT _length, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool,
                                    IDirect3DIndexBuffer9** _buffer, HANDLE* _shared) = 0;
  virtual HRESULT CreateRenderTarget(UINT _width, UINT _height, D3DFORMAT _format, D3DMULTISAMPLE_TYPE _samples,
                                     DWORD _quality, BOOL _lockable, IDirect3DSurface9** _surface, HANDLE* _shared) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT _width, UINT _height, D3DFORMAT _format, D3DPOOL _pool,
                                              IDirect3DSurface9** _surface, HANDLE* _shared) = 0;
  virtual HRESULT StretchRect(IDirect3DSurface9* _source, const RECT* _source_rect, IDirect3DSurface9* _dest,
                              const RECT* _dest_rect, DWORD _filter) = 0;
  virtual HRESULT GetFrontBufferData(UINT _chain, IDirect3DSurface9* _surface) = 0;

  // Direct3D sets the viewport to the whole new target here, so a smaller viewport must be set
  // after this call, not before.
  virtual HRESULT SetRenderTarget(DWORD _index, IDirect3DSurface9* _surface) = 0;
  virtual HRESULT GetRenderTarget(DWORD _index, IDirect3DSurface9** _surface) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** _surface) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // With a count of 0 and null rectangles, Direct3D clears the whole viewport, not the whole
  // target. The flags decide which of colour, depth and stencil are used.
  virtual HRESULT Clear(DWORD _count, const void* _rects, DWORD _flags, D3DCOLOR _colour, float _z, DWORD _stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE _state, const D3DMATRIX* _matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE _state, D3DMATRIX* _matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* _viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* _viewport) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL9* _material) = 0;
  virtual HRESULT SetLight(DWORD _index, const D3DLIGHT9* _light) = 0;
  virtual HRESULT LightEnable(DWORD _index, BOOL _enable) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE _state, DWORD _value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE _state, DWORD* _value) = 0;
  virtual HRESULT SetTexture(DWORD _stage, IDirect3DBaseTexture9* _texture) = 0;
  virtual HRESULT SetTextureStageState(DWORD _stage, D3DTEXTURESTAGESTATETYPE _state, DWORD _value) = 0;
  virtual HRESULT SetSamplerState(DWORD _sampler, D3DSAMPLERSTATETYPE _state, DWORD _value) = 0;
  virtual HRESULT SetPaletteEntries(UINT _palette, const PALETTEENTRY* _entries) = 0;
  virtual HRESULT SetCurrentTexturePalette(UINT _palette) = 0;
  virtual HRESULT SetSoftwareVertexProcessing(BOOL _software) = 0;
  virtual BOOL GetSoftwareVertexProcessing() = 0;

  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE _type, UINT _start_vertex, UINT _count) = 0;
  // The base is added to every index: base 100 and index 5 fetch vertex 105. The minimum index and
  // vertex count describe the range the indices cover before that addition.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE _type, INT _base_vertex, UINT _min_index, UINT _vertices,
                                       UINT _start_index, UINT _count) = 0;
  // Reads the vertices from caller memory instead of stream 0. Direct3D leaves stream 0 unset
  // afterwards, so set the stream source again before the next buffered draw.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE _type, UINT _count, const void* _data, UINT _stride) = 0;
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE _type, UINT _min_index, UINT _vertices, UINT _count,
                                         const void* _indices, D3DFORMAT _index_format, const void* _data,
                                         UINT _stride) = 0;

  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* _elements,
                                          IDirect3DVertexDeclaration9** _declaration) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* _declaration) = 0;
  // Describes the vertex layout by flags instead of elements. This and SetVertexDeclaration
  // replace each other's setting, so the later call counts.
  virtual HRESULT SetFVF(DWORD _fvf) = 0;
  virtual HRESULT CreateVertexShader(const DWORD* _program, IDirect3DVertexShader9** _shader) = 0;
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* _shader) = 0;
  // Counts registers of four floats: register 10 with a count of 3 reads 12 floats and fills
  // registers 10 to 12.
  virtual HRESULT SetVertexShaderConstantF(UINT _register, const float* _data, UINT _count) = 0;
  virtual HRESULT CreatePixelShader(const DWORD* _program, IDirect3DPixelShader9** _shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* _shader) = 0;
  virtual HRESULT SetPixelShaderConstantF(UINT _register, const float* _data, UINT _count) = 0;
  virtual HRESULT SetStreamSource(UINT _stream, IDirect3DVertexBuffer9* _buffer, UINT _offset, UINT _stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* _buffer) = 0;

 protected:
  using IUnknown::IUnknown;
};

class IDirect3D9 : public d3d9_com::IUnknown {
 public:
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT _adapter, DWORD _flags, D3DADAPTER_IDENTIFIER9* _identifier) = 0;
  virtual UINT GetAdapterModeCount(UINT _adapter, D3DFORMAT _format) = 0;
  // Valid indices run from 0 to GetAdapterModeCount() - 1, with the count taken for the same
  // adapter and format.
  virtual HRESULT EnumAdapterModes(UINT _adapter, D3DFORMAT _format, UINT _index, D3DDISPLAYMODE* _mode) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT _adapter, D3DDISPLAYMODE* _mode) = 0;
  virtual HRESULT CheckDeviceType(UINT _adapter, D3DDEVTYPE _type, D3DFORMAT _display, D3DFORMAT _back_buffer,
                                  BOOL _windowed) = 0;
  virtual HRESULT CheckDeviceFormat(UINT _adapter, D3DDEVTYPE _type, D3DFORMAT _display, DWORD _usage,
                                    D3DRESOURCETYPE _resource, D3DFORMAT _format) = 0;
  // Reports how many quality levels exist, so a usable MultiSampleQuality is at most that number
  // minus one.
  virtual HRESULT CheckDeviceMultiSampleType(UINT _adapter, D3DDEVTYPE _type, D3DFORMAT _format, BOOL _windowed,
                                             D3DMULTISAMPLE_TYPE _samples, DWORD* _quality_levels) = 0;
  virtual HRESULT CheckDepthStencilMatch(UINT _adapter, D3DDEVTYPE _type, D3DFORMAT _display, D3DFORMAT _target,
                                         D3DFORMAT _depth) = 0;
  virtual HRESULT GetDeviceCaps(UINT _adapter, D3DDEVTYPE _type, D3DCAPS9* _caps) = 0;
  virtual HRESULT CreateDevice(UINT _adapter, D3DDEVTYPE _type, HWND _window, DWORD _behaviour,
                               D3DPRESENT_PARAMETERS* _parameters, IDirect3DDevice9** _device) = 0;

 protected:
  using IUnknown::IUnknown;
};

// Null when no device could be made (the reason goes to standard error and to d3d9_test::LastError).
IDirect3D9* Direct3DCreate9(UINT _sdk_version);
