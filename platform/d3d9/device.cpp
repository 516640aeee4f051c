// The device: frame calls, resources, states and drawing of pre-transformed vertices on the GL context.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "d3d9/d3d9_local.h"

namespace d3d9_detail {

namespace {

// Runs Direct3D 9 device calls on GL. The state setters store their values and call a Touch
// function when a value differs, and the four public draw calls funnel into Draw. Draw picks the
// vertex layout, has ApplyFfState find or build the matching program and send its uniforms, then
// points the attributes and issues the GL call. Serial counters tell each step whether its inputs
// changed since the last draw, and held_ mirrors what GL has bound. Code that binds or sets GL
// state outside the draw path must therefore call ForgetGlState, or a later draw skips a call it
// needs.
GLenum CompareFunction(DWORD _d3d) {
  static const GLenum k[] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                             GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return _d3d <= 8 ? k[_d3d] : GL_ALWAYS;
}

// The index is the D3DBLEND value, which starts at 1, so entry 0 is only a filler.
// D3DBLEND_SRCALPHA is 5 and lands on GL_SRC_ALPHA; a value above 11 gives GL_ONE.
GLenum BlendFactor(DWORD _d3d) {
  static const GLenum k[] = {GL_ONE,
                             GL_ZERO,
                             GL_ONE,
                             GL_SRC_COLOR,
                             GL_ONE_MINUS_SRC_COLOR,
                             GL_SRC_ALPHA,
                             GL_ONE_MINUS_SRC_ALPHA,
                             GL_DST_ALPHA,
                             GL_ONE_MINUS_DST_ALPHA,
                             GL_DST_COLOR,
                             GL_ONE_MINUS_DST_COLOR,
                             GL_SRC_ALPHA_SATURATE};
  return _d3d <= 11 ? k[_d3d] : GL_ONE;
}

GLenum BlendEquation(DWORD _d3d) {
  switch (_d3d) {
    case D3DBLENDOP_SUBTRACT:
      return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
      return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
      return GL_MIN;
    case D3DBLENDOP_MAX:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}

// The index is the D3DSTENCILOP value. Direct3D's saturating steps, 4 and 5, are GL's plain
// GL_INCR and GL_DECR, which clamp, while its plain increment and decrement, 7 and 8, are GL's
// wrapping pair. Swapping them would change the counts at 0 and 255.
GLenum StencilOp(DWORD _d3d) {
  static const GLenum k[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                             GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return _d3d <= 8 ? k[_d3d] : GL_KEEP;
}

// Wrapping is the fallback, so a sampler state of 0 or a mode not listed here repeats the texture.
GLenum AddressMode(DWORD _d3d) {
  switch (_d3d) {
    case D3DTADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return GL_CLAMP_TO_BORDER;
    default:
      return GL_REPEAT;
  }
}

// Turns a primitive count into the number of vertices or indices read: four triangles take 12 as a
// list but 6 as a strip or fan. A strip of no triangles would still yield 2, which does not reach
// GL because Draw returns early on a zero count. An unknown type yields 0.
UINT VertexCount(D3DPRIMITIVETYPE _type, UINT _count) {
  switch (_type) {
    case D3DPT_POINTLIST:
      return _count;
    case D3DPT_LINELIST:
      return _count * 2;
    case D3DPT_LINESTRIP:
      return _count + 1;
    case D3DPT_TRIANGLELIST:
      return _count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return _count + 2;
  }
  return 0;
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE _type) {
  switch (_type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST:
      return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
  }
  // VertexCount gives 0 for an unknown type, so the mode returned here then goes with an empty
  // draw.
  return GL_TRIANGLES;
}

// Floats of texture-coordinate set i of an FVF code.
UINT TexCoordSize(DWORD _fvf, UINT _set) {
  // An FVF code keeps two bits per set from bit 16 on, and the codes are not in order of size: 0
  // means two floats, 1 three, 2 four and 3 one.
  static const UINT k[] = {2, 3, 4, 1};
  return k[(_fvf >> (16 + _set * 2)) & 3];
}

// The FVF size code of a set of _floats floats.
DWORD TexCoordCode(UINT _floats, UINT _set) {
  // The inverse of the table in TexCoordSize, indexed by 0 to 4 floats. Three floats in set 1 give
  // code 1 shifted by 18. Two floats give 0, so the usual two-float set adds no bits.
  static const DWORD k[] = {0, 3, 0, 1, 2};
  return k[_floats] << (16 + _set * 2);
}

D3DMATRIX Multiply(const D3DMATRIX& _a, const D3DMATRIX& _b) {
  // The zero start matters, because the loops only add to the elements. With row vectors the
  // product applies _a first and _b second, which is why WorldView passes the world matrix first.
  D3DMATRIX r{};
  // Each element sums its products in k's order; with j innermost a row is summed four elements at a time.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j) r.m[i][j] += _a.m[i][k] * _b.m[k][j];
  return r;
}

// _world * _view as Multiply makes it. Under the identity view (the renderer's world matrices take objects to the
// camera) each element's sum is +0, then the world's element, then zeros: the element itself, a -0 turned +0, while
// every element is finite (a non-finite one spreads NaN through its row's products).
D3DMATRIX WorldView(const D3DMATRIX& _world, const D3DMATRIX& _view) {
  static const D3DMATRIX k_identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  // The comparison is of bits, so a view that equals the identity in value but holds a -0 takes
  // the full product. That costs time but does not change the result.
  if (std::memcmp(&_view, &k_identity, sizeof(D3DMATRIX)) != 0) return Multiply(_world, _view);
  const __m128 zero = _mm_setzero_ps(), infinity = _mm_set1_ps(HUGE_VALF);
  __m128 rows[4], finite = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (int i = 0; i < 4; ++i) {
    rows[i] = _mm_loadu_ps(_world.m[i]);
    // False for infinities and NaN alike.
    finite = _mm_and_ps(finite, _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), rows[i]), infinity));
  }
  // Each mask bit stands for one column that was finite in all four rows, so 15 means the whole
  // matrix is finite. Otherwise the full product is made, to spread NaN just as Multiply does.
  if (_mm_movemask_ps(finite) != 15) return Multiply(_world, _view);
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i) _mm_storeu_ps(r.m[i], _mm_add_ps(rows[i], zero));
  return r;
}

// The cross product of the first three lanes (the fourth is left to the caller).
__m128 Cross3(__m128 _a, __m128 _b) {
  // The shuffles turn (x, y, z, w) into (y, z, x, w) and (z, x, y, w), so lane 0 of the result is
  // ay * bz - az * by. _MM_SHUFFLE names its lanes from the highest down, so its arguments read
  // backwards.
  const __m128 a_yzx = _mm_shuffle_ps(_a, _a, _MM_SHUFFLE(3, 0, 2, 1)),
               a_zxy = _mm_shuffle_ps(_a, _a, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 b_yzx = _mm_shuffle_ps(_b, _b, _MM_SHUFFLE(3, 0, 2, 1)),
               b_zxy = _mm_shuffle_ps(_b, _b, _MM_SHUFFLE(3, 1, 0, 2));
  return _mm_sub_ps(_mm_mul_ps(a_yzx, b_zxy), _mm_mul_ps(a_zxy, b_yzx));
}

// The normals' matrix of a row-vector transform: the inverse transpose of its upper 3x3, as three vec4 columns
// (w 0), the layout the programs read it in.
void NormalMatrix(const D3DMATRIX& _m, float _out[12]) {
  const __m128 r0 = _mm_loadu_ps(_m.m[0]), r1 = _mm_loadu_ps(_m.m[1]), r2 = _mm_loadu_ps(_m.m[2]);
  // (M^-1)^T is the cofactor matrix over the determinant; its rows are the cross products of the other two rows,
  // and stored row by row it is GL's column-major form.
  const __m128 cof[3] = {Cross3(r1, r2), Cross3(r2, r0), Cross3(r0, r1)};
  float p[4];
  _mm_storeu_ps(p, _mm_mul_ps(r0, cof[0]));
  // The determinant is the first row dotted with the cross product of the other two. The fourth
  // product is left out of the sum, as it comes from the matrix's w column.
  const float det = p[0] + p[1] + p[2];
  // A singular matrix gets the factor 0 and so an all-zero normal matrix instead of infinities.
  // For a uniform scale of 2 the determinant is 8 and the cofactors on the diagonal are 4, which
  // gives the expected 0.5.
  const __m128 f = _mm_set1_ps(det != 0.0f ? 1.0f / det : 0.0f);
  // Clears the fourth lane, which Cross3 leaves undefined for its caller. _mm_set_epi32 lists the
  // highest lane first, so the 0 is w.
  const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  for (int i = 0; i < 3; ++i) _mm_storeu_ps(_out + i * 4, _mm_and_ps(_mm_mul_ps(cof[i], f), xyz));
}

// Direct3D passes float states through a DWORD as raw bits, so 0x3F800000 means 1.0. Copying the
// bytes reads them back without a numeric conversion and without breaking the aliasing rules.
float StateFloat(DWORD _bits) {
  float f;
  std::memcpy(&f, &_bits, 4);
  return f;
}

// The order of the values indexes k_floats in SendUniform, the floats in one element of each kind.
// A new kind needs an entry there at the same position and a case in the switch.
enum class uniform_e { f1, f2, f3, f4, m4 };

// Sends a float uniform of the bound program only when it holds another value: llvmpipe re-uploads a program's
// constants on every change.
void SendUniform(ff_program_t& _p, uniform_e _kind, GLint _location, GLsizei _count, const float* _values) {
  static const size_t k_floats[] = {1, 2, 3, 4, 16};
  // The length compared is the whole array, so eight f3 elements are 24 floats. A uniform the
  // program lacks has location -1, for which Changed returns false, so callers may pass any
  // location without testing it.
  if (!_p.held.Changed(_location, _values, k_floats[size_t(_kind)] * size_t(_count))) return;
  switch (_kind) {
    case uniform_e::f1:
      return glUniform1fv(_location, _count, _values);
    case uniform_e::f2:
      return glUniform2fv(_location, _count, _values);
    case uniform_e::f3:
      return glUniform3fv(_location, _count, _values);
    case uniform_e::f4:
      return glUniform4fv(_location, _count, _values);
    case uniform_e::m4:
      // No transposition is needed: Direct3D's row-major matrix for row vectors has the same
      // memory order as GL's column-major matrix for column vectors.
      return glUniformMatrix4fv(_location, _count, GL_FALSE, _values);
  }
}

// A D3DCOLOR as red, green, blue, alpha from 0 to 1.
std::array<float, 4> ColourOf(DWORD _c) {
  // The DWORD is laid out as alpha, red, green, blue from the top byte down. 0x80FF4000 becomes 1,
  // 64/255, 0 and 128/255.
  return {float((_c >> 16) & 255) / 255.0f, float((_c >> 8) & 255) / 255.0f, float(_c & 255) / 255.0f,
          float(_c >> 24) / 255.0f};
}

// Red, green and blue of the same bits: every product and sum made of such colours is the same in each channel.
bool Grey(const D3DCOLORVALUE& _c) { return std::memcmp(&_c.r, &_c.g, 4) == 0 && std::memcmp(&_c.g, &_c.b, 4) == 0; }
// Alpha is ignored, so 0x00808080 and 0xFF808080 are both grey.
bool Grey(DWORD _c) { return ((_c >> 16) & 255) == (_c & 255) && ((_c >> 8) & 255) == (_c & 255); }
// Power is left out because it is a single number that acts on the three channels alike.
bool Grey(const D3DMATERIAL9& _m) {
  return Grey(_m.Diffuse) && Grey(_m.Specular) && Grey(_m.Ambient) && Grey(_m.Emissive);
}

}  // namespace

// True means that the caller must now upload the values, since they are already recorded as sent
// when this returns. A caller that took true and then skipped the upload would leave GL with the
// old values for as long as the new ones are asked for.
bool uniform_cache_c::Changed(GLint _location, const float* _values, size_t _floats) {
  // GL reports -1 for a uniform the linked program does not use.
  if (_location < 0) return false;
  if (size_t(_location) >= held_.size()) held_.resize(size_t(_location) + 1);
  std::vector<float>& held = held_[size_t(_location)];
  // The first send to a location finds an empty vector, and its size alone marks the value as new.
  // Comparing bits keeps -0 apart from +0, and lets a repeated NaN count as unchanged, which a
  // comparison of floats would not.
  if (held.size() == _floats && std::memcmp(held.data(), _values, _floats * sizeof(float)) == 0) return false;
  held.assign(_values, _values + _floats);
  return true;
}

// Where each attribute of the vertex format lies, and the format as an FVF code for the program key.
struct device_c::vertex_layout_t {
  struct attribute_t {
    // The component count, or GL_BGRA for a D3DCOLOR. GL takes that constant in place of a count
    // only for normalised attributes of certain packed types, unsigned bytes among them.
    GLint size = 0;  // 0: absent
    GLenum type = GL_FLOAT;
    GLboolean normalised = GL_FALSE;
    size_t offset = 0;
  };
  DWORD fvf = 0;
  attribute_t attributes[k_attribute_count];
};

