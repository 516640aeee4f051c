// The test seam of the Direct3D 9 layer: capability profiles, injected failures and loss, call counts, the device's
// current states, the last draw, read-back of the buffers and live objects. Settings apply to devices made after
// they are changed; Restore goes back to the full profile with nothing injected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"

namespace d3d9_test {

enum caps_preset_e {
  caps_full,
  caps_ps_1_3,
  caps_ps_1_1,  // pixel shaders 1.1 without 1.4
  caps_vs_1_1,
  caps_mixed,     // lowers hardware vertex processing to mixed
  caps_software,  // no hardware vertex processing at all
  caps_no_two_sided_stencil,
  caps_pow2_only,
  caps_no_immediate,
  caps_no_interval_one,
  caps_no_l8,
  caps_no_l8_p8,
  caps_desktop_x1r5g5b5,
  caps_desktop_r5g6b5,
  caps_multisample_0_levels,
  caps_multisample_5_levels,
  caps_no_blendop,
  caps_no_bumpenvmap,
  caps_two_stages,
};

// Back to the full profile with nothing injected; also called by SetPreset before it applies the profile.
void Restore();
void SetPreset(caps_preset_e _preset);
// The capabilities the next devices report; editable.
D3DCAPS9& Caps();
// Quality levels answered for D3DMULTISAMPLE_NONMASKABLE (0 refuses it).
void SetNonMaskableLevels(DWORD _levels);
// Texture formats CheckDeviceFormat and CreateTexture refuse.
void RefuseFormat(D3DFORMAT _format);
// The desktop format of the virtual display.
void SetDesktopFormat(D3DFORMAT _format);

enum failure_e {
  failure_none,
  failure_gl_context,  // no OpenGL 3.3 core context
  failure_direct3d,    // Direct3DCreate9
  failure_device,      // CreateDevice
  failure_texture,     // CreateTexture, CreateCubeTexture and CreateVolumeTexture
  failure_vertex_buffer,
  failure_index_buffer,
  failure_declaration,
  failure_vertex_shader,
  failure_pixel_shader,
  failure_constant_table,  // D3DXGetShaderConstantTable
  failure_samplers,        // D3DXGetShaderSamplers
  failure_caps,            // GetDeviceCaps
};
// The next _count creations of that kind fail (after _skip successful ones).
void FailCreation(failure_e _kind, int _count = 1, int _skip = 0);
// Why the last creation failed.
const std::string& LastError();

// Loss: Present and TestCooperativeLevel answer D3DERR_DEVICELOST until AllowReset; then TestCooperativeLevel
// answers D3DERR_DEVICENOTRESET until a Reset succeeds.
void LoseDevice(IDirect3DDevice9* _device);
void AllowReset(IDirect3DDevice9* _device);
// The next _count presents with D3DPRESENT_DONOTWAIT answer D3DERR_WASSTILLDRAWING.
void InjectStillDrawing(IDirect3DDevice9* _device, int _count);

enum call_e {
  call_set_render_state,
  call_set_sampler_state,
  call_set_texture_stage_state,
  call_set_texture,
  call_set_viewport,
  call_set_render_target,
  call_set_light,
  call_light_enable,
  call_set_material,
  call_set_transform,
  call_set_stream_source,
  call_set_indices,
  call_set_fvf,
  call_set_vertex_declaration,
  call_set_vertex_shader,
  call_set_pixel_shader,
  call_set_vertex_shader_constant,
  call_set_pixel_shader_constant,
  call_set_software_vertex_processing,
  call_clear,
  call_draw,
  call_present,
  call_count,
};
int CallCount(IDirect3DDevice9* _device, call_e _call);
void ResetCallCounts(IDirect3DDevice9* _device);

// Current states of a device.
DWORD RenderState(IDirect3DDevice9* _device, D3DRENDERSTATETYPE _state);
DWORD SamplerState(IDirect3DDevice9* _device, DWORD _sampler, D3DSAMPLERSTATETYPE _state);
DWORD TextureStageState(IDirect3DDevice9* _device, DWORD _stage, D3DTEXTURESTAGESTATETYPE _state);
IDirect3DBaseTexture9* Texture(IDirect3DDevice9* _device, DWORD _stage);
IDirect3DSurface9* RenderTarget(IDirect3DDevice9* _device);
D3DVIEWPORT9 Viewport(IDirect3DDevice9* _device);
D3DLIGHT9 Light(IDirect3DDevice9* _device, DWORD _index);
bool LightEnabled(IDirect3DDevice9* _device, DWORD _index);
D3DMATERIAL9 Material(IDirect3DDevice9* _device);
D3DMATRIX Transform(IDirect3DDevice9* _device, D3DTRANSFORMSTATETYPE _state);
DWORD Fvf(IDirect3DDevice9* _device);
IDirect3DVertexDeclaration9* Declaration(IDirect3DDevice9* _device);
IDirect3DVertexShader9* VertexShader(IDirect3DDevice9* _device);
IDirect3DPixelShader9* PixelShader(IDirect3DDevice9* _device);
// Four floats of a constant register.
std::vector<float> VertexConstant(IDirect3DDevice9* _device, UINT _register);
std::vector<float> PixelConstant(IDirect3DDevice9* _device, UINT _register);
bool SoftwareVertexProcessing(IDirect3DDevice9* _device);
IDirect3DVertexBuffer9* StreamSource(IDirect3DDevice9* _device, UINT* _stride);
IDirect3DIndexBuffer9* Indices(IDirect3DDevice9* _device);

struct draw_t {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitives = 0;
  UINT stride = 0;
  bool from_memory = false;
  std::vector<uint8_t> vertices;  // the vertices of a draw from memory
  // The arguments of a draw from buffers: the first vertex (or index, when indexed), the base vertex and the
  // vertex count of an indexed draw.
  bool indexed = false;
  UINT first = 0;
  INT base_vertex = 0;
  UINT vertex_count = 0;
};
const draw_t& LastDraw(IDirect3DDevice9* _device);

// Generated fixed-function programs: how many the device holds, and how many draws found theirs in the cache.
int ProgramCount(IDirect3DDevice9* _device);
int ProgramCacheHits(IDirect3DDevice9* _device);
// How many programs the process has built: a device finds those of released devices again.
int ProgramsBuilt();
// How many times draws (and vertex stage runs) bound another program.
int ProgramSwitches(IDirect3DDevice9* _device);
// From the call on, the device counts the distinct pairs of program and draw state its draws use (blending, depth,
// stencil, colour mask, target format, the sampled textures' formats and filtering): each pair is a shader variant
// Mesa's software rasteriser compiles at its first draw.
void CountDrawStates(IDirect3DDevice9* _device);
int DrawStatesSeen(IDirect3DDevice9* _device);
// Off, programs light grey colours channel by channel, as they light any other colour (on by default).
void SetGreyLighting(IDirect3DDevice9* _device, bool _on);

// One vertex after the vertex stage: target pixel position with Direct3D's centres, depth and 1/w; colours 0..1 as
// red, green, blue, alpha (the specular alpha holds the fog factor); the coordinates of each enabled texture stage.
struct processed_vertex_t {
  float x, y, z, rhw;
  float clip[4];  // the position in Direct3D's clip space, before the division by w
  float diffuse[4], specular[4];
  std::vector<std::vector<float>> coords;
};
// Runs the current vertex format and states' vertex stage on _count vertices; empty when the device cannot.
std::vector<processed_vertex_t> RunVertexStage(IDirect3DDevice9* _device, const void* _vertices, UINT _count,
                                               UINT _stride);

// Read-back of the current render target's depth (0..1) and stencil values, rows top first.
std::vector<float> ReadDepth(IDirect3DDevice9* _device);
std::vector<uint8_t> ReadStencil(IDirect3DDevice9* _device);
// The last presented frame as blue, green, red, alpha bytes, rows top first; with gamma on grabs, the device's
// gamma ramp is applied (off by default).
std::vector<uint8_t> ReadFront(IDirect3DDevice9* _device, UINT* _width, UINT* _height);
void SetGammaOnGrabs(bool _on);
// True when the process's context is the display's (windows are SDL windows), so that presents show in windows.
bool DisplayContext();
// What the device's window shows, in the same layout; empty when the device shows in no window.
std::vector<uint8_t> ReadWindow(IDirect3DDevice9* _device, UINT* _width, UINT* _height);
bool GammaOnGrabs();

// Present parameters of a windowed X8R8G8B8 back buffer with a D24S8 depth buffer and no waiting.
D3DPRESENT_PARAMETERS WindowedParameters(UINT _width, UINT _height);

// Objects made and gone, in order, from StartObjectLog on; Restore stops the log.
struct object_event_t {
  d3d9_kind_e kind;
  bool made;
};
void StartObjectLog();
const std::vector<object_event_t>& ObjectLog();

int LiveObjects(d3d9_kind_e _kind);
int LiveObjects();

}  // namespace d3d9_test
