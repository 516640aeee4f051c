// Texture functions run over every texel: the function's body as a pixel program drawn over each level (each cube
// face, each volume slice) of an offscreen target, read back and written into the texture through its locks.
#include <cstring>

#include "d3d9/d3d9_local.h"
#include "d3d9/d3dx9.h"
#include "d3d9/saved_gl.h"

namespace {

// The texel's centre in v_coord0 (a cube face's direction), its size in v_coord1, over a quad covering the target.
const char* const k_fill_vertex =
    "#version 330 core\n"
    "uniform vec3 u_corner[4];\n"
    "uniform vec3 u_size;\n"
    "out vec4 v_diffuse, v_specular, v_coord0, v_coord1, v_coord2, v_coord3, v_coord4, v_coord5, v_coord6, v_coord7;\n"
    "void main() {\n"
    "  vec2 q = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n"
    "  gl_Position = vec4(q * 2.0 - 1.0, 0.0, 1.0);\n"
    "  v_coord0 = vec4(u_corner[gl_VertexID], 1.0);\n"
    "  v_coord1 = vec4(u_size, 1.0);\n"
    "  v_diffuse = vec4(1.0); v_specular = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "  v_coord2 = v_coord3 = v_coord4 = v_coord5 = v_coord6 = v_coord7 = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "}\n";

// Draws the function over targets and hands each level's texels (blue, green, red, alpha) to a writer.
class fill_c {
 public:
  bool Start(const DWORD* _function) {
    d3dx9::program_view_t view;
    if (!d3dx9::ReadProgram(_function, &view) || view.version != d3dx9::k_texture_function_version) return false;
    std::string error;
    if (!d3d9_detail::MakeContextCurrent(&error)) return false;
    program_ = glCreateProgram();
    const std::string pixel =
        "#version 330 core\nin vec4 v_diffuse, v_specular, v_coord0, v_coord1, v_coord2, v_coord3, v_coord4, "
        "v_coord5, v_coord6, v_coord7;\nuniform vec4 pc[32];\nout vec4 o_colour;\n#define main shader_main\n" +
        view.body + "\n#undef main\nvoid main() { shader_main(); }\n";
    if (!d3d9_detail::CompileStage(GL_VERTEX_SHADER, k_fill_vertex, program_) ||
        !d3d9_detail::CompileStage(GL_FRAGMENT_SHADER, pixel, program_))
      return false;
    glLinkProgram(program_);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) return false;
    glGenVertexArrays(1, &vao_);
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &colour_);
    return true;
  }

  ~fill_c() {
    if (colour_) glDeleteRenderbuffers(1, &colour_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
  }

  // One level (face, slice): corners at (u, v) = (0, 0), (1, 0), (0, 1), (1, 1) of the texel grid, rows read top
  // first into _out.
  void Draw(UINT _width, UINT _height, const float _corners[12], const float _size[3], uint8_t* _out) {
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    if (_width != width_ || _height != height_) {
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(_width), GLsizei(_height));
      width_ = _width;
      height_ = _height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glViewport(0, 0, GLsizei(_width), GLsizei(_height));
    glUseProgram(program_);
    glUniform3fv(glGetUniformLocation(program_, "u_corner"), 4, _corners);
    glUniform3fv(glGetUniformLocation(program_, "u_size"), 1, _size);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // GL's row 0 is the quad's v = 0 edge: the texture's top row.
    glReadPixels(0, 0, GLsizei(_width), GLsizei(_height), GL_BGRA, GL_UNSIGNED_BYTE, _out);
  }

 private:
  d3d9_detail::saved_gl_c saved_;
  GLuint program_ = 0, vao_ = 0, framebuffer_ = 0, colour_ = 0;
  UINT width_ = 0, height_ = 0;
};

bool Fillable(D3DFORMAT _format) { return _format == D3DFMT_A8R8G8B8 || _format == D3DFMT_X8R8G8B8; }

// Copies tightly packed rows into a locked level.
void CopyRows(const uint8_t* _from, UINT _width, UINT _rows, uint8_t* _to, INT _pitch) {
  for (UINT y = 0; y < _rows; ++y)
    std::memcpy(_to + size_t(y) * size_t(_pitch), _from + size_t(y) * _width * 4, _width * 4);
}