// Fills the layout in one of two ways. An FVF code is walked in its fixed order while at tracks
// the byte offset, whereas a declaration names its offsets and is turned back into an FVF code.
// Both ways end in the same kind of code, so equal formats share a program however they were
// given. False means that the format cannot be drawn from.
bool device_c::VertexLayout(vertex_layout_t* _layout) const {
  vertex_layout_t& l = *_layout;
  l = {};
  // A D3DCOLOR is stored in memory as blue, green, red, alpha. GL_BGRA has GL put the channels in
  // order as it fetches them, and the normalised flag maps 0 to 255 onto 0 to 1.
  auto colour = [](vertex_layout_t::attribute_t& _a, size_t _at) { _a = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, _at}; };
  if (!declaration) {
    l.fvf = fvf;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    size_t at = 0;
    if (position == D3DFVF_XYZRHW) {
      l.attributes[k_position] = {4, GL_FLOAT, GL_FALSE, 0};
      at = 16;
    } else if (position >= D3DFVF_XYZ && position <= D3DFVF_XYZB5 && !(position & 1)) {
      l.attributes[k_position] = {3, GL_FLOAT, GL_FALSE, 0};
      at = 12;
      // The blended position codes go up in steps of two from D3DFVF_XYZB1, which is 6.
      // D3DFVF_XYZB3 is 10, so it gives (10 - 6) / 2 + 1 = 3 betas.
      const UINT betas = position == D3DFVF_XYZ ? 0 : (position - D3DFVF_XYZB1) / 2 + 1;
      const bool ubyte4 = betas > 0 && (fvf & D3DFVF_LASTBETA_UBYTE4);
      const bool colour_indices = betas > 0 && !ubyte4 && (fvf & D3DFVF_LASTBETA_D3DCOLOR);
      // When a last-beta flag is set, the final beta is four index bytes and not a weight. XYZB4
      // with the UBYTE4 flag has three weights at byte 12, indices at byte 24, and the next
      // element at byte 28.
      const UINT weights = betas - (ubyte4 || colour_indices ? 1 : 0);
      // A GL attribute holds at most four components. With five plain weights the attribute takes
      // the first four, while the offset below still moves past all 20 bytes, so later elements
      // are found where they lie.
      if (weights) l.attributes[k_weights] = {GLint(std::min<UINT>(weights, 4)), GL_FLOAT, GL_FALSE, at};
      at += weights * 4;
      if (ubyte4) l.attributes[k_indices] = {4, GL_UNSIGNED_BYTE, GL_FALSE, at};
      if (colour_indices) colour(l.attributes[k_indices], at);
      at += ubyte4 || colour_indices ? 4 : 0;
    } else {
      return false;
    }
    // The comma keeps the step of at inside the condition, so an absent element takes no room.
    // Normal, diffuse, specular and texture sets must stay in this order, which is the one the FVF
    // format fixes.
    if (fvf & D3DFVF_NORMAL) l.attributes[k_normal] = {3, GL_FLOAT, GL_FALSE, at}, at += 12;
    if (fvf & D3DFVF_DIFFUSE) colour(l.attributes[k_diffuse], at), at += 4;
    if (fvf & D3DFVF_SPECULAR) colour(l.attributes[k_specular], at), at += 4;
    const UINT sets = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (UINT i = 0; i < sets; ++i) {
      const UINT size = TexCoordSize(fvf, i);
      l.attributes[k_tex0 + i] = {GLint(size), GL_FLOAT, GL_FALSE, at};
      at += size * 4;
    }
    return true;
  }
  // A declaration read from stream 0 as the FVF code its elements amount to.
  UINT sets = 0, weights = 0;
  bool has_position = false;
  for (const D3DVERTEXELEMENT9& e : static_cast<const declaration_c*>(declaration)->Elements()) {
    // 0xFF in Stream marks the end of the list, as D3DDECL_END writes it; CreateVertexDeclaration
    // keeps that marker in the copy.
    if (e.Stream == 0xFF) break;
    // SetStreamSource keeps no buffer for the other streams, so their elements have nothing to
    // read from.
    if (e.Stream != 0) continue;
    vertex_layout_t::attribute_t a{0, GL_FLOAT, GL_FALSE, e.Offset};
    if (e.Type <= D3DDECLTYPE_FLOAT4) {
      // The types FLOAT1 to FLOAT4 are numbered 0 to 3, one less than their component counts.
      a.size = e.Type + 1;
    } else if (e.Type == D3DDECLTYPE_D3DCOLOR) {
      colour(a, e.Offset);
    } else if (e.Type == D3DDECLTYPE_UBYTE4) {
      a = {4, GL_UNSIGNED_BYTE, GL_FALSE, e.Offset};
    } else {
      // The type is checked before the usage, so one unsupported type in stream 0 makes the
      // declaration undrawable, even if the switch below would have skipped that usage.
      return false;
    }
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITION:
        if (e.UsageIndex == 0) l.attributes[k_position] = a, has_position = true;
        break;
      case D3DDECLUSAGE_NORMAL:
        if (e.UsageIndex == 0) l.attributes[k_normal] = a, l.fvf |= D3DFVF_NORMAL;
        break;
      case D3DDECLUSAGE_COLOR:
        if (e.UsageIndex < 2) {
          l.attributes[e.UsageIndex == 0 ? k_diffuse : k_specular] = a;
          l.fvf |= e.UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR;
        }
        break;
      case D3DDECLUSAGE_TEXCOORD:
        // The count of sets is the highest index plus one, so gaps count. With sets 0 and 2
        // present, sets becomes 3, and set 1 stays an absent attribute whose size code reads as
        // two floats. Sets given as colours or bytes are skipped.
        if (e.UsageIndex < 8 && a.type == GL_FLOAT) {
          l.attributes[k_tex0 + e.UsageIndex] = a;
          sets = std::max<UINT>(sets, e.UsageIndex + 1u);
        }
        break;
      case D3DDECLUSAGE_BLENDWEIGHT:
        l.attributes[k_weights] = a;
        weights = UINT(a.size);
        break;
      case D3DDECLUSAGE_BLENDINDICES:
        l.attributes[k_indices] = a;
        break;
      default:
        break;
    }
  }
  if (!has_position) return false;
  // Counts the indices as one more beta, the way an FVF code does. Three float weights with UBYTE4
  // indices make 4 betas, so the code becomes D3DFVF_XYZB4 with the UBYTE4 last-beta flag, the
  // same as the FVF branch would have met.
  const UINT betas = weights + (l.attributes[k_indices].size ? 1 : 0);
  l.fvf |= betas ? D3DFVF_XYZB1 + (betas - 1) * 2 : D3DFVF_XYZ;
  // Indices in a colour arrive as 0..1 in the colour's order.
  if (l.attributes[k_indices].size)
    l.fvf |= l.attributes[k_indices].normalised ? D3DFVF_LASTBETA_D3DCOLOR : D3DFVF_LASTBETA_UBYTE4;
  l.fvf |= sets << D3DFVF_TEXCOUNT_SHIFT;
  for (UINT i = 0; i < sets; ++i)
    if (l.attributes[k_tex0 + i].size) l.fvf |= TexCoordCode(UINT(l.attributes[k_tex0 + i].size), i);
  return true;
}

// Needs a current GL context, as it creates GL objects straight away. It makes the objects that
// last as long as the device; the buffers whose size depends on the presentation parameters come
// from CreateChain.
device_c::device_c(DWORD _behaviour, const D3DCAPS9& _caps)
    : IDirect3DDevice9(d3d9_kind_device), behaviour_(_behaviour), caps_(_caps) {
  software_ = (behaviour_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &stream_buffer_);
  glGenBuffers(1, &index_stream_buffer_);
  glGenSamplers(8, samplers_);
  // Fills the record with a value that the default sampler states differ from, so that the first
  // draw using a sampler sets its parameters on the new GL object.
  for (auto& held : sampler_held_) held.fill(~DWORD(0));
  glGenBuffers(1, &blend_buffer_);
  glBindBuffer(GL_UNIFORM_BUFFER, blend_buffer_);
  // Reserves room for the whole palette once. SendBlendPalette then only overwrites the front
  // part, with glBufferSubData, which cannot grow a buffer.
  glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(k_palette_size * sizeof(D3DMATRIX)), nullptr, GL_DYNAMIC_DRAW);
  // GL pads rows to four bytes by default. An alignment of 1 makes rows exactly as long as their
  // pixels, which matters for widths that do not come to a multiple of four bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // An identity ramp: 257 spreads 0 to 255 over the full 16 bits, so 255 becomes 65535. Taking the
  // top byte again, as GetFrontBufferData does, returns the value it started from.
  for (UINT i = 0; i < 256; ++i) gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = WORD(i * 257);
  DefaultStates();
}

device_c::~device_c() {
  // The surfaces and front objects go first, then the swap chain object, which Reset keeps but the
  // device's end does not.
  ReleaseChain();
  delete chain_;
  // The context outlives devices: the programs wait in the pool for the next device (the menu's and each level's
  // come again with every switch). A key another device also built keeps one program.
  for (auto& p : programs_) {
    if (!ProgramPool().emplace(p.first, p.second).second) glDeleteProgram(p.second.program);
  }
  glDeleteSamplers(8, samplers_);
  glDeleteBuffers(1, &blend_buffer_);
  glDeleteBuffers(1, &stream_buffer_);
  glDeleteBuffers(1, &index_stream_buffer_);
  glDeleteVertexArrays(1, &vao_);
}

