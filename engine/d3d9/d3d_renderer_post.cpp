// Post-processing of d3d_renderer_c: the frame drawn into a full-size render target, filtered there by pixel-shader
// passes (glow at half size, blur by eight interpolated samples) and copied to the back buffer at the end.
#include <algorithm>
#include <cmath>

#include "core/vector.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9/d3d_texture.h"
#include "d3d9/screen_quads.h"
#include "z3k/texture_def.h"

namespace {

// Buffers [0][0], [0][1] (full size) and [1][0], [1][1] (half size).
constexpr int k_full = 0, k_half = 2;
// Shader numbers as SetPixelShader and the sampler and constant setters take them.
constexpr int k_glow_shader = 1, k_blur_shader = 2;
constexpr int k_taps = 7;

// The seven taps of a symmetric 13-tap kernel, normalised so that the centre once and the others twice sum to 1.
void KernelWeights(float _sigma, int _spacing, vector3_c _out[k_taps]) {
  // The farthest weight read is w[6 * _spacing], so the spacing may be 10 at most (index 60). Glow
  // uses 1 and 5.
  float w[64] = {};
  GaussianWeights(w, 64, _sigma);
  float sum = w[0];
  for (int k = 1; k < k_taps; ++k) sum += 2.0f * w[k * _spacing];
  for (int k = 0; k < k_taps; ++k) {
    const float v = w[k * _spacing] / sum;
    _out[k] = vector3_c(v, v, v);
  }
}

// Distances of taps 1 to 6 from the centre in texture coordinates; the centre needs none, hence
// one entry fewer than the weights. Spacing 5 reaches 5, 10 and so on up to 30 texels.
void Offsets(float _du, float _dv, int _spacing, vector2_c _out[k_taps - 1]) {
  for (int k = 1; k < k_taps; ++k) _out[k - 1] = vector2_c(_du * float(k * _spacing), _dv * float(k * _spacing));
}

vector2_c Turned(const vector2_c& _p, float _angle) {
  // Returning early keeps the point exact, without rounding from sine and cosine.
  if (_angle == 0.0f) return _p;
  const float c = std::cos(_angle), s = std::sin(_angle);
  return vector2_c(_p.x * c - _p.y * s, _p.x * s + _p.y * c);
}

}  // namespace

bool d3d_renderer_c::CreatePostprocessBuffers() {
  // The buffers are used as a set: all four are kept, or whatever exists is released and the set
  // is built anew.
  if (std::all_of(std::begin(postprocess_buffers), std::end(postprocess_buffers),
                  [](const d3d_texture_c* _buffer) { return _buffer != nullptr; }))
    return true;
  ReleasePostprocessBuffers();
  const D3DFORMAT format = present_parameters.BackBufferFormat;
  const int width = GetTargetWidth(), height = GetTargetHeight();
  // The buffers take the size of the screen, which is rarely a power of two. A device that is
  // limited to such sizes without the conditional exception cannot hold them.
  const bool power_of_two_only =
      (caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
  if (!d3d_device || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8) || power_of_two_only ||
      !SupportsPixelShader(2, 0) || width < 1 || height < 1)
    return false;

  static const char* const k_names[4] = {"(Postprocess Buffer [0][0])", "(Postprocess Buffer [0][1])",
                                         "(Postprocess Buffer [1][0])", "(Postprocess Buffer [1][1])"};
  bool loaded = true;
  for (int i = 0; i < 4; ++i) {
    d3d_texture_c* buffer = static_cast<d3d_texture_c*>(CreateTexture(string_c(k_names[i])));
    postprocess_buffers[i] = buffer;
    texture_def_c definition(k_names[i], format == D3DFMT_X8R8G8B8 ? bgr : bgra, false);
    // Buffers 2 and 3 have half the size, rounded down: a width of 1025 gives 512.
    definition.width = uint32_t(i < k_half ? width : width / 2);
    definition.height = uint32_t(i < k_half ? height : height / 2);
    // Load stands before the && so that it is tried for every buffer even after one has failed.
    loaded = buffer->Load(d3d_device, definition, format, true, nullptr) && loaded;
  }
  // A buffer without its device texture would swallow every later draw of the frame.
  if (!loaded) {
    ReleasePostprocessBuffers();
    return false;
  }
  return true;
}

