// The device side of the test seam.
#include "d3d9/d3d9_local.h"

using d3d9_detail::device_c;

namespace d3d9_test {

namespace {

// The cast is static and unchecked, so the pointer handed in must really be a device_c. Null or
// another implementation of the interface is undefined behaviour.
device_c& Device(IDirect3DDevice9* _device) { return *static_cast<device_c*>(_device); }

}  // namespace

void LoseDevice(IDirect3DDevice9* _device) { Device(_device).seam.loss = device_c::seam_t::loss_lost; }

// Moves on only from loss_lost, so LoseDevice has to come first. On a device in another state the
// call changes nothing.
void AllowReset(IDirect3DDevice9* _device) {
  if (Device(_device).seam.loss == device_c::seam_t::loss_lost)
    Device(_device).seam.loss = device_c::seam_t::loss_resettable;
}

void InjectStillDrawing(IDirect3DDevice9* _device, int _count) { Device(_device).seam.still_drawing = _count; }

int CallCount(IDirect3DDevice9* _device, call_e _call) { return Device(_device).seam.calls[_call]; }

void ResetCallCounts(IDirect3DDevice9* _device) {
  for (int& c : Device(_device).seam.calls) c = 0;
}

// A state past the table reads as 0, so a 0 here can mean either an unknown state or a state that
// is set to 0.
DWORD RenderState(IDirect3DDevice9* _device, D3DRENDERSTATETYPE _state) {
  return _state < k_d3d_render_state_count ? Device(_device).render_states[_state] : 0;
}

// Both indices are checked before the table is touched. Direct3D numbers its vertex texture
// samplers from 257, so those fail the check against 16 and read as 0.
DWORD SamplerState(IDirect3DDevice9* _device, DWORD _sampler, D3DSAMPLERSTATETYPE _state) {
  return _sampler < 16 && _state < k_d3d_sampler_state_count ? Device(_device).sampler_states[_sampler][_state] : 0;
}

DWORD TextureStageState(IDirect3DDevice9* _device, DWORD _stage, D3DTEXTURESTAGESTATETYPE _state) {
  return _stage < 8 && _state < k_d3d_stage_state_count ? Device(_device).stage_states[_stage][_state] : 0;
}

// Unlike the interface's GetTexture, this adds no reference, so the caller must not release what
// it gets. A stage of 8 or more gives null.
IDirect3DBaseTexture9* Texture(IDirect3DDevice9* _device, DWORD _stage) {
  return _stage < 8 ? Device(_device).textures[_stage] : nullptr;
}

IDirect3DSurface9* RenderTarget(IDirect3DDevice9* _device) { return Device(_device).render_target; }
D3DVIEWPORT9 Viewport(IDirect3DDevice9* _device) { return Device(_device).viewport; }
// The mask keeps the index within eight entries by wrapping it: light 9 reads entry 1.
// LightEnabled wraps the same way, so the two agree about an index.
D3DLIGHT9 Light(IDirect3DDevice9* _device, DWORD _index) { return Device(_device).lights[_index & 7]; }
bool LightEnabled(IDirect3DDevice9* _device, DWORD _index) { return Device(_device).light_enabled[_index & 7]; }
D3DMATERIAL9 Material(IDirect3DDevice9* _device) { return Device(_device).material; }

// Goes through the interface and not a field. m is filled by that call alone, so _state must be
// one that GetTransform accepts.
D3DMATRIX Transform(IDirect3DDevice9* _device, D3DTRANSFORMSTATETYPE _state) {
  D3DMATRIX m;
  _device->GetTransform(_state, &m);
  return m;
}

DWORD Fvf(IDirect3DDevice9* _device) { return Device(_device).fvf; }
IDirect3DVertexDeclaration9* Declaration(IDirect3DDevice9* _device) { return Device(_device).declaration; }
IDirect3DVertexShader9* VertexShader(IDirect3DDevice9* _device) { return Device(_device).vertex_shader; }
IDirect3DPixelShader9* PixelShader(IDirect3DDevice9* _device) { return Device(_device).pixel_shader; }

// Constants lie in one flat run of floats, four to a register: register 2 is floats 8 to 11 and
// needs a size of at least 12. The check widens to size_t first, so a huge register cannot wrap
// round and pass. Past the end the result is empty.
std::vector<float> VertexConstant(IDirect3DDevice9* _device, UINT _register) {
  const auto& c = Device(_device).vertex_constants;
  if (size_t(_register) * 4 + 4 > c.size()) return {};
  return std::vector<float>(c.begin() + _register * 4, c.begin() + _register * 4 + 4);
}

std::vector<float> PixelConstant(IDirect3DDevice9* _device, UINT _register) {
  const auto& c = Device(_device).pixel_constants;
  if (size_t(_register) * 4 + 4 > c.size()) return {};
  return std::vector<float>(c.begin() + _register * 4, c.begin() + _register * 4 + 4);
}

bool SoftwareVertexProcessing(IDirect3DDevice9* _device) { return _device->GetSoftwareVertexProcessing() != 0; }

// _stride may be null when only the buffer matters. The buffer comes back without an added
// reference.
IDirect3DVertexBuffer9* StreamSource(IDirect3DDevice9* _device, UINT* _stride) {
  if (_stride) *_stride = Device(_device).stream_stride;
  return Device(_device).stream;
}

IDirect3DIndexBuffer9* Indices(IDirect3DDevice9* _device) { return Device(_device).indices; }

// The reference points into the device. Copy the record to keep it past the device's release or to
// compare it with a later one.
const draw_t& LastDraw(IDirect3DDevice9* _device) { return Device(_device).seam.last_draw; }

int ProgramCount(IDirect3DDevice9* _device) { return int(Device(_device).ProgramCount()); }
int ProgramCacheHits(IDirect3DDevice9* _device) { return Device(_device).seam.program_hits; }
int ProgramsBuilt() { return int(d3d9_detail::ProgramsBuilt()); }
int ProgramSwitches(IDirect3DDevice9* _device) { return Device(_device).seam.program_switches; }

void CountDrawStates(IDirect3DDevice9* _device) { Device(_device).seam.count_draw_states = true; }
int DrawStatesSeen(IDirect3DDevice9* _device) { return int(Device(_device).seam.draw_states.size()); }

void SetGreyLighting(IDirect3DDevice9* _device, bool _on) { Device(_device).SetGreyLighting(_on); }

// Has the device run its vertex stage into a float buffer, then unpacks that into Direct3D terms.
// Each captured vertex is 3 + stages groups of four floats: clip position, diffuse, specular, then
// one group per texture stage. With two stages that is 20 floats a vertex. A failed run gives an
// empty result; a render target must be set, since its size scales the positions.
std::vector<processed_vertex_t> RunVertexStage(IDirect3DDevice9* _device, const void* _vertices, UINT _count,
                                               UINT _stride) {
  device_c& d = Device(_device);
  std::vector<float> captured;
  UINT stages = 0;
  if (!d.RunVertexStage(_vertices, _count, _stride, &captured, &stages)) return {};
  const float w = float(d.render_target->Desc().Width), h = float(d.render_target->Desc().Height);
  std::vector<processed_vertex_t> out(_count);
  const float* f = captured.data();
  for (processed_vertex_t& v : out) {
    // Back from GL's clip space to Direct3D's target pixels.
    const float rhw = f[3] != 0.0f ? 1.0f / f[3] : 0.0f;
    // The whole target sets the scale, not the viewport. On a target 64 wide, clip x 0 with w 1
    // gives 32 - 0.5 = 31.5 before the bias; the half pixel is there because Direct3D 9 puts pixel
    // centres on whole numbers. y is flipped, as GL counts upwards. A w of 0 made rhw 0, which
    // lands the vertex at the target's centre instead of dividing by zero.
    v.x = (f[0] * rhw + 1.0f) * w * 0.5f - 0.5f + d3d9_detail::k_fill_bias;
    v.y = (1.0f - f[1] * rhw) * h * 0.5f - 0.5f + d3d9_detail::k_fill_bias;
    v.z = f[2] * rhw;
    v.rhw = rhw;
    for (int k = 0; k < 4; ++k) {
      // Undoes clip = original * scale + w * offset for each component. With scale 0.5, offset
      // 0.25 and w 2, a captured 2 gives (2 - 0.5) / 0.5 = 3. A scale of 0 cannot be undone and
      // yields 0.
      const float scale = d.clip_scale[size_t(k)];
      v.clip[k] = scale != 0.0f ? (f[k] - f[3] * d.clip_offset[size_t(k)]) / scale : 0.0f;
    }
    std::copy(f + 4, f + 8, v.diffuse);
    std::copy(f + 8, f + 12, v.specular);
    // The pointer pair makes one set of four floats: stage 0 takes floats 12 to 15, stage 1 takes
    // 16 to 19.
    for (UINT i = 0; i < stages; ++i) v.coords.emplace_back(f + 12 + i * 4, f + 16 + i * 4);
    f += 4 * (3 + stages);
  }
  return out;
}

namespace {

// Depth and stencil through a blit of the depth buffer into a single-sampled copy.
template <class T>
std::vector<T> ReadDepthStencil(IDirect3DDevice9* _device, GLenum _format, GLenum _type) {
  device_c& d = Device(_device);
  if (!d.depth || !d.render_target) return {};
  // Binding comes before the query below, which is how source gets the framebuffer that holds the
  // device's depth buffer.
  d.BindTarget();
  const GLsizei w = GLsizei(d.render_target->Desc().Width), h = GLsizei(d.render_target->Desc().Height);
  std::vector<T> out(size_t(w) * size_t(h));
  GLuint fb = 0, rb = 0;
  GLint source = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &source);
  // glReadPixels refuses a multisampled framebuffer, so only then is the copy made. Otherwise the
  // read takes the bound target directly.
  if (d.depth->Target().samples > 0) {
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(source));
    // The scissor box clips blits too; left on, the copy would hold undefined values outside it.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, w, h, _format, _type, out.data());
  // Both names are still 0 when no copy was needed, and the deletes are skipped.
  if (fb) glDeleteFramebuffers(1, &fb);
  if (rb) glDeleteRenderbuffers(1, &rb);
  return out;
}

}  // namespace