// Puts the device's states back to their defaults, for the constructor and for Reset. Bindings are
// cleared without a Release because the setters take no reference. The render target and the
// viewport are left for CreateChain, so Reset has to call it afterwards.
void device_c::DefaultStates() {
  Touch();
  TouchDrawState();
  // Zero is the start for each state, and only the defaults that are not zero are written below.
  std::fill(std::begin(render_states), std::end(render_states), 0u);
  render_states[D3DRS_ZENABLE] = 1;
  render_states[D3DRS_FILLMODE] = D3DFILL_SOLID;
  render_states[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  render_states[D3DRS_ZWRITEENABLE] = 1;
  render_states[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  render_states[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  render_states[D3DRS_CULLMODE] = D3DCULL_CCW;
  render_states[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  render_states[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  render_states[D3DRS_STENCILFAIL] = render_states[D3DRS_STENCILZFAIL] = render_states[D3DRS_STENCILPASS] =
      D3DSTENCILOP_KEEP;
  render_states[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  render_states[D3DRS_STENCILMASK] = render_states[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  render_states[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  render_states[D3DRS_CLIPPING] = 1;
  render_states[D3DRS_LIGHTING] = 1;
  render_states[D3DRS_COLORVERTEX] = 1;
  render_states[D3DRS_LOCALVIEWER] = 1;
  render_states[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  render_states[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  // Float states are kept as their bits, so 1.0 must be copied in. Assigning it would store the
  // integer 1, which StateFloat reads back as a tiny fraction.
  const float one = 1.0f;
  std::memcpy(&render_states[D3DRS_FOGEND], &one, 4);
  std::memcpy(&render_states[D3DRS_FOGDENSITY], &one, 4);
  render_states[D3DRS_COLORWRITEENABLE] = 15;
  render_states[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  render_states[D3DRS_CCW_STENCILFAIL] = render_states[D3DRS_CCW_STENCILZFAIL] = render_states[D3DRS_CCW_STENCILPASS] =
      D3DSTENCILOP_KEEP;
  render_states[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  for (auto& s : sampler_states) {
    std::fill(std::begin(s), std::end(s), 0u);
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
  }
  for (UINT i = 0; i < 8; ++i) {
    DWORD* s = stage_states[i];
    std::fill(s, s + k_d3d_stage_state_count, 0u);
    // Only stage 0 starts enabled. FindFfProgram stops at the first disabled stage, so without a
    // pixel shader a fresh device builds programs of one stage.
    s[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    s[D3DTSS_TEXCOORDINDEX] = i;
    textures[i] = nullptr;
  }
  for (UINT i = 0; i < 8; ++i) light_enabled[i] = false;
  material = {};
  transforms.assign(k_transform_states, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
  // The transforms were replaced without going through SetTransform. Without this step
  // SetWorldUniforms would take a program's old world matrix for the current one.
  ++transform_serial_;
  fvf = 0;
  declaration = nullptr;
  vertex_shader = nullptr;
  pixel_shader = nullptr;
  stream = nullptr;
  indices = nullptr;
  stream_offset = stream_stride = 0;
}

// Creates the back buffer, the optional depth buffer and the front copy, then makes the back
// buffer the render target with a full viewport. When it fails midway, what was made stays in the
// members, where ReleaseChain finds it. Call it only after ReleaseChain or on a new device, since
// it overwrites the pointers.
bool device_c::CreateChain(const D3DPRESENT_PARAMETERS& _p) {
  width = _p.BackBufferWidth;
  height = _p.BackBufferHeight;
  back_format = _p.BackBufferFormat;
  present_window = _p.hDeviceWindow ? _p.hDeviceWindow : focus_window;
  // Any interval other than immediate makes Present wait; the intervals are not told apart
  // further.
  present_waits = _p.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
  const D3DSURFACE_DESC back{_p.BackBufferFormat,
                             D3DRTYPE_SURFACE,
                             D3DUSAGE_RENDERTARGET,
                             D3DPOOL_DEFAULT,
                             _p.MultiSampleType,
                             _p.MultiSampleQuality,
                             width,
                             height};
  back_buffer = new surface_c(this, surface_c::role_target, back);
  back_buffer->MarkOwnedByDevice();
  if (!back_buffer->CreateGl()) {
    SetError("CreateDevice: GL refuses the back buffer");
    return false;
  }
  if (_p.EnableAutoDepthStencil) {
    D3DSURFACE_DESC d = back;
    d.Format = _p.AutoDepthStencilFormat;
    d.Usage = D3DUSAGE_DEPTHSTENCIL;
    depth = new surface_c(this, surface_c::role_depth, d);
    depth->MarkOwnedByDevice();
    if (!depth->CreateGl()) {
      SetError("CreateDevice: GL refuses the depth buffer");
      return false;
    }
  }
  // The front copy keeps the last presented image for GetFrontBufferData. It has to be separate
  // because drawing goes on in the back buffer after a Present.
  glGenRenderbuffers(1, &front.renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, front.renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
  glGenFramebuffers(1, &front.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, front.framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, front.renderbuffer);
  // Clears the front copy to opaque black, so that reading it before the first Present gives a
  // defined image.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The swap chain object outlives a Reset and is made only once. It reaches the buffers through
  // the device, so it needs no update when they are replaced.
  if (!chain_) chain_ = new swap_chain_c(this);
  Touch();
  TouchDrawState();
  render_target = back_buffer;
  viewport = {0, 0, width, height, 0.0f, 1.0f};
  if (glGetError() != GL_NO_ERROR) {
    SetError("CreateDevice: GL refuses the swap chain");
    return false;
  }
  return true;
}

// Deletes the surfaces directly, whatever their reference counts, so Reset first checks that the
// application holds none of the back buffer. The members are zeroed, which makes a second call
// harmless, for example from the destructor after a failed Reset.
void device_c::ReleaseChain() {
  delete back_buffer;
  delete depth;
  back_buffer = depth = nullptr;
  render_target = nullptr;
  if (front.framebuffer) glDeleteFramebuffers(1, &front.framebuffer);
  if (front.renderbuffer) glDeleteRenderbuffers(1, &front.renderbuffer);
  front = {};
}

// Clears each binding that points to an object about to go away. The setters store plain pointers
// without a reference, so a binding left behind would dangle and the next draw would follow it.
void device_c::ForgetBound(d3d9_com::IUnknown* _object) {
  TouchKey();
  for (auto& t : textures)
    if (t == _object) t = nullptr;
  if (stream == _object) stream = nullptr;
  if (indices == _object) indices = nullptr;
  if (declaration == _object) declaration = nullptr;
  if (vertex_shader == _object) vertex_shader = nullptr;
  if (pixel_shader == _object) pixel_shader = nullptr;
  // Drawing falls back to the back buffer, and both the uniforms and the GL state made from the
  // target's size must be made again.
  if (render_target == _object) render_target = back_buffer, TouchUniforms(), TouchDrawState();
  // GL may hand the released buffer's name to a new buffer. BindVertices compares names, so it
  // could otherwise take the new buffer for the old one and keep attribute pointers to storage
  // that is gone.
  if (_object->Kind() == d3d9_kind_vertex_buffer) held_.attributes_valid = false;
  // GL may give a released object's names (framebuffer, texture) to the next one.
  ForgetGlState();
}

// ---- frame calls

HRESULT device_c::TestCooperativeLevel() {
  switch (seam.loss) {
    case seam_t::loss_lost:
      return D3DERR_DEVICELOST;
    case seam_t::loss_resettable:
      return D3DERR_DEVICENOTRESET;
    default:
      return S_OK;
  }
}

HRESULT device_c::GetDeviceCaps(D3DCAPS9* _caps) {
  if (!_caps) return D3DERR_INVALIDCALL;
  if (InjectedFailure(d3d9_test::failure_caps, "GetDeviceCaps failed")) return D3DERR_NOTAVAILABLE;
  *_caps = caps_;
  return S_OK;
}

HRESULT device_c::GetSwapChain(UINT _index, IDirect3DSwapChain9** _chain) {
  if (_index != 0 || !_chain) return D3DERR_INVALIDCALL;
  // The caller gets a reference of its own and must release it before a Reset, which refuses while
  // the count is above one.
  chain_->AddRef();
  *_chain = chain_;
  return S_OK;
}

HRESULT device_c::Reset(D3DPRESENT_PARAMETERS* _p) {
  if (!_p) return D3DERR_INVALIDCALL;
  // As on Direct3D: every default-pool object and every reference to the chain must be gone.
  if (seam.loss == seam_t::loss_lost || default_pool_live_ > 0 || (back_buffer && back_buffer->ReferenceCount() > 1) ||
      chain_->ReferenceCount() > 1) {
    SetError("Reset: default-pool objects or back-buffer references are alive");
    return D3DERR_INVALIDCALL;
  }
  // The order matters: the old buffers are freed before new ones are made, DefaultStates clears
  // the bindings, and CreateChain comes last because it sets the target and the viewport.
  ReleaseChain();
  DefaultStates();
  ForgetGlState();
  if (!CreateChain(*_p)) {
    // The device stays unusable but can be reset again. TestCooperativeLevel reports that it needs
    // a reset, and Present keeps refusing until a later call succeeds.
    seam.loss = seam_t::loss_resettable;
    return D3DERR_NOTAVAILABLE;
  }
  seam.loss = seam_t::loss_none;
  return S_OK;
}

HRESULT device_c::Present(const RECT* _source, const RECT* _dest, HWND _window, const void* _dirty) {
  return chain_->Present(_source, _dest, _window, _dirty, 0);
}

HRESULT swap_chain_c::Present(const RECT*, const RECT*, HWND _window, const void*, DWORD _flags) {
  device_c& d = *device_;
  ++d.seam.calls[d3d9_test::call_present];
  // Both kinds of loss answer the same here; only TestCooperativeLevel tells a lost device from
  // one that is ready to be reset.
  if (d.seam.loss != device_c::seam_t::loss_none) return D3DERR_DEVICELOST;
  // Counts down a number of pretended busy answers. This is reached only by calling Present on the
  // swap chain, since the device's own Present passes no flags.
  if ((_flags & D3DPRESENT_DONOTWAIT) && d.seam.still_drawing > 0) {
    --d.seam.still_drawing;
    return D3DERR_WASSTILLDRAWING;
  }
  // The bindings below go around held_, so the next draw must not rely on it.
  d.ForgetGlState();
  // The back buffer (resolved when multisampled) becomes the front copy.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.back_buffer->Framebuffer(d.back_buffer->Target().attached_depth));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.front.framebuffer);
  // The scissor test also clips blits, and the last draw may have left it on with a smaller
  // viewport.
  glDisable(GL_SCISSOR_TEST);
  // Source and destination rectangles are equal in size, so nothing is scaled. GL requires that
  // for resolving a multisampled buffer.
  glBlitFramebuffer(0, 0, GLint(d.width), GLint(d.height), 0, 0, GLint(d.width), GLint(d.height), GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  PresentToWindow(_window ? _window : d.present_window, d.front.framebuffer, d.width, d.height, d.present_waits,
                  d.PresentRamp());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return S_OK;
}

HRESULT swap_chain_c::GetFrontBufferData(IDirect3DSurface9* _surface) {
  return device_->GetFrontBufferData(0, _surface);
}

HRESULT swap_chain_c::GetBackBuffer(UINT _index, D3DBACKBUFFER_TYPE _type, IDirect3DSurface9** _surface) {
  return device_->GetBackBuffer(0, _index, _type, _surface);
}

HRESULT device_c::GetBackBuffer(UINT _chain, UINT _index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** _surface) {
  if (_chain != 0 || _index != 0 || !_surface || !back_buffer) return D3DERR_INVALIDCALL;
  back_buffer->AddRef();
  *_surface = back_buffer;
  return S_OK;
}

void device_c::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* _ramp) {
  if (_ramp) gamma_ = *_ramp;
}

void device_c::GetGammaRamp(UINT, D3DGAMMARAMP* _ramp) {
  if (_ramp) *_ramp = gamma_;
}

// Reads the image of the last Present into a system-memory surface. The surface must be A8R8G8B8
// and exactly the size of the back buffer, because the pixels are read straight into its memory
// with no conversion or scaling.
HRESULT device_c::GetFrontBufferData(UINT _chain, IDirect3DSurface9* _surface) {
  auto* s = ObjectOf<surface_c>(_surface);
  if (_chain != 0 || !s || s->Role() != surface_c::role_memory || s->Desc().Format != D3DFMT_A8R8G8B8 ||
      s->Desc().Width != width || s->Desc().Height != height)
    return D3DERR_INVALIDCALL;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, front.framebuffer);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, s->Memory().data());
  const format_info_t* f = FindFormat(back_format);
  // A back-buffer format whose alpha swizzle is GL_ONE has no alpha of its own, so the grab is
  // made opaque.
  if (f && f->swizzle[3] == GL_ONE) {
    // Whole pixels at a time, so that the loop vectorises: alpha is the top byte of a little-endian BGRA word.
    uint8_t* pixels = s->Memory().data();
    const size_t bytes = s->Memory().size();
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
      uint32_t pixel;
      std::memcpy(&pixel, pixels + i, 4);
      pixel |= 0xFF000000u;
      std::memcpy(pixels + i, &pixel, 4);
    }
  }
  if (Settings().gamma_on_grabs) {
    for (size_t i = 0; i + 3 < s->Memory().size(); i += 4) {
      uint8_t* p = &s->Memory()[i];
      // The bytes lie as blue, green, red, alpha, hence blue first. The ramp holds 16-bit entries
      // and the top byte of each is the 8-bit result; alpha is left alone.
      p[0] = uint8_t(gamma_.blue[p[0]] >> 8);
      p[1] = uint8_t(gamma_.green[p[1]] >> 8);
      p[2] = uint8_t(gamma_.red[p[2]] >> 8);
    }
  }
  return glGetError() == GL_NO_ERROR ? S_OK : D3DERR_INVALIDCALL;
}

// Copies a rectangle of a render target into memory in the target's own format, with _pitch bytes
// from one row to the next. False means that the format is unknown, that there is no framebuffer,
// or that GL reported an error.
bool device_c::ReadTarget(surface_c* _surface, const RECT& _rect, uint8_t* _out, UINT _pitch) {
  // Binds other framebuffers and may turn the scissor off.
  ForgetGlState();
  const format_info_t* f = FindFormat(_surface->Desc().Format);
  GLuint fb = _surface->Framebuffer(_surface->Target().attached_depth);
  if (!f || !fb) return false;
  GLuint resolved_fb = 0, resolved_rb = 0;
  const GLsizei w = GLsizei(_surface->Desc().Width), h = GLsizei(_surface->Desc().Height);
  // glReadPixels cannot read a multisampled framebuffer. The samples are resolved into a temporary
  // single-sample buffer first, which has the same format and size so that the blit is allowed.
  if (_surface->Target().samples > 0) {
    glGenRenderbuffers(1, &resolved_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, resolved_rb);
    glRenderbufferStorage(GL_RENDERBUFFER, f->internal, w, h);
    glGenFramebuffers(1, &resolved_fb);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved_fb);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved_rb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    fb = resolved_fb;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
  // GL counts the row length in pixels, while the pitch is in bytes: a pitch of 1024 at 4 bytes a
  // pixel gives 256.
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(_pitch / f->bytes));
  glReadPixels(_rect.left, _rect.top, _rect.right - _rect.left, _rect.bottom - _rect.top, f->external, f->type, _out);
  // This is global GL state. It goes back to 0 so that later reads take their rows as tightly
  // packed again.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (resolved_fb) glDeleteFramebuffers(1, &resolved_fb);
  if (resolved_rb) glDeleteRenderbuffers(1, &resolved_rb);
  return glGetError() == GL_NO_ERROR;
}

// ---- resources

HRESULT device_c::CreateTexture(UINT _width, UINT _height, UINT _levels, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool,
                                IDirect3DTexture9** _texture, HANDLE*) {
  if (!_texture) return D3DERR_INVALIDCALL;
  *_texture = nullptr;
  const format_info_t* f = FindFormat(_format);
  // Refuses unknown and depth formats, formats the settings turn off, empty sizes and sizes above
  // the reported caps. The output pointer is already null by then, so a caller that ignores the
  // result does not keep an old pointer.
  if (!f || f->depth || Settings().refused_formats.count(_format) || _width == 0 || _height == 0 ||
      _width > caps_.MaxTextureWidth || _height > caps_.MaxTextureHeight)
    return D3DERR_INVALIDCALL;
  // A render target must lie in the default pool, as on Direct3D, and its format must be one that
  // can be drawn into.
  if ((_usage & D3DUSAGE_RENDERTARGET) && (_pool != D3DPOOL_DEFAULT || !f->render_target)) return D3DERR_INVALIDCALL;
  // The injected failure comes after the argument checks, so wrong arguments still answer
  // D3DERR_INVALIDCALL while a failure is being simulated.
  if (InjectedFailure(d3d9_test::failure_texture, "CreateTexture failed")) return D3DERR_OUTOFVIDEOMEMORY;
  auto* t = new texture_c(this, _width, _height, _levels, _usage, *f, _pool);
  if (!t->Store().CreateGl()) {
    // GL refused the storage, so the object is given up through its reference count and the output
    // stays null.
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *_texture = t;
  return S_OK;
}

HRESULT device_c::CreateCubeTexture(UINT _edge, UINT _levels, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool,
                                    IDirect3DCubeTexture9** _texture, HANDLE*) {
  if (!_texture) return D3DERR_INVALIDCALL;
  *_texture = nullptr;
  const format_info_t* f = FindFormat(_format);
  // A cube's faces are square, so one edge is checked, against the limit for the width.
  if (!f || f->depth || Settings().refused_formats.count(_format) || _edge == 0 || _edge > caps_.MaxTextureWidth)
    return D3DERR_INVALIDCALL;
  if ((_usage & D3DUSAGE_RENDERTARGET) && (_pool != D3DPOOL_DEFAULT || !f->render_target)) return D3DERR_INVALIDCALL;
  if (InjectedFailure(d3d9_test::failure_texture, "CreateCubeTexture failed")) return D3DERR_OUTOFVIDEOMEMORY;
  auto* t = new cube_texture_c(this, _edge, _levels, _usage, *f, _pool);
  if (!t->Store().CreateGl()) {
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *_texture = t;
  return S_OK;
}

HRESULT device_c::CreateVolumeTexture(UINT _width, UINT _height, UINT _depth, UINT _levels, DWORD _usage,
                                      D3DFORMAT _format, D3DPOOL _pool, IDirect3DVolumeTexture9** _texture, HANDLE*) {
  if (!_texture) return D3DERR_INVALIDCALL;
  *_texture = nullptr;
  const format_info_t* f = FindFormat(_format);
  const UINT extent = caps_.MaxVolumeExtent;
  // GL keeps no block-compressed 3D textures, and volumes are never drawn into.
  if (!f || f->depth || f->compressed || Settings().refused_formats.count(_format) || _width == 0 || _height == 0 ||
      _depth == 0 || _width > extent || _height > extent || _depth > extent || (_usage & D3DUSAGE_RENDERTARGET))
    return D3DERR_INVALIDCALL;
  if (InjectedFailure(d3d9_test::failure_texture, "CreateVolumeTexture failed")) return D3DERR_OUTOFVIDEOMEMORY;
  auto* t = new volume_texture_c(this, _width, _height, _depth, _levels, _usage, *f, _pool);
  if (!t->Store().CreateGl()) {
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *_texture = t;
  return S_OK;
}

HRESULT device_c::CreateVertexBuffer(UINT _length, DWORD _usage, DWORD, D3DPOOL _pool, IDirect3DVertexBuffer9** _buffer,
                                     HANDLE*) {
  if (!_buffer || _length == 0 || _pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  *_buffer = nullptr;
  if (InjectedFailure(d3d9_test::failure_vertex_buffer, "CreateVertexBuffer failed")) return D3DERR_OUTOFVIDEOMEMORY;
  auto* b = new vertex_buffer_c(this, _length, _usage, _pool);
  if (!b->Buffer().CreateGl()) {
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *_buffer = b;
  return S_OK;
}

HRESULT device_c::CreateIndexBuffer(UINT _length, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool,
                                    IDirect3DIndexBuffer9** _buffer, HANDLE*) {
  // Indices can be 16 or 32 bits wide and nothing else. DrawIndexedPrimitive relies on this, as it
  // treats any buffer that is not INDEX32 as 16-bit.
  if (!_buffer || _length == 0 || _pool == D3DPOOL_SCRATCH || (_format != D3DFMT_INDEX16 && _format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  *_buffer = nullptr;
  if (InjectedFailure(d3d9_test::failure_index_buffer, "CreateIndexBuffer failed")) return D3DERR_OUTOFVIDEOMEMORY;
  auto* b = new index_buffer_c(this, _length, _usage, _format, _pool);
  if (!b->Buffer().CreateGl()) {
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *_buffer = b;
  return S_OK;
}

HRESULT device_c::CreateRenderTarget(UINT _width, UINT _height, D3DFORMAT _format, D3DMULTISAMPLE_TYPE _samples,
                                     DWORD _quality, BOOL, IDirect3DSurface9** _surface, HANDLE*) {
  if (!_surface) return D3DERR_INVALIDCALL;
  *_surface = nullptr;
  const format_info_t* f = FindFormat(_format);
  if (!f || !f->render_target || _width == 0 || _height == 0) return D3DERR_INVALIDCALL;
  auto* s = new surface_c(
      this, surface_c::role_target,
      {_format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, _samples, _quality, _width, _height});
  if (!s->CreateGl()) {
    s->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *_surface = s;
  return S_OK;
}

HRESULT device_c::CreateOffscreenPlainSurface(UINT _width, UINT _height, D3DFORMAT _format, D3DPOOL _pool,
                                              IDirect3DSurface9** _surface, HANDLE*) {
  if (!_surface) return D3DERR_INVALIDCALL;
  *_surface = nullptr;
  const format_info_t* f = FindFormat(_format);
  // Such a surface takes the memory role and gets no CreateGl call here. That is the role
  // GetFrontBufferData asks for in its destination.
  if (!f || f->depth || _width == 0 || _height == 0 || _pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  *_surface = new surface_c(this, surface_c::role_memory,
                            {_format, D3DRTYPE_SURFACE, 0, _pool, D3DMULTISAMPLE_NONE, 0, _width, _height});
  return S_OK;
}

HRESULT device_c::StretchRect(IDirect3DSurface9* _source, const RECT* _source_rect, IDirect3DSurface9* _dest,
                              const RECT* _dest_rect, DWORD _filter) {
  auto* s = ObjectOf<surface_c>(_source);
  auto* d = ObjectOf<surface_c>(_dest);
  if (!s || !d) return D3DERR_INVALIDCALL;
  const GLuint from = s->Framebuffer(s->Target().attached_depth);
  const GLuint to = d->Framebuffer(d->Target().attached_depth);
  // Both surfaces need a framebuffer, as the copy is a blit between two of them.
  if (!from || !to) return D3DERR_INVALIDCALL;
  const RECT sr = _source_rect ? *_source_rect : RECT{0, 0, LONG(s->Desc().Width), LONG(s->Desc().Height)};
  const RECT dr = _dest_rect ? *_dest_rect : RECT{0, 0, LONG(d->Desc().Width), LONG(d->Desc().Height)};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  // From here on GL's bindings, scissor and colour mask differ from what held_ records, so the
  // next draw has to set them again.
  ForgetGlState();
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, GL_COLOR_BUFFER_BIT,
                    _filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
  return glGetError() == GL_NO_ERROR ? S_OK : D3DERR_INVALIDCALL;
}

HRESULT device_c::CreateVertexDeclaration(const D3DVERTEXELEMENT9* _elements,
                                          IDirect3DVertexDeclaration9** _declaration) {
  if (!_elements || !_declaration) return D3DERR_INVALIDCALL;
  *_declaration = nullptr;
  if (InjectedFailure(d3d9_test::failure_declaration, "CreateVertexDeclaration failed")) return E_OUTOFMEMORY;
  std::vector<D3DVERTEXELEMENT9> elements;
  for (const D3DVERTEXELEMENT9* e = _elements;; ++e) {
    elements.push_back(*e);
    if (e->Stream == 0xFF) break;
    // Gives up on a list that shows no end marker, so the loop does not run on through memory. Up
    // to 64 elements and their marker are accepted.
    if (elements.size() > 64) return D3DERR_INVALIDCALL;
  }
  *_declaration = new declaration_c(std::move(elements));
  return S_OK;
}

namespace {

// A program container's size: its header gives the byte count (see d3dx9.h).
bool ProgramBytes(const DWORD* _program, std::vector<uint8_t>* _bytes) {
  if (!_program) return false;
  const DWORD size = _program[1];
  // The header alone takes 8 bytes, so a smaller size cannot be right, and anything over 16 MiB is
  // refused before it is copied. The size covers the header too, so the copy starts at the first
  // word.
  if (size < 8 || size > (1u << 24)) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(_program);
  _bytes->assign(p, p + size);
  return true;
}

}  // namespace

HRESULT device_c::CreateVertexShader(const DWORD* _program, IDirect3DVertexShader9** _shader) {
  if (!_shader) return D3DERR_INVALIDCALL;
  *_shader = nullptr;
  std::vector<uint8_t> bytes;
  // The upper half of the first word tells the kinds of shader apart: 0xFFFE for vertex and 0xFFFF
  // for pixel shaders. ProgramBytes must stay on the left, because it rejects a null pointer
  // before the word is read.
  if (!ProgramBytes(_program, &bytes) || (_program[0] & 0xFFFF0000u) != 0xFFFE0000u) return D3DERR_INVALIDCALL;
  if (InjectedFailure(d3d9_test::failure_vertex_shader, "CreateVertexShader failed")) return E_OUTOFMEMORY;
  *_shader = new vertex_shader_c(std::move(bytes));
  return S_OK;
}

HRESULT device_c::CreatePixelShader(const DWORD* _program, IDirect3DPixelShader9** _shader) {
  if (!_shader) return D3DERR_INVALIDCALL;
  *_shader = nullptr;
  std::vector<uint8_t> bytes;
  if (!ProgramBytes(_program, &bytes) || (_program[0] & 0xFFFF0000u) != 0xFFFF0000u) return D3DERR_INVALIDCALL;
  if (InjectedFailure(d3d9_test::failure_pixel_shader, "CreatePixelShader failed")) return E_OUTOFMEMORY;
  *_shader = new pixel_shader_c(std::move(bytes));
  return S_OK;
}

// ---- states

HRESULT device_c::SetRenderTarget(DWORD _index, IDirect3DSurface9* _surface) {
  ++seam.calls[d3d9_test::call_set_render_target];
  auto* s = ObjectOf<surface_c>(_surface);
  if (_index != 0 || !s || !(s->Desc().Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  // Marked as changed even when the same surface is set again, because the call also resets the
  // viewport.
  TouchUniforms();
  TouchDrawState();
  render_target = s;
  // Direct3D sets the viewport to the whole new target.
  viewport = {0, 0, s->Desc().Width, s->Desc().Height, 0.0f, 1.0f};
  return S_OK;
}

HRESULT device_c::GetRenderTarget(DWORD _index, IDirect3DSurface9** _surface) {
  if (_index != 0 || !_surface || !render_target) return D3DERR_INVALIDCALL;
  render_target->AddRef();
  *_surface = render_target;
  return S_OK;
}

HRESULT device_c::GetDepthStencilSurface(IDirect3DSurface9** _surface) {
  if (!_surface) return D3DERR_INVALIDCALL;
  *_surface = depth;
  if (!depth) return D3DERR_NOTFOUND;
  depth->AddRef();
  return S_OK;
}

HRESULT device_c::BeginScene() {
  // Each scene starts without assumptions about GL's state, so its first draw sets everything that
  // the draws depend on.
  ForgetGlState();
  return S_OK;
}
HRESULT device_c::EndScene() { return S_OK; }

// The depth buffer goes with a target only if it is at least as large both ways and has the same
// number of samples. A 640 by 480 depth buffer does not serve a 512 by 512 target, since 480 is
// below 512. The 0 returned then means drawing without depth.
GLuint device_c::TargetDepth() const {
  if (depth && depth->Desc().Width >= render_target->Desc().Width &&
      depth->Desc().Height >= render_target->Desc().Height &&
      depth->Target().samples == render_target->Target().samples)
    return depth->Target().renderbuffer;
  return 0;
}

void device_c::BindTarget() {
  ForgetGlState();
  glBindFramebuffer(GL_FRAMEBUFFER, render_target->Framebuffer(TargetDepth()));
}

// Clears the viewport's area of the chosen buffers. Asking for depth without a depth buffer, or
// for stencil in a format without one, fails before anything is cleared.
HRESULT device_c::Clear(DWORD _count, const void* _rects, DWORD _flags, D3DCOLOR _colour, float _z, DWORD _stencil) {
  ++seam.calls[d3d9_test::call_clear];
  if (!render_target || (_count && !_rects)) return D3DERR_INVALIDCALL;
  if ((_flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) return D3DERR_INVALIDCALL;
  if ((_flags & D3DCLEAR_STENCIL) && !FindFormat(depth->Desc().Format)->stencil) return D3DERR_INVALIDCALL;
  // This also drops held_, which allows the masks and the scissor to be changed below without
  // restoring them. The next draw sets them from the render states.
  BindTarget();
  // A clear ignores the write masks and covers the viewport.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  // glClear ignores the GL viewport but obeys the scissor, so the scissor is what limits the clear
  // to the viewport's area.
  glEnable(GL_SCISSOR_TEST);
  glScissor(GLint(viewport.X), GLint(viewport.Y), GLsizei(viewport.Width), GLsizei(viewport.Height));
  const std::array<float, 4> colour = ColourOf(_colour);
  glClearColor(colour[0], colour[1], colour[2], colour[3]);
  glClearDepth(_z);
  glClearStencil(GLint(_stencil & 0xFF));
  GLbitfield bits = 0;
  if (_flags & D3DCLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
  if (_flags & D3DCLEAR_ZBUFFER) bits |= GL_DEPTH_BUFFER_BIT;
  if (_flags & D3DCLEAR_STENCIL) bits |= GL_STENCIL_BUFFER_BIT;
  glClear(bits);
  glDisable(GL_SCISSOR_TEST);
  return S_OK;
}

HRESULT device_c::SetTransform(D3DTRANSFORMSTATETYPE _state, const D3DMATRIX* _matrix) {
  ++seam.calls[d3d9_test::call_set_transform];
  if (!_matrix || DWORD(_state) >= k_transform_states) return D3DERR_INVALIDCALL;
  // Setting an equal matrix leaves the serials alone, so the next draw can skip making and sending
  // the same matrices again.
  if (std::memcmp(&transforms[_state], _matrix, sizeof(D3DMATRIX)) == 0) return S_OK;
  // The world matrices follow the transform serial alone, as they change from one draw to the next.
  ++transform_serial_;
  // View, projection and texture matrices also feed the uniforms and the program key, so they need
  // the wider mark. The world matrices begin at D3DTS_WORLD and are left out for the sake of
  // speed.
  if (_state < D3DTS_WORLD) Touch();
  transforms[_state] = *_matrix;
  return S_OK;
}

HRESULT device_c::GetTransform(D3DTRANSFORMSTATETYPE _state, D3DMATRIX* _matrix) {
  if (!_matrix || DWORD(_state) >= k_transform_states) return D3DERR_INVALIDCALL;
  *_matrix = TransformOf(_state);
  return S_OK;
}

HRESULT device_c::SetViewport(const D3DVIEWPORT9* _viewport) {
  ++seam.calls[d3d9_test::call_set_viewport];
  if (!_viewport || !render_target || _viewport->X + _viewport->Width > render_target->Desc().Width ||
      _viewport->Y + _viewport->Height > render_target->Desc().Height)
    return D3DERR_INVALIDCALL;
  // Compared before it is stored, as afterwards there would be no difference to see. The viewport
  // enters both the clip scale and offset uniforms and the GL scissor, hence the two marks.
  if (std::memcmp(&viewport, _viewport, sizeof(viewport)) != 0) TouchUniforms(), TouchDrawState();
  viewport = *_viewport;
  return S_OK;
}

HRESULT device_c::GetViewport(D3DVIEWPORT9* _viewport) {
  if (!_viewport) return D3DERR_INVALIDCALL;
  *_viewport = viewport;
  return S_OK;
}

HRESULT device_c::SetMaterial(const D3DMATERIAL9* _material) {
  ++seam.calls[d3d9_test::call_set_material];
  if (!_material) return D3DERR_INVALIDCALL;
  if (std::memcmp(&material, _material, sizeof(material)) != 0) {
    TouchUniforms();
    // The colours are uniforms, but whether they are all grey is part of the program key. Going
    // from one grey material to another, or between two coloured ones, therefore keeps the key as
    // it is.
    if (Grey(material) != Grey(*_material)) TouchKey();
  }
  material = *_material;
  return S_OK;
}

HRESULT device_c::SetLight(DWORD _index, const D3DLIGHT9* _light) {
  ++seam.calls[d3d9_test::call_set_light];
  if (!_light || _index >= 8) return D3DERR_INVALIDCALL;
  // A light feeds the key with its type and its greyness and the uniforms with its colours and
  // position, so the general mark is used.
  if (std::memcmp(&lights[_index], _light, sizeof(D3DLIGHT9)) != 0) Touch();
  lights[_index] = *_light;
  return S_OK;
}

HRESULT device_c::LightEnable(DWORD _index, BOOL _enable) {
  ++seam.calls[d3d9_test::call_light_enable];
  if (_index >= 8) return D3DERR_INVALIDCALL;
  // The key is enough here. A lit program receives all eight lights whichever are enabled, and the
  // enabled ones are picked through the light types in the key.
  if (light_enabled[_index] != (_enable != 0)) TouchKey();
  light_enabled[_index] = _enable != 0;
  return S_OK;
}

namespace {

// The states the draws set on GL themselves (see TouchDrawState): neither the program nor its uniforms are made from
// them.
bool ReadByEveryDraw(D3DRENDERSTATETYPE _state) {
  switch (_state) {
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
    case D3DRS_ZENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFUNC:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_COLORWRITEENABLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT device_c::SetRenderState(D3DRENDERSTATETYPE _state, DWORD _value) {
  ++seam.calls[d3d9_test::call_set_render_state];
  if (_state >= k_d3d_render_state_count) return D3DERR_INVALIDCALL;
  // The states split in two: those that draws set on GL directly, and those that may change the
  // program or its uniforms. A state missing from ReadByEveryDraw is still handled if it belongs
  // to the second group, but ApplyDrawState would not run again for it.
  if (render_states[_state] != _value) {
    if (ReadByEveryDraw(_state)) {
      TouchDrawState();
    } else {
      Touch();
    }
  }
  render_states[_state] = _value;
  return S_OK;
}

HRESULT device_c::GetRenderState(D3DRENDERSTATETYPE _state, DWORD* _value) {
  if (_state >= k_d3d_render_state_count || !_value) return D3DERR_INVALIDCALL;
  *_value = render_states[_state];
  return S_OK;
}

HRESULT device_c::SetTexture(DWORD _stage, IDirect3DBaseTexture9* _texture) {
  ++seam.calls[d3d9_test::call_set_texture];
  if (_stage >= 8) return D3DERR_INVALIDCALL;
  // The kind of texture, 2D, cube or volume, goes into the key, and the texture itself into the
  // bindings of the draw state. The pointer is stored without a reference, so ForgetBound must
  // clear it when the texture goes.
  if (textures[_stage] != _texture) TouchKey(), TouchDrawState();
  textures[_stage] = _texture;
  return S_OK;
}

HRESULT device_c::SetTextureStageState(DWORD _stage, D3DTEXTURESTAGESTATETYPE _state, DWORD _value) {
  ++seam.calls[d3d9_test::call_set_texture_stage_state];
  if (_stage >= 8 || _state >= k_d3d_stage_state_count) return D3DERR_INVALIDCALL;
  if (stage_states[_stage][_state] != _value) Touch();
  stage_states[_stage][_state] = _value;
  return S_OK;
}

HRESULT device_c::SetSamplerState(DWORD _sampler, D3DSAMPLERSTATETYPE _state, DWORD _value) {
  ++seam.calls[d3d9_test::call_set_sampler_state];
  // Sixteen samplers can be set, though draws read only the first eight.
  if (_sampler >= 16 || _state >= k_d3d_sampler_state_count) return D3DERR_INVALIDCALL;
  if (sampler_states[_sampler][_state] != _value) TouchDrawState();
  sampler_states[_sampler][_state] = _value;
  return S_OK;
}

HRESULT device_c::SetPaletteEntries(UINT _palette, const PALETTEENTRY* _entries) {
  if (_palette >= palettes_.size() || !_entries) return D3DERR_INVALIDCALL;
  std::copy(_entries, _entries + 256, palettes_[_palette].begin());
  return S_OK;
}

HRESULT device_c::SetCurrentTexturePalette(UINT _palette) {
  if (_palette >= palettes_.size()) return D3DERR_INVALIDCALL;
  current_palette_ = _palette;
  return S_OK;
}

HRESULT device_c::SetSoftwareVertexProcessing(BOOL _software) {
  ++seam.calls[d3d9_test::call_set_software_vertex_processing];
  // Only a mixed device can switch.
  if (!(behaviour_ & D3DCREATE_MIXED_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
  software_ = _software != 0;
  return S_OK;
}

HRESULT device_c::SetVertexDeclaration(IDirect3DVertexDeclaration9* _declaration) {
  ++seam.calls[d3d9_test::call_set_vertex_declaration];
  // No Touch call is needed, because CurrentLayout compares the declaration's serial and the FVF
  // code on each draw. A declaration and an FVF code replace each other, so setting one clears the
  // other.
  declaration = _declaration;
  if (_declaration) fvf = 0;
  return S_OK;
}

HRESULT device_c::SetFVF(DWORD _fvf) {
  ++seam.calls[d3d9_test::call_set_fvf];
  fvf = _fvf;
  declaration = nullptr;
  return S_OK;
}

HRESULT device_c::SetVertexShader(IDirect3DVertexShader9* _shader) {
  ++seam.calls[d3d9_test::call_set_vertex_shader];
  // Serials, as a released shader's address may come back as another's.
  const uint64_t serial = _shader ? static_cast<vertex_shader_c*>(_shader)->Serial() : 0;
  if (serial != vertex_shader_serial_) TouchKey();
  vertex_shader_serial_ = serial;
  vertex_shader = _shader;
  return S_OK;
}

HRESULT device_c::SetPixelShader(IDirect3DPixelShader9* _shader) {
  ++seam.calls[d3d9_test::call_set_pixel_shader];
  const uint64_t serial = _shader ? static_cast<pixel_shader_c*>(_shader)->Serial() : 0;
  if (serial != pixel_shader_serial_) TouchKey();
  pixel_shader_serial_ = serial;
  pixel_shader = _shader;
  return S_OK;
}

HRESULT device_c::SetVertexShaderConstantF(UINT _register, const float* _data, UINT _count) {
  ++seam.calls[d3d9_test::call_set_vertex_shader_constant];
  // Each register is four floats. The sum is made in size_t so that a large register number cannot
  // wrap around in 32 bits and pass the check.
  if (!_data || (size_t(_register) + _count) * 4 > vertex_constants.size()) return D3DERR_INVALIDCALL;
  // Bits, not values: -0 and NaN reach the programs as they are.
  if (std::memcmp(&vertex_constants[size_t(_register) * 4], _data, size_t(_count) * 16) != 0) TouchRegisters();
  std::copy(_data, _data + _count * 4, vertex_constants.begin() + _register * 4);
  return S_OK;
}

HRESULT device_c::SetPixelShaderConstantF(UINT _register, const float* _data, UINT _count) {
  ++seam.calls[d3d9_test::call_set_pixel_shader_constant];
  if (!_data || (size_t(_register) + _count) * 4 > pixel_constants.size()) return D3DERR_INVALIDCALL;
  // Bits, not values: -0 and NaN reach the programs as they are.
  if (std::memcmp(&pixel_constants[size_t(_register) * 4], _data, size_t(_count) * 16) != 0) TouchRegisters();
  std::copy(_data, _data + _count * 4, pixel_constants.begin() + _register * 4);
  return S_OK;
}

HRESULT device_c::SetStreamSource(UINT _stream, IDirect3DVertexBuffer9* _buffer, UINT _offset, UINT _stride) {
  ++seam.calls[d3d9_test::call_set_stream_source];
  if (_stream >= caps_.MaxStreams && _stream != 0) return D3DERR_INVALIDCALL;
  if (_stream != 0) return S_OK;  // only stream 0 is drawn from
  stream = _buffer;
  stream_offset = _offset;
  stream_stride = _stride;
  return S_OK;
}

HRESULT device_c::SetIndices(IDirect3DIndexBuffer9* _buffer) {
  ++seam.calls[d3d9_test::call_set_indices];
  indices = _buffer;
  return S_OK;
}

// ---- drawing

HRESULT device_c::DrawPrimitive(D3DPRIMITIVETYPE _type, UINT _start_vertex, UINT _count) {
  auto* vb = ObjectOf<vertex_buffer_c>(stream);
  if (!vb) return D3DERR_INVALIDCALL;
  seam.last_draw.indexed = false;
  seam.last_draw.first = _start_vertex;
  seam.last_draw.base_vertex = 0;
  seam.last_draw.vertex_count = 0;
  // The first vertex goes into the byte offset, so Draw always starts at vertex 0: offset 64,
  // start 10 and stride 32 give byte 384.
  return Draw(_type, _count, nullptr, 0, stream_stride, vb->Buffer().Gl(),
              stream_offset + size_t(_start_vertex) * stream_stride, nullptr, 0, 0, 0, 0);
}

HRESULT device_c::DrawIndexedPrimitive(D3DPRIMITIVETYPE _type, INT _base_vertex, UINT, UINT _vertices,
                                       UINT _start_index, UINT _count) {
  auto* vb = ObjectOf<vertex_buffer_c>(stream);
  auto* ib = ObjectOf<index_buffer_c>(indices);
  if (!vb || !ib) return D3DERR_INVALIDCALL;
  seam.last_draw.indexed = true;
  seam.last_draw.first = _start_index;
  seam.last_draw.base_vertex = _base_vertex;
  seam.last_draw.vertex_count = _vertices;
  const bool wide = ib->Format() == D3DFMT_INDEX32;
  // The index offset is in bytes, and the base vertex is passed on to GL instead of being added to
  // the buffer offset. Meshes sharing a vertex buffer then keep the same attribute pointers, and
  // BindVertices has nothing to do between them.
  return Draw(_type, _count, nullptr, 0, stream_stride, vb->Buffer().Gl(), stream_offset, nullptr,
              wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, ib->Buffer().Gl(), size_t(_start_index) * (wide ? 4 : 2),
              _base_vertex);
}

HRESULT device_c::DrawPrimitiveUP(D3DPRIMITIVETYPE _type, UINT _count, const void* _data, UINT _stride) {
  if (!_data || _stride == 0) return D3DERR_INVALIDCALL;
  // The data has no stated length, so it follows from the primitives: two triangles of a list at
  // stride 24 are 6 * 24 = 144 bytes.
  const UINT bytes = VertexCount(_type, _count) * _stride;
  return Draw(_type, _count, _data, bytes, _stride, 0, 0, nullptr, 0, 0, 0, 0);
}

HRESULT device_c::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE _type, UINT _min_index, UINT _vertices, UINT _count,
                                         const void* _indices, D3DFORMAT _index_format, const void* _data,
                                         UINT _stride) {
  if (!_data || !_indices || _stride == 0) return D3DERR_INVALIDCALL;
  // The data pointer stands for vertex 0 even when the lowest index is higher, so the skipped
  // vertices are uploaded too. A minimum index of 4 with 8 vertices at stride 24 gives 12 * 24 =
  // 288 bytes, and the indices work unshifted.
  const UINT bytes = (_min_index + _vertices) * _stride;
  return Draw(_type, _count, _data, bytes, _stride, 0, 0, _indices,
              _index_format == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, 0, 0, 0);
}

// The shared end of the draw calls. A non-null _vertices or _indices means data in memory,
// uploaded here; otherwise the GL buffer and offset are used. An _index_type of 0 means a draw
// without indices.
HRESULT device_c::Draw(D3DPRIMITIVETYPE _type, UINT _count, const void* _vertices, UINT _vertex_bytes, UINT _stride,
                       GLuint _buffer, size_t _buffer_offset, const void* _indices, GLenum _index_type,
                       GLuint _index_buffer, size_t _index_offset, GLint _base_vertex) {
  // The call is recorded before the early returns below, so draws that put nothing on the screen
  // are counted as well.
  ++seam.calls[d3d9_test::call_draw];
  seam.last_draw.type = _type;
  seam.last_draw.primitives = _count;
  seam.last_draw.stride = _stride;
  seam.last_draw.from_memory = _vertices != nullptr;
  if (_vertices) {
    const auto* p = static_cast<const uint8_t*>(_vertices);
    seam.last_draw.vertices.assign(p, p + _vertex_bytes);
  } else {
    seam.last_draw.vertices.clear();
  }
  if (_count == 0 || !render_target) return S_OK;
  // Draws with shaders that carry no GLSL are recorded only.
  if ((vertex_shader && static_cast<vertex_shader_c*>(vertex_shader)->Body().empty()) ||
      (pixel_shader && static_cast<pixel_shader_c*>(pixel_shader)->Body().empty()))
    return S_OK;
  // The layout comes before the program, because its FVF code is the first word of the program
  // key.
  const vertex_layout_t* layout = CurrentLayout();
  if (!layout) return D3DERR_INVALIDCALL;
  ff_program_t* program = nullptr;
  if (!ApplyFfState(layout->fvf, &program)) return D3DERR_INVALIDCALL;
  if (!held_.vertex_array) glBindVertexArray(vao_);
  // Attribute pointers and the index buffer binding are stored in the vertex array object, so it
  // must be bound before BindVertices and before the index buffer.
  held_.vertex_array = true;
  GLuint buffer = _buffer;
  size_t offset = _buffer_offset;
  if (_vertices) {
    glBindBuffer(GL_ARRAY_BUFFER, stream_buffer_);
    // Gives the buffer new storage on each draw, so the driver need not wait for an earlier draw
    // that still reads the old. The buffer keeps its name, so attribute pointers set for it stay
    // usable when layout and stride repeat.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_vertex_bytes), _vertices, GL_STREAM_DRAW);
    buffer = stream_buffer_;
    offset = 0;
  }
  BindVertices(buffer, offset, _stride);
  if (seam.count_draw_states) NoteDrawState(*program);
  const GLsizei vertices = GLsizei(VertexCount(_type, _count));
  if (_index_type) {
    if (_indices) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_stream_buffer_);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(vertices) * (_index_type == GL_UNSIGNED_INT ? 4 : 2), _indices,
                   GL_STREAM_DRAW);
      // The memory indices have replaced the index buffer binding, and a later draw from a real
      // index buffer must see that. Its comparison against the held name then binds it again.
      held_.index_buffer = index_stream_buffer_;
      _index_offset = 0;
    } else if (held_.index_buffer != _index_buffer) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _index_buffer);
      held_.index_buffer = _index_buffer;
    }
    // With an index buffer bound, GL takes the pointer argument as a byte offset into it.
    glDrawElementsBaseVertex(PrimitiveMode(_type), vertices, _index_type, reinterpret_cast<const void*>(_index_offset),
                             _base_vertex);
  } else {
    glDrawArrays(PrimitiveMode(_type), 0, vertices);
  }
  return glGetError() == GL_NO_ERROR ? S_OK : D3DERR_INVALIDCALL;
}

// What llvmpipe keys a program's variants on: blending, depth, stencil and colour mask, the target's format, and the
// format, kind and filtering of each texture the program samples.
void device_c::NoteDrawState(const ff_program_t& _program) {
  const DWORD* rs = render_states;
  // Factors and functions of a blend or test that is off select no variant of their own.
  const bool blend = rs[D3DRS_ALPHABLENDENABLE], depth = rs[D3DRS_ZENABLE], stencil = rs[D3DRS_STENCILENABLE];
  std::vector<DWORD> state = {_program.program,
                              DWORD(render_target->Desc().Format),
                              rs[D3DRS_COLORWRITEENABLE],
                              blend ? rs[D3DRS_SRCBLEND] : 0,
                              blend ? rs[D3DRS_DESTBLEND] : 0,
                              blend ? rs[D3DRS_BLENDOP] : 0,
                              depth ? rs[D3DRS_ZFUNC] : 0,
                              depth ? rs[D3DRS_ZWRITEENABLE] : 0,
                              stencil ? rs[D3DRS_STENCILFUNC] : 0,
                              stencil ? rs[D3DRS_STENCILPASS] : 0};
  // Only the stages the program has are noted; textures left bound on later stages have no effect
  // on it.
  for (UINT i = 0; i < _program.stages; ++i) {
    const texture_store_c* t = textures[i] ? StoreOf(textures[i]) : nullptr;
    state.push_back(t ? DWORD(t->Format().format) : 0);
    state.push_back(t ? DWORD(t->GlTarget()) : 0);
    for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_ADDRESSU,
                                  D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
      state.push_back(sampler_states[i][s]);
  }
  seam.draw_states.insert(std::move(state));
}

// Gives the layout of the current vertex format, or null if it cannot be drawn from. It is rebuilt
// only when the declaration's serial or the FVF code differs. A refused format is remembered as
// well, so repeated draws with it do not walk the declaration again.
const device_c::vertex_layout_t* device_c::CurrentLayout() {
  const std::array<uint64_t, 2> source = {declaration ? static_cast<declaration_c*>(declaration)->Serial() : 0, fvf};
  if (!layout_ || source != layout_source_) MakeLayout(source);
  return layout_drawable_ ? layout_.get() : nullptr;
}

void device_c::MakeLayout(const std::array<uint64_t, 2>& _source) {
  if (!layout_) layout_ = std::make_unique<vertex_layout_t>();
  layout_drawable_ = VertexLayout(layout_.get());
  layout_source_ = _source;
}

void device_c::BindVertices(GLuint _buffer, size_t _offset, UINT _stride) {
  // Draws of one layout from one place leave the attributes as they are.
  const std::array<uint64_t, 5> bound = {layout_source_[0], layout_source_[1], _buffer, _offset, _stride};
  // The layout's source stands for the layout itself, which keeps the comparison at five numbers
  // instead of a walk over the attributes. It relies on CurrentLayout having run for this draw.
  if (held_.attributes_valid && bound == vertices_bound_) return;
  vertices_bound_ = bound;
  PointAttributes(_buffer, _offset, _stride);
}

void device_c::PointAttributes(GLuint _buffer, size_t _offset, UINT _stride) {
  // glVertexAttribPointer records the buffer bound at the time of its call, so the binding has to
  // come first.
  glBindBuffer(GL_ARRAY_BUFFER, _buffer);
  for (GLuint i = 0; i < k_attribute_count; ++i) {
    const vertex_layout_t::attribute_t& a = layout_->attributes[i];
    // An absent attribute is all zeros, and a present one has a size other than zero. The first
    // number therefore also tells whether the attribute array is enabled.
    const std::array<size_t, 6> now =
        a.size ? std::array<size_t, 6>{size_t(a.size), a.type, a.normalised, _stride, _buffer, _offset + a.offset}
               : std::array<size_t, 6>{};
    std::array<size_t, 6>& held = held_.attributes[i];
    const bool was_enabled = held[0] != 0;
    if (!held_state_t::Changed(held_.attributes_valid, held, now)) continue;
    if (!a.size) {
      glDisableVertexAttribArray(i);
      continue;
    }
    // An attribute is enabled when it was absent before or when GL's state is unknown. If only its
    // place changed, the new pointer is enough.
    if (!held_.attributes_valid || !was_enabled) glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, a.size, a.type, a.normalised, GLsizei(_stride),
                          reinterpret_cast<const void*>(_offset + a.offset));
  }
  // Set after the loop, because until then the old flag has to force each attribute to be set when
  // GL's state was unknown.
  held_.attributes_valid = true;
}

// Runs the current vertex stage over vertices in memory and returns its outputs through transform
// feedback, with nothing rasterised. It draws points, so each vertex is processed once and written
// in input order. _stages receives the number of captured texture stages, which fixes the size of
// a vertex in _out.
bool device_c::RunVertexStage(const void* _vertices, UINT _count, UINT _stride, std::vector<float>* _out,
                              UINT* _stages) {
  const vertex_layout_t* layout = nullptr;
  ff_program_t* program = nullptr;
  if (!_vertices || !_count || !_stride || !render_target || !(layout = CurrentLayout())) return false;
  // An error an earlier call left would otherwise be taken for the capture's own.
  if (const GLenum pending = glGetError(); pending != GL_NO_ERROR) {
    SetError("vertex stage: GL error " + std::to_string(pending) + " left by an earlier call");
    return false;
  }
  // The flag is part of the program key and so selects a program built for capture. It is cleared
  // right after the lookup, also when that fails, so that ordinary draws do not pick up such a
  // program.
  capturing_ = true;
  const bool applied = ApplyFfState(layout->fvf, &program);
  capturing_ = false;
  if (!applied) return false;
  *_stages = program->captured;
  // Each vertex is three vec4 outputs and one more for each captured stage. With two stages that
  // is 20 floats, so 100 vertices take 2000 floats, or 8000 bytes.
  const size_t floats = size_t(4) * (3 + program->captured) * _count;
  GLuint capture = 0, written_query = 0;
  glGenBuffers(1, &capture);
  glGenQueries(1, &written_query);
  glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, capture);
  glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, GLsizeiptr(floats * 4), nullptr, GL_STREAM_READ);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, capture);
  glBindVertexArray(vao_);
  held_.vertex_array = true;
  glBindBuffer(GL_ARRAY_BUFFER, stream_buffer_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(_count) * _stride), _vertices, GL_STREAM_DRAW);
  BindVertices(stream_buffer_, 0, _stride);
  // Stops the points before rasterisation, so the render target stays as it is while the vertex
  // stage runs.
  glEnable(GL_RASTERIZER_DISCARD);
  glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, written_query);
  glBeginTransformFeedback(GL_POINTS);
  glDrawArrays(GL_POINTS, 0, GLsizei(_count));
  glEndTransformFeedback();
  glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
  glDisable(GL_RASTERIZER_DISCARD);
  GLuint written = 0;
  // Asking for the result waits until GL has finished the draw.
  glGetQueryObjectuiv(written_query, GL_QUERY_RESULT, &written);
  glDeleteQueries(1, &written_query);
  _out->resize(floats);
  glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, GLsizeiptr(floats * 4), _out->data());
  // Detaches the buffer from the capture slot before it is deleted, so that no later capture
  // refers to it.
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
  glDeleteBuffers(1, &capture);
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    SetError("vertex stage: GL error " + std::to_string(error));
    return false;
  }
  // The buffer holds nothing defined past the vertices written.
  if (written != _count) {
    SetError("vertex stage: " + std::to_string(written) + " of " + std::to_string(_count) + " vertices captured");
    return false;
  }
  return true;
}

// Packs the states that shape a program into a key, then looks in this device's programs, then in
// the pool, and builds one if both lack it. Word 0 is the FVF code, 1 to 16 the stage operations,
// 17 the coordinate sets, 18 the texture kinds, 19 pixel flags, 20 vertex flags, 21 light types,
// 22 coordinate generation and 23 texture transforms.
bool device_c::FindFfProgram(DWORD _fvf) {
  const DWORD* rs = render_states;
  ff_key_t key;
  key.words[0] = _fvf;
  key.capture = capturing_;
  auto* vs = static_cast<vertex_shader_c*>(vertex_shader);
  auto* ps = static_cast<pixel_shader_c*>(pixel_shader);
  if (vs) key.vertex_shader = vs->Serial();
  if (ps) key.pixel_shader = ps->Serial();
  const bool transformed = vs || (_fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  UINT stages = 0;
  // A pixel shader ignores the stage operations but may sample all eight stages' textures and coordinates.
  for (UINT i = 0; i < 8; ++i) {
    const DWORD* s = stage_states[i];
    // The first disabled stage ends the fixed-function chain, so what later stages hold makes no
    // difference to the key.
    if (!ps && s[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    // An argument the operation does not read is left out, so that what an earlier draw left there makes no
    // program of its own.
    auto pack = [](DWORD _op, DWORD _a0, DWORD _a1, DWORD _a2) {
      const DWORD read = StageArgumentsRead(_op & 31);
      // Operation in bits 0 to 4, then argument 0 from bit 5, argument 1 from bit 11 and argument
      // 2 from bit 17. Operation 4 reading texture (2) as argument 1 and current (1) as argument 2
      // packs to 4 + 4096 + 131072 = 135176 - 4 = 135172.
      return (_op & 31) | (read & 1 ? (_a0 & 63) << 5 : 0) | (read & 2 ? (_a1 & 63) << 11 : 0) |
             (read & 4 ? (_a2 & 63) << 17 : 0);
    };
    if (!ps) {
      key.words[1 + i * 2] = pack(s[D3DTSS_COLOROP], s[D3DTSS_COLORARG0], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2]);
      key.words[2 + i * 2] = pack(s[D3DTSS_ALPHAOP], s[D3DTSS_ALPHAARG0], s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2]);
    }
    key.words[17] |= (s[D3DTSS_TEXCOORDINDEX] & 7) << (i * 3);
    // Pre-transformed coordinates skip the matrix but not the projection.
    const DWORD transform = s[D3DTSS_TEXTURETRANSFORMFLAGS];
    // The low three bits give the count of transformed coordinates, held to 4 so that it fits its
    // field. Three projected coordinates on stage 1 put 3 at bit 3 and set bit 25.
    key.words[23] |= std::min<DWORD>(transform & 7, 4) << (i * 3);
    if ((transform & D3DTTFF_PROJECTED) && (transform & 7) >= 2) key.words[23] |= 1u << (24 + i);
    // Bits 16 and 17 of the state choose coordinates generated from the camera-space normal,
    // position or reflection. Pre-transformed vertices and vertex shaders bypass that stage, so
    // the choice must not split their programs.
    if (!transformed) key.words[22] |= ((s[D3DTSS_TEXCOORDINDEX] >> 16) & 3) << (i * 2);
    texture_store_c* t = textures[i] ? StoreOf(textures[i]) : nullptr;
    // Two bits per stage: 0 for no texture, 1 for 2D, 2 for cube, 3 for volume. The program needs
    // the kind because GLSL has a sampler type for each.
    if (t) key.words[18] |= (t->IsVolume() ? 3u : t->IsCube() ? 2u : 1u) << (i * 2);
    stages = i + 1;
  }
  // Bit 0 is the alpha test, bits 1 to 4 its function, 5 flat shading, 6 specular, 7 fog, and the
  // stage count starts at bit 8. An alpha test with GREATER (5) and one stage gives 1 + 10 + 256 =
  // 267. The function is left out while the test is off, so it makes no extra programs.
  key.words[19] = (rs[D3DRS_ALPHATESTENABLE] ? 1u : 0u) |
                  (rs[D3DRS_ALPHATESTENABLE] ? (rs[D3DRS_ALPHAFUNC] & 15) << 1 : 0) |
                  (rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1u << 5 : 0) | (rs[D3DRS_SPECULARENABLE] ? 1u << 6 : 0) |
                  (rs[D3DRS_FOGENABLE] ? 1u << 7 : 0) | stages << 8;
  // A table mode computes fog per pixel in place of the vertex mode: from w when the projection is w-friendly.
  const DWORD table_fog = rs[D3DRS_FOGTABLEMODE];
  if (rs[D3DRS_FOGENABLE] && table_fog != D3DFOG_NONE && table_fog <= D3DFOG_LINEAR) {
    key.words[19] |= table_fog << ff_pixel_fog_shift;
    if (TransformOf(D3DTS_PROJECTION).m[2][3] == 1.0f) key.words[19] |= ff_w_fog;
  }
  if (!transformed) {
    DWORD& vf = key.words[20];
    if (rs[D3DRS_LIGHTING]) {
      vf |= ff_lighting;
      // A colour source the vertex lacks falls back to the material.
      const D3DRENDERSTATETYPE k_sources[] = {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                                              D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE};
      for (UINT i = 0; i < 4; ++i) {
        // With COLORVERTEX off the material supplies all four colours, whatever the source states
        // say.
        DWORD source = rs[D3DRS_COLORVERTEX] ? rs[k_sources[i]] : D3DMCS_MATERIAL;
        if ((source == D3DMCS_COLOR1 && !(_fvf & D3DFVF_DIFFUSE)) ||
            (source == D3DMCS_COLOR2 && !(_fvf & D3DFVF_SPECULAR)) || source > D3DMCS_COLOR2)
          source = D3DMCS_MATERIAL;
        // Two bits for each source, with 0 for the material. Diffuse from the first colour and
        // specular from the second give 1 + 8 = 9 in the field, and a field of 0 is what the grey
        // test below looks for.
        vf |= source << (ff_sources_shift + i * 2);
      }
      // Colours from the material alone, all grey, light the three channels alike: the program lights one.
      bool grey =
          seam.grey_lighting && ((vf >> ff_sources_shift) & 255) == 0 && Grey(material) && Grey(rs[D3DRS_AMBIENT]);
      for (UINT i = 0; i < 8; ++i)
        if (light_enabled[i] && lights[i].Type >= D3DLIGHT_POINT && lights[i].Type <= D3DLIGHT_DIRECTIONAL) {
          // Two bits per light, where 0 means off or of an unknown type. A point light (1) in slot
          // 0 and a directional one (3) in slot 2 give 1 + 48 = 49. SetVertexUniforms sends no
          // lights when the whole word is 0.
          key.words[21] |= DWORD(lights[i].Type) << (i * 2);
          grey = grey && Grey(lights[i].Diffuse) && Grey(lights[i].Specular) && Grey(lights[i].Ambient);
        }
      if (grey) vf |= ff_grey;
      if (rs[D3DRS_LOCALVIEWER]) vf |= ff_local_viewer;
    }
    if (rs[D3DRS_NORMALIZENORMALS]) vf |= ff_normalize;
    // Blending with n weights uses n + 1 matrices, the last weighted 1 - the others' sum; 0WEIGHTS uses one.
    const DWORD blend = rs[D3DRS_VERTEXBLEND];
    if (blend == D3DVBF_0WEIGHTS || (blend >= 1 && blend <= 3)) {
      const DWORD position = _fvf & D3DFVF_POSITION_MASK;
      const DWORD betas = position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5 ? (position - D3DFVF_XYZB1) / 2 + 1 : 0;
      const bool indices = betas > 0 && (_fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR));
      // Takes the index beta off, as it is no weight. XYZB2 with a last-beta flag leaves one
      // weight, so a blend state of 3 is reduced to one weight and two matrices, and the program
      // reads no weight the vertex lacks.
      const DWORD available = std::min<DWORD>(betas - (indices ? 1 : 0), 3);
      const DWORD weights = blend == D3DVBF_0WEIGHTS ? 0 : std::min<DWORD>(blend, available);
      vf |= ff_blend | weights << ff_weights_shift;
      // Indexed blending needs indices in the vertex; without them the matrices are taken in
      // order.
      if (rs[D3DRS_INDEXEDVERTEXBLENDENABLE] && indices) vf |= ff_indexed;
    }
    if (rs[D3DRS_RANGEFOGENABLE]) vf |= ff_range_fog;
  }
  // Vertex fog is computed per vertex, after a vertex shader too; a table mode is computed per pixel instead.
  if (!transformed || vs) {
    const DWORD fog_mode = rs[D3DRS_FOGVERTEXMODE];
    if (rs[D3DRS_FOGENABLE] && table_fog == D3DFOG_NONE && fog_mode <= D3DFOG_LINEAR)
      key.words[20] |= fog_mode << ff_fog_shift;
  }
  // Grey lighting earns a program of its own only where the program changes anyway: after the same states lit
  // channel by channel that program stays, rather than two taking turns as grey and coloured materials do.
  if ((key.words[20] & ff_grey) && last_program_) {
    ff_key_t channels = key;
    channels.words[20] &= ~DWORD(ff_grey);
    // The comparison clears only the grey bit, so it matches just when the last draw used the same
    // states without it.
    if (channels == last_key_) key = channels;
  }
  if (!last_program_ || !(key == last_key_)) {
    auto it = programs_.find(key);
    if (it == programs_.end()) {
      ff_program_t made;
      const auto pooled = ProgramPool().find(key);
      if (pooled != ProgramPool().end()) {
        // What the program was sent belongs to the device that sent it.
        made = pooled->second;
        made.held = uniform_cache_c();
        // A value the running serials do not reach, so each group of uniforms counts as out of
        // date and is sent on the first use.
        made.sent_serial = made.registers_serial = made.world_serial = ~uint64_t(0);
        // A pooled program moves to this device instead of being shared. The destructor of its
        // owner puts it back or deletes it, so two owners would end up deleting one GL program
        // twice.
        ProgramPool().erase(pooled);
      } else {
        std::string error;
        if (!BuildFfProgram(key, &made, &error, vs ? vs->Body() : std::string(), ps ? ps->Body() : std::string())) {
          SetError("fixed-function program: " + error);
          // Leaves before last_program_ and last_key_ change, so they still match each other.
          return false;
        }
        ++ProgramsBuilt();
      }
      it = programs_.emplace(key, made).first;
    } else {
      ++seam.program_hits;
    }
    last_key_ = key;
    // A pointer into programs_, kept across draws, so the container must not move its elements
    // when others are added.
    last_program_ = &it->second;
  } else {
    ++seam.program_hits;
  }
  // Recorded only on success, so that after a failed build the next draw with these states tries
  // again.
  keyed_serial_ = key_serial_;
  return true;
}

// Brings GL to the state of this draw in three steps: the program, its uniforms, and the fixed
// state and bindings. Each step is skipped when the serials it depends on have not moved. False
// means that no program could be found or built, and then nothing has been sent.
bool device_c::ApplyFfState(DWORD _fvf, ff_program_t** _program) {
  auto* vs = static_cast<vertex_shader_c*>(vertex_shader);
  // A vertex shader does the transforms; the fixed-function vertex stage is then left out of the key.
  const bool transformed = vs || (_fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  // The key follows from the vertex format and the states the key serial counts: unless one changed, the last
  // draw's program is this draw's.
  if (last_program_ && keyed_serial_ == key_serial_ && last_key_.words[0] == _fvf && last_key_.capture == capturing_) {
    ++seam.program_hits;
  } else if (!FindFfProgram(_fvf)) {
    return false;
  }
  ff_program_t& p = *last_program_;
  const ff_key_t& key = last_key_;
  const UINT stages = p.stages;

  *_program = &p;
  if (held_.Changed(held_.program, p.program)) {
    // Must come before the uniforms, since the glUniform calls act on the program in use.
    glUseProgram(p.program);
    ++seam.program_switches;
  }
  // Handled apart from the other uniforms because it follows the transform serial, which may
  // change on each draw while the other states stand still.
  if (!transformed || vs) SetWorldUniforms(p, key);
  // The other uniforms hold what this program was last sent unless a state they come from changed since.
  if (p.sent_serial != state_serial_) {
    // The serial is stored per program. When two programs take turns and no state changes between
    // them, each still holds its own values and gets nothing again.
    p.sent_serial = state_serial_;
    // SendUniforms sends the registers as well, so their serial is brought up to date here too.
    p.registers_serial = registers_serial_;
    if (!transformed || vs) SetVertexUniforms(p, key);
    SendUniforms(p);
  } else if (p.registers_serial != registers_serial_) {
    // Draws that change only shader constants, one mesh after another.
    p.registers_serial = registers_serial_;
    SendRegisters(p);
  }
  // What the last draw bound and set stands unless a state it is made from changed since.
  if (held_.valid && drawn_serial_ == draw_serial_ && drawn_stages_ == stages) return true;
  ApplyDrawState(stages);
  drawn_serial_ = draw_serial_;
  // The stage count is compared along with the serial, because a program with more stages needs
  // textures and samplers bound that the last draw did not touch.
  drawn_stages_ = stages;
  return true;
}

// Compares each group of GL state with what held_ says is set and makes only the calls that
// differ. The framebuffer comes before depth and stencil, as those depend on whether the target
// now has a depth buffer attached.
void device_c::ApplyDrawState(UINT _stages) {
  const DWORD* rs = render_states;
  const UINT rt_w = render_target->Desc().Width, rt_h = render_target->Desc().Height;
  held_state_t& h = held_;
  // Textures made or filled (Gl() gives a texture its missing levels) bind on a unit no stage samples, so that the
  // stages' bindings stay as held.
  if (!h.valid) glActiveTexture(GL_TEXTURE0 + k_spare_unit);
  std::array<GLuint, 2> bindings[8];
  // The texture names are collected in a pass of their own. Gl() may bind textures as it fills
  // them, and doing that between the bindings below would disturb a stage's unit.
  for (UINT i = 0; i < _stages; ++i) {
    texture_store_c* t = textures[i] ? StoreOf(textures[i]) : nullptr;
    // A stage without a texture gets texture 0, so nothing of an earlier draw remains bound there.
    bindings[i] = {t ? t->GlTarget() : GL_TEXTURE_2D, t ? t->Gl() : 0};
  }
  bool units_changed = false;
  for (UINT i = 0; i < _stages; ++i) {
    const std::array<GLuint, 2>& texture = bindings[i];
    if (h.Changed(h.textures[i], texture)) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(texture[0], texture[1]);
      units_changed = true;
    }
    const DWORD* ss = sampler_states[i];
    // The sampler objects are ours alone: their parameters change only when the states they come from do.
    const std::array<DWORD, 7> sampling = {ss[D3DSAMP_ADDRESSU],    ss[D3DSAMP_ADDRESSV],  ss[D3DSAMP_ADDRESSW],
                                           ss[D3DSAMP_BORDERCOLOR], ss[D3DSAMP_MAGFILTER], ss[D3DSAMP_MINFILTER],
                                           ss[D3DSAMP_MIPFILTER]};
    if (sampler_held_[i] != sampling) {
      sampler_held_[i] = sampling;
      glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_S, GLint(AddressMode(ss[D3DSAMP_ADDRESSU])));
      glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_T, GLint(AddressMode(ss[D3DSAMP_ADDRESSV])));
      glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_R, GLint(AddressMode(ss[D3DSAMP_ADDRESSW])));
      glSamplerParameterfv(samplers_[i], GL_TEXTURE_BORDER_COLOR, ColourOf(ss[D3DSAMP_BORDERCOLOR]).data());
      // Any filter from linear up, anisotropic included, is treated as linear.
      const bool mag_linear = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
      const bool min_linear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
      const DWORD mip = ss[D3DSAMP_MIPFILTER];
      // GL folds two Direct3D states into one enum: the filter inside a level and the choice
      // between levels. Without a mip filter only the base level is read; a linear minifier with a
      // point mip filter becomes GL_LINEAR_MIPMAP_NEAREST.
      GLenum min = min_linear ? GL_LINEAR : GL_NEAREST;
      if (mip == D3DTEXF_POINT) min = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      if (mip >= D3DTEXF_LINEAR) min = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      glSamplerParameteri(samplers_[i], GL_TEXTURE_MIN_FILTER, GLint(min));
      glSamplerParameteri(samplers_[i], GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
    }
    if (h.Changed(h.samplers[i], samplers_[i])) glBindSampler(i, samplers_[i]);
  }
  if (units_changed) glActiveTexture(GL_TEXTURE0 + k_spare_unit);

  const GLuint target_depth = TargetDepth();
  const std::array<size_t, 8> bound = {size_t(render_target), target_depth,   rt_w, rt_h, viewport.X, viewport.Y,
                                       viewport.Width,        viewport.Height};
  if (h.Changed(h.target, bound)) {
    glBindFramebuffer(GL_FRAMEBUFFER, render_target->Framebuffer(target_depth));
    // Vertices reach target pixels in the program; the viewport only clips them.
    glViewport(0, 0, GLsizei(rt_w), GLsizei(rt_h));
    // The depth range stays at 0 to 1 because MinZ and MaxZ are already part of the clip scale and
    // offset. Setting them here as well would apply them twice.
    glDepthRange(0.0, 1.0);
    glEnable(GL_SCISSOR_TEST);
    // Y is passed on unflipped, as row 0 in GL holds the top row of a Direct3D target. ReadTarget
    // and GetFrontBufferData rely on the same order.
    glScissor(GLint(viewport.X), GLint(viewport.Y), GLsizei(viewport.Width), GLsizei(viewport.Height));
  }
  const DWORD cull = rs[D3DRS_CULLMODE];
  // GL takes counterclockwise triangles as front faces by default. With the top row at GL's row 0
  // the image is mirrored vertically, so triangles that are clockwise on a Direct3D screen are
  // GL's front faces.
  const std::array<GLuint, 2> raster = {GLuint(cull == D3DCULL_CW    ? GL_FRONT
                                               : cull == D3DCULL_CCW ? GL_BACK
                                                                     : GL_NONE),
                                        GLuint(rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                               : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                         : GL_FILL)};
  if (h.Changed(h.raster, raster)) {
    if (raster[0] != GL_NONE) {
      glEnable(GL_CULL_FACE);
      glCullFace(raster[0]);
    } else {
      glDisable(GL_CULL_FACE);
    }
    glPolygonMode(GL_FRONT_AND_BACK, raster[1]);
  }
  // Read after the framebuffer was requested above, because that is when the depth buffer is
  // attached or dropped.
  const bool has_depth = render_target->Target().attached_depth != 0;
  const bool depth_test = rs[D3DRS_ZENABLE] && has_depth;
  // With the test off both entries have fixed values, so changing the depth function meanwhile
  // causes no GL call. Depth writes need the test as well, which agrees with both APIs.
  const std::array<GLuint, 2> depth_state = {depth_test ? CompareFunction(rs[D3DRS_ZFUNC]) : GL_NONE,
                                             GLuint(depth_test && rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE)};
  if (h.Changed(h.depth, depth_state)) {
    if (depth_test) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(depth_state[0]);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(GLboolean(depth_state[1]));
  }
  std::array<GLuint, 12> stencil{};
  if (rs[D3DRS_STENCILENABLE] && has_depth) {
    const bool two = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    // Entry 0 is the switch, 1 the reference, 2 and 3 the read and write masks; 4 to 7 are
    // function, fail, depth fail and pass for front faces, 8 to 11 the same for back faces.
    // Without two-sided mode the back faces repeat the front's.
    stencil = {1,
               rs[D3DRS_STENCILREF] & 255,
               rs[D3DRS_STENCILMASK],
               rs[D3DRS_STENCILWRITEMASK],
               CompareFunction(rs[D3DRS_STENCILFUNC]),
               StencilOp(rs[D3DRS_STENCILFAIL]),
               StencilOp(rs[D3DRS_STENCILZFAIL]),
               StencilOp(rs[D3DRS_STENCILPASS]),
               CompareFunction(rs[two ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]),
               StencilOp(rs[two ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
               StencilOp(rs[two ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
               StencilOp(rs[two ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS])};
  }
  if (h.Changed(h.stencil, stencil)) {
    if (stencil[0]) {
      glEnable(GL_STENCIL_TEST);
      const GLint ref = GLint(stencil[1]);
      glStencilFuncSeparate(GL_FRONT, stencil[4], ref, stencil[2]);
      glStencilOpSeparate(GL_FRONT, stencil[5], stencil[6], stencil[7]);
      glStencilFuncSeparate(GL_BACK, stencil[8], ref, stencil[2]);
      glStencilOpSeparate(GL_BACK, stencil[9], stencil[10], stencil[11]);
      glStencilMask(stencil[3]);
    } else {
      glDisable(GL_STENCIL_TEST);
    }
  }
  // All zeros stands for blending off. GL_ZERO is itself 0, but the equation constant is not, so
  // an enabled blend with two zero factors is still told apart.
  std::array<GLuint, 3> blend{};
  if (rs[D3DRS_ALPHABLENDENABLE])
    blend = {BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]), BlendEquation(rs[D3DRS_BLENDOP])};
  if (h.Changed(h.blend, blend)) {
    if (rs[D3DRS_ALPHABLENDENABLE]) {
      glEnable(GL_BLEND);
      glBlendFunc(blend[0], blend[1]);
      glBlendEquation(blend[2]);
    } else {
      glDisable(GL_BLEND);
    }
  }
  const std::array<GLuint, 1> colour_mask = {rs[D3DRS_COLORWRITEENABLE] & 15};
  if (h.Changed(h.colour_mask, colour_mask)) {
    // The bits are red 1, green 2, blue 4 and alpha 8, so a mask of 7 writes the colours and keeps
    // the target's alpha.
    const GLuint cw = colour_mask[0];
    glColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
                cw & 8 ? GL_TRUE : GL_FALSE);
  }
  // Set last, when each group above has been brought into GL and the record is complete.
  h.valid = true;
}

namespace {

// Multiplies a row vector by the matrix. A _w of 1 adds the translation in the fourth row, as a
// position needs, and 0 leaves it out, as a direction needs.
void Transform3(const D3DMATRIX& _m, const D3DVECTOR& _v, float _w, float _out[3]) {
  for (int j = 0; j < 3; ++j) _out[j] = _v.x * _m.m[0][j] + _v.y * _m.m[1][j] + _v.z * _m.m[2][j] + _w * _m.m[3][j];
}

}  // namespace

// The uniforms of the registers, the target and the pixel stage.
void device_c::SendRegisters(ff_program_t& _p) {
  // The count is the number of registers this program declares, so constants beyond it are neither
  // compared nor sent.
  SendUniform(_p, uniform_e::f4, _p.vertex_registers, _p.vertex_register_count, vertex_constants.data());
  SendUniform(_p, uniform_e::f4, _p.pixel_registers, _p.pixel_register_count, pixel_constants.data());
}

void device_c::SendUniforms(ff_program_t& _p) {
  const DWORD* rs = render_states;
  SendRegisters(_p);
  const UINT rt_w = render_target->Desc().Width, rt_h = render_target->Desc().Height;
  const float target[4] = {0.0f, 0.0f, float(rt_w), float(rt_h)};
  SendUniform(_p, uniform_e::f4, _p.viewport, 1, target);
  SendUniform(_p, uniform_e::f4, _p.texture_factor, 1, ColourOf(rs[D3DRS_TEXTUREFACTOR]).data());
  SendUniform(_p, uniform_e::f3, _p.fog_colour, 1, ColourOf(rs[D3DRS_FOGCOLOR]).data());
  // Stays on the 0 to 255 scale instead of being divided down, and only the low byte of the state
  // counts.
  const float reference = float(rs[D3DRS_ALPHAREF] & 255);
  SendUniform(_p, uniform_e::f1, _p.alpha_reference, 1, &reference);
  const float fog[3] = {StateFloat(rs[D3DRS_FOGSTART]), StateFloat(rs[D3DRS_FOGEND]), StateFloat(rs[D3DRS_FOGDENSITY])};
  SendUniform(_p, uniform_e::f3, _p.fog, 1, fog);
  // Only programs with a bump stage read the bump matrices.
  if (_p.bump >= 0 || _p.luminance >= 0) {
    float bump[8][4], luminance[8][2];
    for (UINT i = 0; i < 8; ++i) {
      // Column-major mat2: u' = u + M00 du + M10 dv, v' = v + M01 du + M11 dv.
      const DWORD* st = stage_states[i];
      const D3DTEXTURESTAGESTATETYPE k_bump[] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                 D3DTSS_BUMPENVMAT11};
      // The stage states hold these values as float bits, so they are copied and not converted.
      for (int k = 0; k < 4; ++k) std::memcpy(&bump[i][k], &st[k_bump[k]], 4);
      std::memcpy(&luminance[i][0], &st[D3DTSS_BUMPENVLSCALE], 4);
      std::memcpy(&luminance[i][1], &st[D3DTSS_BUMPENVLOFFSET], 4);
    }
    SendUniform(_p, uniform_e::f4, _p.bump, 8, bump[0]);
    SendUniform(_p, uniform_e::f2, _p.luminance, 8, luminance[0]);
  }
}

void device_c::SendBlendPalette(DWORD _vertex_flags) {
  const D3DMATRIX& view = TransformOf(D3DTS_VIEW);
  // An index in a vertex may name any matrix, so indexed blending sends the whole palette.
  // Otherwise the matrices are one more than the weights: two weights need three.
  const UINT count = (_vertex_flags & ff_indexed) ? k_palette_size : ((_vertex_flags >> ff_weights_shift) & 3) + 1;
  std::vector<D3DMATRIX> palette(count);
  for (UINT i = 0; i < count; ++i) palette[i] = WorldView(TransformOf(D3DTS_WORLDMATRIX(i)), view);
  glBindBuffer(GL_UNIFORM_BUFFER, blend_buffer_);
  // Replaces only the front of the buffer. What lies behind it is left over from earlier draws and
  // is not used with this weight count.
  glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(count * sizeof(D3DMATRIX)), palette.data());
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, blend_buffer_);
}

void device_c::SetWorldUniforms(ff_program_t& _p, const ff_key_t& _key) {
  const DWORD vf = _key.words[20];
  if (vf & ff_blend) [[unlikely]]
    SendBlendPalette(vf);
  // Vertex shader programs read none of these. Unless a transform changed since, the program holds this draw's
  // matrices, as for the surfaces of one mesh.
  if (_p.world < 0 || _p.world_serial == transform_serial_) return;
  // Any transform change moves this serial, the view included, so the comparison covers both
  // factors of the matrix below.
  _p.world_serial = transform_serial_;
  const D3DMATRIX world_view = WorldView(TransformOf(D3DTS_WORLD), TransformOf(D3DTS_VIEW));
  // The four columns of the world-view matrix, then the three of the normals' matrix, padded to vec4.
  float world[28];
  // A Direct3D row is a GL column, so the sixteen floats are copied as they lie. The normal matrix
  // follows as three vec4 columns, which makes seven vec4 in all.
  std::memcpy(world, &world_view.m[0][0], sizeof(world_view));
  NormalMatrix(world_view, world + 16);
  // Sent without SendUniform's comparison, since the serial has already shown that the transforms
  // changed and a second record would only cost time.
  glUniform4fv(_p.world, 7, world);
}

void device_c::SetVertexUniforms(ff_program_t& _p, const ff_key_t& _key) {
  const D3DMATRIX& view = TransformOf(D3DTS_VIEW);
  SendUniform(_p, uniform_e::m4, _p.projection, 1, &TransformOf(D3DTS_PROJECTION).m[0][0]);
  // Clip space to the target's: the viewport's place in it, Direct3D's pixel centres and fill rule, its depth range.
  const float rt_w = float(render_target->Desc().Width), rt_h = float(render_target->Desc().Height);
  const float vx = float(viewport.X), vy = float(viewport.Y), vw = float(viewport.Width), vh = float(viewport.Height);
  // Direct3D 9 puts pixel centres at whole coordinates and GL at halves. On a full viewport 640
  // wide the x offset comes to centre / 640, which is a shift of 0.5 - k_fill_bias pixels.
  const float centre = 1.0f - 2.0f * k_fill_bias;
  // Leaving the centre shift aside, a viewport 320 wide at x 320 of a 640 target has scale 0.5 and
  // offset (640 + 320) / 640 - 1 = 0.5. Clip x from -1 to 1 then lands on 0 to 1, the right half.
  clip_scale = {vw / rt_w, vh / rt_h, viewport.MaxZ - viewport.MinZ, 1.0f};
  clip_offset = {(2.0f * vx + vw + centre) / rt_w - 1.0f, 1.0f - (2.0f * vy + vh + centre) / rt_h, viewport.MinZ, 0.0f};
  SendUniform(_p, uniform_e::f4, _p.clip_scale, 1, clip_scale.data());
  SendUniform(_p, uniform_e::f4, _p.clip_offset, 1, clip_offset.data());
  // The order is that of the program's array, and the four colours are sent as 16 consecutive
  // floats starting at the first red.
  const D3DCOLORVALUE k_material[] = {material.Diffuse, material.Specular, material.Ambient, material.Emissive};
  SendUniform(_p, uniform_e::f4, _p.material, 4, &k_material[0].r);
  SendUniform(_p, uniform_e::f1, _p.power, 1, &material.Power);
  const DWORD ambient = render_states[D3DRS_AMBIENT];
  const std::array<float, 4> ambient_light = ColourOf(ambient);
  SendUniform(_p, uniform_e::f4, _p.ambient, 1, ambient_light.data());
  // The part of the lit colour that depends on no light: emissive plus material ambient times the
  // global ambient. An emissive of 0.1 with ambients of 0.5 and 0.4 gives 0.3. It is worked out
  // once here for programs that have the uniform.
  if (_p.lit_base >= 0) {
    const D3DCOLORVALUE& e = material.Emissive;
    const D3DCOLORVALUE& a = material.Ambient;
    const float base[4] = {e.r + a.r * ambient_light[0], e.g + a.g * ambient_light[1], e.b + a.b * ambient_light[2], 0};
    SendUniform(_p, uniform_e::f4, _p.lit_base, 1, base);
  }
  // A program that uses no texture matrix has none to send.
  if (_p.texture_matrix >= 0) {
    D3DMATRIX texture[8];
    for (UINT i = 0; i < 8; ++i) texture[i] = TransformOf(D3DTS_TEXTURE0 + i);
    SendUniform(_p, uniform_e::m4, _p.texture_matrix, 8, &texture[0].m[0][0]);
  }
  // No light is enabled in this key, and everything below concerns lights only.
  if (!_key.words[21]) return;
  // Lights in camera space; the direction is normalised as Direct3D does. Made again only when the lights or the
  // view change, as most draws of a frame share both.
  camera_lights_t& c = camera_lights_;
  if (!c.valid || std::memcmp(c.lights, lights, sizeof(lights)) != 0 ||
      std::memcmp(&c.view, &view, sizeof(view)) != 0) {
    std::memcpy(c.lights, lights, sizeof(lights));
    c.view = view;
    c.valid = true;
    // Converts the disabled lights too, so that enabling one later needs no new conversion.
    for (UINT i = 0; i < 8; ++i) {
      const D3DLIGHT9& l = lights[i];
      c.diffuse[i] = l.Diffuse;
      c.specular[i] = l.Specular;
      c.ambient[i] = l.Ambient;
      Transform3(view, l.Position, 1.0f, c.position[i]);
      Transform3(view, l.Direction, 0.0f, c.direction[i]);
      float* direction = c.direction[i];
      const float length =
          std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
      // A direction of zero length stays zero instead of turning into NaN through a division by 0.
      for (int k = 0; k < 3; ++k) direction[k] = length > 0.0f ? direction[k] / length : 0.0f;
      c.attenuation[i][0] = l.Attenuation0;
      c.attenuation[i][1] = l.Attenuation1;
      c.attenuation[i][2] = l.Attenuation2;
      // Theta and Phi are full cone angles, so the half angle is what compares with the angle off
      // the axis. A Theta of 60 degrees gives cos 30, about 0.866. Cosines fall as angles grow, so
      // the inner cone has the larger number.
      c.spot[i][0] = std::cos(l.Theta * 0.5f);
      c.spot[i][1] = std::cos(l.Phi * 0.5f);
      c.spot[i][2] = l.Falloff;
      c.range[i] = l.Range;
    }
  }
  SendUniform(_p, uniform_e::f4, _p.light_diffuse, 8, &c.diffuse[0].r);
  SendUniform(_p, uniform_e::f4, _p.light_specular, 8, &c.specular[0].r);
  SendUniform(_p, uniform_e::f4, _p.light_ambient, 8, &c.ambient[0].r);
  SendUniform(_p, uniform_e::f3, _p.light_position, 8, c.position[0]);
  SendUniform(_p, uniform_e::f3, _p.light_direction, 8, c.direction[0]);
  SendUniform(_p, uniform_e::f3, _p.light_attenuation, 8, c.attenuation[0]);
  SendUniform(_p, uniform_e::f3, _p.light_spot, 8, c.spot[0]);
  SendUniform(_p, uniform_e::f1, _p.light_range, 8, c.range);
  // Material colour by light colour, channel by channel, as the vertex stage would multiply them.
  auto products = [&](GLint _location, const D3DCOLORVALUE& _material, const D3DCOLORVALUE* _lights) {
    // A program without this product has location -1, and leaving here saves the 24
    // multiplications whose result SendUniform would drop.
    if (_location < 0) return;
    float made[8][4];
    for (UINT i = 0; i < 8; ++i) {
      made[i][0] = _material.r * _lights[i].r;
      made[i][1] = _material.g * _lights[i].g;
      made[i][2] = _material.b * _lights[i].b;
      made[i][3] = 0.0f;
    }
    SendUniform(_p, uniform_e::f4, _location, 8, made[0]);
  };
  products(_p.ambient_products, material.Ambient, c.ambient);
  products(_p.diffuse_products, material.Diffuse, c.diffuse);
  products(_p.specular_products, material.Specular, c.specular);
}

}  // namespace d3d9_detail