void d3d_renderer_c::BeginPostprocess() {
  // -1 means that post-processing is off. If the buffers cannot be had it stays -1, and the frame
  // is drawn straight to the back buffer. It has to come before the drawing that is to be
  // filtered.
  if (postprocess_target == -1 && CreatePostprocessBuffers()) postprocess_target = 0;
}

void d3d_renderer_c::EndPostprocess() {
  // Copies whichever full-size buffer holds the finished frame; without a BeginPostprocess that
  // succeeded there is nothing to copy. Both surfaces have the same size, so no filter is needed.
  if (postprocess_target != 0 && postprocess_target != 1) return;
  d3d_device->StretchRect(postprocess_buffers[postprocess_target]->surfaces[0], nullptr, back_buffer, nullptr,
                          D3DTEXF_NONE);
  postprocess_target = -1;
}

// Puts the pipeline into a known state for screen rectangles: no depth, stencil, fog, lighting or
// culling. Blending, target and source texture are left to the passes.
void d3d_renderer_c::SetPostprocessStates(int _pixel_shader, uint32_t _uv_sets) {
  SetNormalizeNormals(false);
  SetCullMode(D3DCULL_NONE);
  SetClipping(false);
  SetFillMode(D3DFILL_SOLID);
  SetDepth(false, false, D3DCMP_LESSEQUAL);
  SetStencil(false, 0, 0, 0, 0, 0, false, 0, 0, 0, 0);
  SetAlphaTest(false, 0.0f);
  SetShading(false);
  SetSpecular(false);
  SetFog(nullptr, false);
  SetLighting(false);
  SetColourVertex(false);
  SetVertexBlend(false, 0);
  SetStreams(nullptr, nullptr, 0);
  SetVertexFormat(0, vertex_format_t(0, 0, 0, 0, 0, _uv_sets), false);
  SetPixelShader(_pixel_shader);
}