std::vector<float> ReadDepth(IDirect3DDevice9* _device) {
  return ReadDepthStencil<float>(_device, GL_DEPTH_COMPONENT, GL_FLOAT);
}

std::vector<uint8_t> ReadStencil(IDirect3DDevice9* _device) {
  return ReadDepthStencil<uint8_t>(_device, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
}

// Copies the front buffer through a scratch surface, in A8R8G8B8 because GetFrontBufferData asks
// for that format. The bytes are taken before the surface is released. If either call fails the
// result is empty, yet the sizes are still reported, so check the vector and not the sizes.
std::vector<uint8_t> ReadFront(IDirect3DDevice9* _device, UINT* _width, UINT* _height) {
  device_c& d = Device(_device);
  IDirect3DSurface9* surface = nullptr;
  std::vector<uint8_t> out;
  if (SUCCEEDED(
          d.CreateOffscreenPlainSurface(d.width, d.height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr))) {
    if (SUCCEEDED(d.GetFrontBufferData(0, surface))) out = static_cast<d3d9_detail::surface_c*>(surface)->Memory();
    surface->Release();
  }
  if (_width) *_width = d.width;
  if (_height) *_height = d.height;
  return out;
}

// Fields not set here stay 0, which means no multisampling and no window handle. The immediate
// interval keeps Present from waiting for the display's refresh.
D3DPRESENT_PARAMETERS WindowedParameters(UINT _width, UINT _height) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = _width;
  p.BackBufferHeight = _height;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = 1;
  p.EnableAutoDepthStencil = 1;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return p;
}

}  // namespace d3d9_test
