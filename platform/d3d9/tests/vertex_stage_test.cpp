// Untransformed vertices: transforms, lighting, vertex fog and texture coordinates drawn on the real device.
#include <cmath>
#include <cstring>

#include "d3d9_fixture.h"

using namespace d3d9_fixture;

namespace {

class VertexStageInterop : public device_test_c {};

struct lit_vertex_t {
  float x, y, z, nx, ny, nz;
};
constexpr DWORD k_lit_fvf = D3DFVF_XYZ | D3DFVF_NORMAL;

// A UV sphere as an indexed triangle list.
void Sphere(UINT _slices, UINT _stacks, float _radius, std::vector<lit_vertex_t>* _vertices,
            std::vector<uint16_t>* _indices) {
  const float pi = 3.14159265358979f;
  for (UINT j = 0; j <= _stacks; ++j) {
    const float theta = pi * float(j) / float(_stacks);
    for (UINT i = 0; i <= _slices; ++i) {
      const float phi = 2.0f * pi * float(i) / float(_slices);
      const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
      _vertices->push_back({_radius * nx, _radius * ny, _radius * nz, nx, ny, nz});
    }
  }
  for (UINT j = 0; j < _stacks; ++j)
    for (UINT i = 0; i < _slices; ++i) {
      const uint16_t a = uint16_t(j * (_slices + 1) + i), b = uint16_t(a + _slices + 1);
      _indices->insert(_indices->end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
    }
}

// Orthographic: x and y kept (one unit to the viewport's half width), camera-space z 0..1 from -1..1.
constexpr D3DMATRIX k_ortho = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}}};

D3DLIGHT9 Light(D3DLIGHTTYPE _type) {
  D3DLIGHT9 l{};
  l.Type = _type;
  l.Diffuse = {1, 1, 1, 1};
  l.Direction = {0, 0, 1};
  l.Range = 100.0f;
  l.Attenuation0 = 1.0f;
  return l;
}

void WhiteMaterial(IDirect3DDevice9* _device) {
  D3DMATERIAL9 m{};
  m.Diffuse = {1, 1, 1, 1};
  _device->SetMaterial(&m);
}

void SphereStates(IDirect3DDevice9* _device) {
  _device->SetTransform(D3DTS_PROJECTION, &k_ortho);
  _device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  _device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
}

constexpr const char* k_lambert_reference =
    "convert -size 256x256 xc:black -fx 'dx=(i-128)/96; dy=(j-128)/96; d=dx*dx+dy*dy; "
    "d<1 ? floor(255*sqrt(1-d)+0.5)/255 : 0' -depth 8 lambert.png";

TEST_F(VertexStageInterop, DirectionalLightOnASphereIsLambert) {
  ASSERT_TRUE(Create(256, 256));
  std::vector<lit_vertex_t> vertices;
  std::vector<uint16_t> indices;
  Sphere(64, 32, 0.75f, &vertices, &indices);
  SphereStates(device);
  WhiteMaterial(device);
  const D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL);
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  Magick(k_lambert_reference);

  // The same vertices through the FVF and through a declaration of the same elements.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), S_OK);
  std::string grabs[2];
  for (int pass = 0; pass < 2; ++pass) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    if (pass == 0)
      device->SetFVF(k_lit_fvf);
    else
      device->SetVertexDeclaration(declaration);
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), UINT(indices.size() / 3),
                                             indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(lit_vertex_t)),
              S_OK);
    grabs[pass] = Grab(pass == 0 ? "lambert_sphere" : "lambert_sphere_declaration");
  }
  declaration->Release();
  EXPECT_GE(Compare("PSNR", grabs[0], "lambert.png"), 40.0);
  EXPECT_EQ(Compare("AE", grabs[0], grabs[1]), 0);
}

TEST_F(VertexStageInterop, CameraSpaceNormalThroughTheSphereMatrixLooksUpLambert) {
  ASSERT_TRUE(Create(256, 256));
  Magick(k_lambert_reference);
  Magick(
      "convert -size 64x64 xc:black -fx \"xx=i-32; yy=j-32; q=(xx*xx+yy*yy)/1024; "
      "q<1 ? floor(255*pow(1-q,1/2))/255 : 0\" -depth 8 lookup.png");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> lookup = ReadImage(GrabDir() + "/lookup.png", &w, &h);
  ASSERT_EQ(lookup.size(), size_t(64 * 64 * 4));
  IDirect3DTexture9* texture = MakeTexture(device, lookup, 64, 64, D3DFMT_A8R8G8B8, 64 * 4);
  std::vector<lit_vertex_t> vertices;
  std::vector<uint16_t> indices;
  Sphere(64, 32, 0.75f, &vertices, &indices);
  SphereStates(device);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  const D3DMATRIX sphere = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 0, 0}}};
  device->SetTransform(D3DTS_TEXTURE0, &sphere);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  device->SetFVF(k_lit_fvf);
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), UINT(indices.size() / 3),
                                           indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(lit_vertex_t)),
            S_OK);
  device->SetTexture(0, nullptr);
  texture->Release();
  EXPECT_GE(Compare("PSNR", Grab("sphere_map_lookup"), "lambert.png"), 30.0);
}

}  // namespace