// The direction of a cube face's texel (u, v) in [0, 1]: faces +X, -X, +Y, -Y, +Z, -Z.
void CubeCorner(UINT _face, float _u, float _v, float* _out) {
  const float s = _u * 2 - 1, t = _v * 2 - 1;
  const float k_faces[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
  std::memcpy(_out, k_faces[_face], sizeof(float) * 3);
}

// Every level of a 2-D texture (one face: texel centres) or a cube texture (six faces: directions).
template <typename texture_t, typename lock_t, typename unlock_t>
HRESULT FillFaces(texture_t* _texture, const DWORD* _function, UINT _faces, lock_t _lock, unlock_t _unlock) {
  fill_c fill;
  if (!fill.Start(_function)) return D3DERR_INVALIDCALL;
  for (UINT level = 0; level < _texture->GetLevelCount(); ++level) {
    D3DSURFACE_DESC desc{};
    if (_texture->GetLevelDesc(level, &desc) != S_OK || !Fillable(desc.Format)) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> texels(size_t(desc.Width) * desc.Height * 4);
    const float size[3] = {1.0f / float(desc.Width), 1.0f / float(desc.Height), 0};
    for (UINT face = 0; face < _faces; ++face) {
      float corners[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
      if (_faces == 6)
        for (int c = 0; c < 4; ++c) CubeCorner(face, float(c & 1), float(c >> 1), corners + c * 3);
      fill.Draw(desc.Width, desc.Height, corners, size, texels.data());
      D3DLOCKED_RECT locked{};
      if (_lock(face, level, &locked) != S_OK) return D3DERR_INVALIDCALL;
      CopyRows(texels.data(), desc.Width, desc.Height, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
      if (_unlock(face, level) != S_OK) return D3DERR_INVALIDCALL;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT D3DXFillTextureTX(IDirect3DTexture9* _texture, const DWORD* _function, const D3DXVECTOR4* _constants, UINT) {
  if (!_texture || _constants) return D3DERR_INVALIDCALL;
  return FillFaces(
      _texture, _function, 1,
      [&](UINT, UINT _level, D3DLOCKED_RECT* _locked) { return _texture->LockRect(_level, _locked, nullptr, 0); },
      [&](UINT, UINT _level) { return _texture->UnlockRect(_level); });
}

HRESULT D3DXFillCubeTextureTX(IDirect3DCubeTexture9* _texture, const DWORD* _function, const D3DXVECTOR4* _constants,
                              UINT) {
  if (!_texture || _constants) return D3DERR_INVALIDCALL;
  return FillFaces(
      _texture, _function, 6,
      [&](UINT _face, UINT _level, D3DLOCKED_RECT* _locked) {
        return _texture->LockRect(D3DCUBEMAP_FACES(_face), _level, _locked, nullptr, 0);
      },
      [&](UINT _face, UINT _level) { return _texture->UnlockRect(D3DCUBEMAP_FACES(_face), _level); });
}

HRESULT D3DXFillVolumeTextureTX(IDirect3DVolumeTexture9* _texture, const DWORD* _function,
                                const D3DXVECTOR4* _constants, UINT) {
  if (!_texture || _constants) return D3DERR_INVALIDCALL;
  fill_c fill;
  if (!fill.Start(_function)) return D3DERR_INVALIDCALL;
  for (UINT level = 0; level < _texture->GetLevelCount(); ++level) {
    D3DVOLUME_DESC desc{};
    if (_texture->GetLevelDesc(level, &desc) != S_OK || !Fillable(desc.Format)) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> texels(size_t(desc.Width) * desc.Height * 4);
    const float size[3] = {1.0f / float(desc.Width), 1.0f / float(desc.Height), 1.0f / float(desc.Depth)};
    D3DLOCKED_BOX locked{};
    if (_texture->LockBox(level, &locked, nullptr, 0) != S_OK) return D3DERR_INVALIDCALL;
    for (UINT slice = 0; slice < desc.Depth; ++slice) {
      const float w = (float(slice) + 0.5f) / float(desc.Depth);
      const float corners[12] = {0, 0, w, 1, 0, w, 0, 1, w, 1, 1, w};
      fill.Draw(desc.Width, desc.Height, corners, size, texels.data());
      CopyRows(texels.data(), desc.Width, desc.Height,
               static_cast<uint8_t*>(locked.pBits) + size_t(slice) * size_t(locked.SlicePitch), locked.RowPitch);
    }
    if (_texture->UnlockBox(level) != S_OK) return D3DERR_INVALIDCALL;
  }
  return S_OK;
}