// Target and source have to be different buffers, since Direct3D 9 cannot read a texture while
// rendering into it. The passes of Glow and Blur alternate between two buffers for this reason.
void d3d_renderer_c::SetPostprocessSource(int _pixel_shader, d3d_texture_c* _target, d3d_texture_c* _source,
                                          bool _linear) {
  SetRenderTarget(_target->surfaces[0], true, true, true, true);
  SetTextureStage(0, stage_op_t::Disable(), stage_op_t::Disable(), _source->GetBaseTexture(), 0, nullptr, 0.0f, false);
  SetPixelShaderSampler(_pixel_shader, "image", false, _linear, false);
  SetTextureStage(1, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
}

void d3d_renderer_c::Glow(float _power, int _passes) {
  // Works on the current full-size buffer and needs an open scene. The passes come in pairs,
  // horizontal and vertical: 2 or 3 asked for gives two, 4 or more gives four. The blend operation
  // capability is needed for the maximum in the last pass.
  if (!in_scene || (postprocess_target != 0 && postprocess_target != 1) || _passes < 2 ||
      !(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP))
    return;
  SetPostprocessStates(k_glow_shader, 1);
  const int vx = GetViewportX(), vy = GetViewportY(), vw = GetViewportWidth(), vh = GetViewportHeight();
  const int hx = vx / 2, hy = vy / 2, hw = vw / 2, hh = vh / 2;
  const float du = 1.0f / float(hw), dv = 1.0f / float(hh);
  // The frame is the source of the first pass and the target of the last. The result ends in the
  // buffer it came from, and postprocess_target stays as it is.
  d3d_texture_c* const image = postprocess_buffers[k_full + postprocess_target];
  d3d_texture_c* const half_a = postprocess_buffers[k_half];
  d3d_texture_c* const half_b = postprocess_buffers[k_half + 1];

  vector3_c narrow[k_taps], wide[k_taps];
  KernelWeights(2.0f, 1, narrow);
  vector2_c narrow_x[k_taps - 1], narrow_y[k_taps - 1], wide_x[k_taps - 1], wide_y[k_taps - 1];
  Offsets(du, 0.0f, 1, narrow_x);
  Offsets(0.0f, dv, 1, narrow_y);
  const float uv_origin[2] = {0.0f, 0.0f}, uv_end[2] = {1.0f, 1.0f};

  const auto pass = [&](d3d_texture_c* _target, d3d_texture_c* _source, bool _linear, const vector2_c* _delta,
                        const vector3_c* _weight) {
    SetPostprocessSource(k_glow_shader, _target, _source, _linear);
    SetPixelShaderConstant(k_glow_shader, "delta", _delta, k_taps - 1);
    SetPixelShaderConstant(k_glow_shader, "weight", _weight, k_taps);
  };

  // Reduces while it blurs: the half-texel offset makes the linear filter average 2 x 2 pixels.
  d3d_setup_c::SetViewport(hx, hy, hw, hh);
  SetBlending(false, 0, 0, 0);
  pass(half_a, image, true, narrow_x, narrow);
  const float uv_half[2] = {du / 2.0f, dv / 2.0f}, uv_half_end[2] = {1.0f + du / 2.0f, 1.0f + dv / 2.0f};
  DrawScreenRectUV(d3d_device, uv_half, uv_half_end, hx, hy, hx + hw, hy + hh);

  if (_passes >= 4) {
    // The blurred colour squared, so that only bright parts glow.
    SetBlending(_power >= 2.0f, D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD);
    pass(half_b, half_a, false, narrow_y, narrow);
    DrawScreenRectUV(d3d_device, uv_origin, uv_end, hx, hy, hx + hw, hy + hh);

    // The same 13 taps spread five times wider.
    KernelWeights(10.0f, 5, wide);
    Offsets(du, 0.0f, 5, wide_x);
    Offsets(0.0f, dv, 5, wide_y);
    SetBlending(false, 0, 0, 0);
    pass(half_a, half_b, false, wide_x, wide);
    DrawScreenRectUV(d3d_device, uv_origin, uv_end, hx, hy, hx + hw, hy + hh);

    d3d_setup_c::SetViewport(vx, vy, vw, vh);
    // The maximum keeps the brighter of frame and glow for each channel, so dark glow leaves the
    // frame unchanged and the result cannot overflow as a sum could.
    SetBlending(true, _power < 4.0f ? D3DBLEND_ONE : D3DBLEND_SRCCOLOR, D3DBLEND_ONE, D3DBLENDOP_MAX);
    pass(image, half_a, true, wide_y, wide);
  } else {
    d3d_setup_c::SetViewport(vx, vy, vw, vh);
    SetBlending(true, _power < 2.0f ? D3DBLEND_ONE : D3DBLEND_SRCCOLOR, D3DBLEND_ONE, D3DBLENDOP_MAX);
    pass(image, half_a, true, narrow_y, narrow);
  }
  // Shared by both branches: the last vertical pass blurs and enlarges to full size in the same
  // draw.
  DrawScreenRectUV(d3d_device, uv_origin, uv_end, vx, vy, vx + vw, vy + vh);
}

void d3d_renderer_c::Blur(float _amount, const vector2_c& _center, float _angle, int _passes, bool _spin, bool _zoom) {
  // Spin and zoom exclude each other, and with neither the blur runs along _angle. The negated
  // comparison turns away a NaN amount as well.
  if (!in_scene || (postprocess_target != 0 && postprocess_target != 1) || !(_amount > 0.0f) || _passes < 1 ||
      (_spin && _zoom))
    return;
  const float a = std::min(_amount, 1.0f);
  // The centre is in screen coordinates from -1 to 1, with y upwards and (0, 0) in the middle.
  const vector2_c c(std::max(-1.0f, std::min(_center.x, 1.0f)), std::max(-1.0f, std::min(_center.y, 1.0f)));
  const int vx = GetViewportX(), vy = GetViewportY(), vw = GetViewportWidth(), vh = GetViewportHeight();
  // Height over width. It brings x and y to the same unit, so that a turn follows circles and a
  // shift has the same length in pixels in each direction.
  const float r = float(vh) / float(vw);
  SetPostprocessStates(k_blur_shader, 8);
  d3d_setup_c::SetViewport(vx, vy, vw, vh);

  const float k_pi = 3.14159265358979f;
  const vector2_c corners[4] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
  const vector2_c direction = Turned(vector2_c(1.0f, 0.0f), _angle);
  const int t = postprocess_target == 1 ? 1 : 0;
  for (int k = 0; k < _passes; ++k) {
    // Each pass moves its samples by a fraction of one step, to fall between those of the pass
    // before: with 2 passes the shifts are 0 and 0.5.
    const float shift = float(k) / float(_passes);
    // Texture coordinates by corner, then sample, then u and v. The eight samples are eight
    // coordinate sets of one rectangle, interpolated by the device.
    float uv[4][8][2];
    for (int i = 0; i < 8; ++i) {
      if (_spin) {
        const float step = a * k_pi / 8.0f;
        // At amount 1 a step is 22.5 degrees, so the first pass takes samples from -90 to 67.5
        // degrees.
        const float theta = float(i - 4) * step + shift * step;
        for (int q = 0; q < 4; ++q) {
          vector2_c p(corners[q].x - c.x, (corners[q].y - c.y) * r);
          p = Turned(p, theta);
          // Undoes the scaling of y and the move to the centre before the corner becomes a texture
          // coordinate.
          p = vector2_c(p.x + c.x, p.y / r + c.y);
          uv[q][i][0] = (p.x + 1.0f) / 2.0f;
          // Texture v runs downwards while y runs upwards, hence the reversed sign.
          uv[q][i][1] = (1.0f - p.y) / 2.0f;
        }
      } else if (_zoom) {
        const float step = a / 16.0f;
        const float s = float(i) * step + shift * step;
        const float ex = c.x * s, ey = -c.y * s;
        // Each sample takes a smaller rectangle of the source. At amount 1 and a middle centre,
        // sample 7 runs from 0.4375 to 0.5625. A centre at x = 1 gives u1 = 1 - s + s = 1, so that
        // edge stays fixed.
        const float u0 = s + ex, u1 = 1.0f - s + ex, v0 = s + ey, v1 = 1.0f - s + ey;
        const float q_uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
        for (int q = 0; q < 4; ++q) std::copy(q_uv[q], q_uv[q] + 2, uv[q][i]);
      } else {
        const float step = a / 8.0f;
        // At amount 1 the first pass reaches from -0.5 to 0.375 of the screen height, measured
        // along the direction.
        const float tau = float(i - 4) * step + shift * step;
        const float ox = direction.x * tau * r, oy = -direction.y * tau;
        const float q_uv[4][2] = {{ox, oy}, {1.0f + ox, oy}, {ox, 1.0f + oy}, {1.0f + ox, 1.0f + oy}};
        for (int q = 0; q < 4; ++q) std::copy(q_uv[q], q_uv[q] + 2, uv[q][i]);
      }
    }
    // Source and target swap after each pass: starting from buffer 0, pass 0 reads 0 and writes 1,
    // and pass 1 reads 1 and writes 0. Starting from buffer 1 the XOR exchanges the two.
    d3d_texture_c* source = postprocess_buffers[k_full + ((k % 2) ^ t)];
    d3d_texture_c* target = postprocess_buffers[k_full + ((1 - k % 2) ^ t)];
    SetPostprocessSource(k_blur_shader, target, source, true);
    DrawScreenRectMultiUV(d3d_device, vx, vy, vx + vw, vy + vh, uv[0], uv[1], uv[2], uv[3], 8);
  }
  // After an odd number of passes the result lies in the other buffer. Without the flip,
  // EndPostprocess would copy the frame from before the last pass.
  if (_passes % 2 == 1) postprocess_target ^= 1;
}
