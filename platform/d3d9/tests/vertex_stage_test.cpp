// Untransformed vertices: transforms, lighting, vertex fog and texture coordinates drawn on the real device.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d9_fixture.h"

using namespace d3d9_fixture;

namespace {

// The body can stay empty because the tests take what they use from device_test_c and the
// d3d9_fixture namespace; deriving from it gives these tests a suite name of their own.
class VertexStageInterop : public device_test_c {};

// The member order is the layout the device reads: position at byte 0, normal at byte 12, 24 bytes
// in all. Changing it means changing k_lit_fvf, the declaration offsets in the first test and the
// strides together.
struct lit_vertex_t {
  float x, y, z, nx, ny, nz;
};
constexpr DWORD k_lit_fvf = D3DFVF_XYZ | D3DFVF_NORMAL;

// A UV sphere as an indexed triangle list.
void Sphere(UINT _slices, UINT _stacks, float _radius, std::vector<lit_vertex_t>* _vertices,
            std::vector<uint16_t>* _indices) {
  // Each ring repeats its first vertex at phi = 2 pi, so there are (slices + 1) * (stacks + 1)
  // vertices; 64 by 32 gives 65 * 33 = 2145. That total has to stay within what 16-bit indices can
  // address. Vertex 0 is the top pole, with normal (0, 1, 0), up to rounding.
  const float pi = 3.14159265358979f;
  for (UINT j = 0; j <= _stacks; ++j) {
    const float theta = pi * float(j) / float(_stacks);
    for (UINT i = 0; i <= _slices; ++i) {
      const float phi = 2.0f * pi * float(i) / float(_slices);
      const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
      // The unit direction from the centre serves as the normal, and scaled by the radius it is
      // the position, so the normals are of unit length whatever the radius.
      _vertices->push_back({_radius * nx, _radius * ny, _radius * nz, nx, ny, nz});
    }
  }
  for (UINT j = 0; j < _stacks; ++j)
    for (UINT i = 0; i < _slices; ++i) {
      // b is the vertex one ring below a, which is slices + 1 further on because of the repeated
      // seam vertex. Each cell gives two triangles; in the rows that touch a pole one of them has
      // no area.
      const uint16_t a = uint16_t(j * (_slices + 1) + i), b = uint16_t(a + _slices + 1);
      _indices->insert(_indices->end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
    }
}

// Orthographic: x and y kept (one unit to the viewport's half width), camera-space z 0..1 from -1..1.
constexpr D3DMATRIX k_ortho = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}}};

// A white light that shines along +z from the origin. Attenuation0 = 1 with the other two factors
// at zero leaves point and spot lights unattenuated inside their range, and keeps the attenuation
// divisor from being zero. Ambient, specular, Theta and Phi stay zero until a test sets them.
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
  // Zero ambient, emissive and specular leave the lit colour as light diffuse times the cosine
  // alone, which is what the reference formulas compute.
  D3DMATERIAL9 m{};
  m.Diffuse = {1, 1, 1, 1};
  _device->SetMaterial(&m);
}

void SphereStates(IDirect3DDevice9* _device) {
  _device->SetTransform(D3DTS_PROJECTION, &k_ortho);
  // With culling off the winding of the generated triangles does not matter.
  _device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Stage 0 passes the vertex colour through unchanged, so a pixel shows the interpolated result
  // of lighting and no texture takes part.
  _device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
}

// A sphere of radius 0.75 under the sphere states, drawn from memory.
struct sphere_t {
  // Building the sphere also sets device states, so a test that wants a different projection, cull
  // mode or stage 0 colour source has to set it after the constructor has run.
  sphere_t(IDirect3DDevice9* _device, UINT _slices, UINT _stacks) {
    Sphere(_slices, _stacks, 0.75f, &vertices, &indices);
    SphereStates(_device);
  }
  // The caller chooses the vertex format first, by FVF or by declaration; it must describe the 24
  // bytes of lit_vertex_t, as the stride is fixed here.
  HRESULT Draw(IDirect3DDevice9* _device) const {
    return _device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), UINT(indices.size() / 3),
                                           indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(lit_vertex_t));
  }
  std::vector<lit_vertex_t> vertices;
  std::vector<uint16_t> indices;
};

// Each test writes its own copy: tests run in parallel in one grab folder.
std::string LambertReference(const std::string& _name) {
  // The radius 0.75 covers 0.75 * 128 = 96 pixels around the centre (128, 128). With d the squared
  // distance in radii, sqrt(1 - d) is the depth part of the sphere's normal, which is the cosine
  // to a light along the view axis. For a pixel 48 to the right, d = 0.25 and 255 * 0.866 = 220.8
  // rounds to 221. Outside the disc the image is black, like the cleared target.
  return "convert -size 256x256 xc:black -fx 'dx=(i-128)/96; dy=(j-128)/96; d=dx*dx+dy*dy; "
         "d<1 ? floor(255*sqrt(1-d)+0.5)/255 : 0' -depth 8 " +
         _name;
}

TEST_F(VertexStageInterop, DirectionalLightOnASphereIsLambert) {
  ASSERT_TRUE(Create(256, 256));
  const sphere_t sphere(device, 64, 32);
  WhiteMaterial(device);
  const D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL);
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  Magick(LambertReference("lambert.png"));

  // The same vertices through the FVF and through a declaration of the same elements.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), S_OK);
  std::string grabs[2];
  for (int pass = 0; pass < 2; ++pass) {
    // Depth is cleared along with colour, as the second pass draws the same surface at the same
    // depths and should start as the first did.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Setting an FVF and setting a declaration each replace the other as the current vertex
    // format, so each pass exercises just one of the two routes.
    if (pass == 0)
      device->SetFVF(k_lit_fvf);
    else
      device->SetVertexDeclaration(declaration);
    ASSERT_EQ(sphere.Draw(device), S_OK);
    grabs[pass] = Grab(pass == 0 ? "lambert_sphere" : "lambert_sphere_declaration");
  }
  declaration->Release();
  // The drawn sphere is made of flat triangles with colours interpolated between vertices, so it
  // can only come close to the exact formula. The two vertex formats describe the same bytes and
  // must agree in every pixel.
  EXPECT_GE(Compare("PSNR", grabs[0], "lambert.png"), 40.0);
  EXPECT_EQ(Compare("AE", grabs[0], grabs[1]), 0);
}

TEST_F(VertexStageInterop, CameraSpaceNormalThroughTheSphereMatrixLooksUpLambert) {
  ASSERT_TRUE(Create(256, 256));
  Magick(LambertReference("lambert_for_lookup.png"));
  // Each texel holds the height of a unit sphere above its place on the disc, which is the Lambert
  // term for the normal pointing there. At i = 48, j = 32, q = 256 / 1024 = 0.25 and the stored
  // level is floor(220.8) = 220.
  Magick(
      "convert -size 64x64 xc:black -fx \"xx=i-32; yy=j-32; q=(xx*xx+yy*yy)/1024; "
      "q<1 ? floor(255*pow(1-q,1/2))/255 : 0\" -depth 8 lookup.png");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> lookup = ReadImage(GrabDir() + "/lookup.png", &w, &h);
  // Checked before the upload, since MakeTexture is told 64 rows of 64 * 4 bytes and a failed or
  // differently sized image would not hold them.
  ASSERT_EQ(lookup.size(), size_t(64 * 64 * 4));
  IDirect3DTexture9* texture = MakeTexture(device, lookup, 64, 64, D3DFMT_A8R8G8B8, 64 * 4);
  const sphere_t ball(device, 64, 32);
  // With lighting off and the texture as the only colour source, whatever shading appears must
  // come from the lookup by normal.
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetTexture(0, texture);
  // This has to follow the construction of ball, whose states select the diffuse colour for this
  // argument.
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  // Maps a normal to u = 0.5 nx + 0.5 and v = 0.5 - 0.5 ny and drops nz; the halves are added
  // through the fourth row. A normal facing the camera lands on the texture's middle (0.5, 0.5).
  // The y factor is negative because texture rows run downwards: the upward normal (0, 1, 0) gives
  // v = 0.
  const D3DMATRIX sphere = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 0, 0}}};
  device->SetTransform(D3DTS_TEXTURE0, &sphere);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  // At the silhouette the coordinates reach 0 and 1. Wrapping would filter across to the opposite
  // edge, where column 63 of the middle row still holds level 63, and lighten the rim that should
  // be black.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  device->SetFVF(k_lit_fvf);
  ASSERT_EQ(ball.Draw(device), S_OK);
  device->SetTexture(0, nullptr);
  texture->Release();
  // The limit is lower than for vertex lighting because the shading passes through a 64 by 64
  // table of rounded-down levels that is filtered over a sphere 192 pixels wide.
  EXPECT_GE(Compare("PSNR", Grab("sphere_map_lookup"), "lambert_for_lookup.png"), 30.0);
}

// A 16 x 16 grid at camera depth 0.5 facing the camera, its vertices on the centres of pixels 2, 6, .. 62 of a 64 x 64
// target.
void Grid(std::vector<lit_vertex_t>* _vertices, std::vector<uint16_t>* _indices) {
  // k_ortho and the viewport send x to (x + 1) * 32, so (2 + 4 i) / 32 - 1 lands exactly on pixel
  // 2 + 4 i. Direct3D 9 puts pixel centres on whole coordinates, so the pixel there shows the
  // vertex's own colour rather than a mix of neighbours. The test can therefore read vertex
  // results straight from the image.
  for (UINT j = 0; j < 16; ++j)
    for (UINT i = 0; i < 16; ++i)
      _vertices->push_back({float(2 + 4 * i) / 32.0f - 1.0f, 1.0f - float(2 + 4 * j) / 32.0f, 0.5f, 0, 0, -1});
  for (UINT j = 0; j < 15; ++j)
    for (UINT i = 0; i < 15; ++i) {
      // Rows are 16 vertices long, so a + 16 is the vertex below a. The 15 by 15 cells make 450
      // triangles.
      const uint16_t a = uint16_t(j * 16 + i), b = uint16_t(a + 16);
      _indices->insert(_indices->end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
    }
}

TEST_F(VertexStageInterop, PointSpotAndFogAtTheGridVerticesFollowTheFormulas) {
  ASSERT_TRUE(Create(64, 64));
  std::vector<lit_vertex_t> vertices;
  std::vector<uint16_t> indices;
  Grid(&vertices, &indices);
  const float theta = 0.6f, phi = 1.2f;
  // The order carries meaning: the kinds from fog_linear onwards are the fog cases, and the loop
  // tells them apart with >=.
  enum kind_e { point, spot, fog_linear, fog_exp, fog_linear_depth };
  const struct {
    kind_e kind;
    const char* name;
  } k_cases[] = {{point, "grid_point"},
                 {spot, "grid_spot"},
                 {fog_linear, "grid_fog_linear_range"},
                 {fog_exp, "grid_fog_exp_range"},
                 {fog_linear_depth, "grid_fog_linear"}};
  // The cases share one device, so each sets every state that another case may have changed.
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    device->SetTransform(D3DTS_PROJECTION, &k_ortho);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    WhiteMaterial(device);
    const bool fog = c.kind >= fog_linear;
    // The fog cases run unlit. The vertices carry no colour, which Direct3D then takes as white,
    // and fogging white towards black leaves the fog factor itself as the pixel value.
    device->SetRenderState(D3DRS_LIGHTING, !fog);
    device->SetRenderState(D3DRS_FOGENABLE, fog);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, c.kind == fog_exp ? D3DFOG_EXP : D3DFOG_LINEAR);
    // Range fog measures the distance from the camera to the vertex, plain fog only its depth. The
    // grid lies at one depth, so the ranged cases vary over it while fog_linear_depth gives one
    // level throughout.
    device->SetRenderState(D3DRS_RANGEFOGENABLE, c.kind != fog_linear_depth);
    device->SetRenderState(D3DRS_FOGSTART, FloatState(c.kind == fog_linear_depth ? 0.2f : 0.5f));
    device->SetRenderState(D3DRS_FOGEND, FloatState(c.kind == fog_linear_depth ? 1.0f : 1.2f));
    device->SetRenderState(D3DRS_FOGDENSITY, FloatState(1.5f));
    // The light sits at the camera, the origin, because its position is left at zero.
    D3DLIGHT9 light = Light(c.kind == spot ? D3DLIGHT_SPOT : D3DLIGHT_POINT);
    // Inside the range this attenuation differs at each distance. The corner vertices, about 1.42
    // away, lie beyond the range of 1 and get no light; the spot case keeps the range of 100 and
    // no attenuation.
    if (c.kind == point) {
      light.Range = 1.0f;
      light.Attenuation0 = 0.2f;
      light.Attenuation1 = 0.5f;
      light.Attenuation2 = 1.0f;
    }
    light.Theta = theta;
    light.Phi = phi;
    light.Falloff = 2.0f;
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetFVF(k_lit_fvf);
    // The vertex range and triangle count come from the vectors, so the arguments stay right if
    // the grid changes; the pixel lookup below still assumes 16 by 16.
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), UINT(indices.size() / 3),
                                             indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(lit_vertex_t)),
              S_OK);
    UINT w = 0, h = 0;
    const std::vector<uint8_t> grab = ReadImage(Grab(c.name), &w, &h);
    ASSERT_EQ(grab.size(), size_t(64 * 64 * 4));
    int black = 0;
    for (UINT j = 0; j < 16; ++j)
      for (UINT i = 0; i < 16; ++i) {
        const lit_vertex_t& v = vertices[j * 16 + i];
        // Camera and light are both at the origin, so this one distance serves the attenuation,
        // the cosine and range fog.
        const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        float expected = 0.0f;
        if (c.kind == point) {
          // v.z / d is the cosine between the normal (0, 0, -1) and the direction back to the
          // light. For the vertices nearest the middle d is about 0.508 and the quotient about
          // 1.38, which the clamp below brings to 255.
          expected = d > light.Range ? 0.0f : (v.z / d) / (0.2f + 0.5f * d + d * d);
        } else if (c.kind == spot) {
          // The light points along +z, so the cosine between its axis and the vertex is again v.z
          // / d. Theta and Phi are full cone angles, hence the halves: inner is about 0.955 and
          // outer about 0.825.
          const float rho = v.z / d, inner = std::cos(theta / 2), outer = std::cos(phi / 2);
          const float factor =
              rho > inner ? 1.0f : (rho <= outer ? 0.0f : std::pow((rho - outer) / (inner - outer), 2.0f));
          // The exponent 2 in the factor is the light's Falloff. For i = 10, j = 8, rho is 0.843,
          // the factor (0.0179 / 0.13) squared = 0.019 and the expected level 4; one vertex
          // further right rho is 0.749, outside the cone, and the level is 0.
          expected = (v.z / d) * factor;
        } else if (c.kind == fog_linear) {
          // Near the middle (1.2 - 0.508) / 0.7 = 0.989, level 252. At the corners the value is
          // negative and is clamped to full fog, which is black.
          expected = (1.2f - d) / (1.2f - 0.5f);
        } else if (c.kind == fog_exp) {
          // The exponential never reaches zero inside the grid: from level 119 near the middle it
          // only fades outwards, which is why this case is left out of the check for black
          // vertices.
          expected = std::exp(-d * 1.5f);
        } else {
          // Depth 0.5 between start 0.2 and end 1 gives 0.625, level 159, at every vertex however
          // far from the axis.
          expected = (1.0f - 0.5f) / (1.0f - 0.2f);
        }
        // The top-left fill rule leaves the pixels under the right and bottom edges undrawn.
        if (i == 15 || j == 15) expected = 0.0f;
        // Clamped before rounding, because the formulas above can leave 0..1 at both ends while a
        // pixel cannot.
        const int level = int(std::lround(std::min(std::max(expected, 0.0f), 1.0f) * 255.0f));
        // The byte offset of pixel (2 + 4 i, 2 + 4 j) at four bytes a pixel: for i = 1, j = 0 it
        // is (2 * 64 + 6) * 4 = 536.
        const uint8_t* p = &grab[(size_t(2 + 4 * j) * 64 + 2 + 4 * i) * 4];
        black += level == 0;
        // Light, material and fog are all grey, so the three colour bytes share one expected level
        // and their order does not matter. One level of difference is allowed for rounding.
        for (int channel = 0; channel < 3; ++channel) {
          EXPECT_NEAR(p[channel], level, 1) << "vertex " << i << ", " << j;
        }
      }
    // The ranges cut off some vertices, and fog reaches some, for the test to show anything.
    if (c.kind == point || c.kind == spot || c.kind == fog_linear) {
      EXPECT_GT(black, 0);
    }
  }
}

// 32 bytes, in the order that D3DFVF_XYZ, D3DFVF_NORMAL and D3DFVF_TEX1 with its two floats
// prescribe.
struct textured_vertex_t {
  float x, y, z, nx, ny, nz;
  float u, v;
};

TEST_F(VertexStageInterop, VertexStageRunAloneGivesPositionsColoursAndCoordinates) {
  ASSERT_TRUE(Create(64, 64));
  device->SetTransform(D3DTS_PROJECTION, &k_ortho);
  // The shift by 0.25 in x tells the spaces apart: it must appear in the screen position and in
  // the camera-space coordinates of stage 1.
  const D3DMATRIX world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.25f, 0, 0, 1}}};
  device->SetTransform(D3DTS_WORLD, &world);
  WhiteMaterial(device);
  D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL);
  light.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  // Stage 0: the set's (u, v, 1, 0) through a matrix that moves it; stage 1: camera-space position.
  const D3DMATRIX shift = {{{1, 0, 0, 0}, {0, 2, 0, 0}, {0.5f, 0.125f, 0, 0}, {0, 0, 0, 0}}};
  device->SetTransform(D3DTS_TEXTURE0, &shift);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  // Stage 1 is off by default and has to be switched on for its coordinates to count. Selecting
  // the second argument, by default the current colour, passes stage 0's result on unchanged.
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  // Facing the light, then turned 60 degrees from it.
  const textured_vertex_t vertices[2] = {{0, 0, 0, 0, 0, -1, 0.25f, 0.5f},
                                         {-0.5f, 0.5f, 0.5f, 0.8660254f, 0, -0.5f, 1, 1}};
  const std::vector<d3d9_test::processed_vertex_t> out =
      d3d9_test::RunVertexStage(device, vertices, 2, sizeof(textured_vertex_t));
  ASSERT_EQ(out.size(), 2u);
  // The second vertex moves to x = -0.25, y = 0.5, which a 64 by 64 viewport places at (0.75 * 32,
  // 0.5 * 32) = (24, 16). Its depth is 0.5 * 0.5 + 0.5 = 0.75, and its normal makes 60 degrees
  // with the light, so lambert is 0.5.
  const struct {
    float x, y, z, lambert, u, v;
  } k_expected[] = {{40, 32, 0.5f, 1.0f, 0.75f, 1.125f}, {24, 16, 0.75f, 0.5f, 1.5f, 2.125f}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& v = out[i];
    const auto& e = k_expected[i];
    EXPECT_NEAR(v.x, e.x, 1e-4f);
    EXPECT_NEAR(v.y, e.y, 1e-4f);
    EXPECT_NEAR(v.z, e.z, 1e-6f);
    // The orthographic projection leaves w at 1, so its reciprocal is 1 too.
    EXPECT_NEAR(v.rhw, 1.0f, 1e-6f);
    EXPECT_NEAR(v.diffuse[0], 0.5f * e.lambert, 1e-5f);
    EXPECT_NEAR(v.diffuse[1], 0.25f * e.lambert, 1e-5f);
    EXPECT_NEAR(v.diffuse[2], 1.0f * e.lambert, 1e-5f);
    // Alpha is the material's diffuse alpha and is not scaled by the angle to the light, unlike
    // the three channels above.
    EXPECT_NEAR(v.diffuse[3], 1.0f, 1e-6f);
    ASSERT_EQ(v.coords.size(), 2u);
    EXPECT_NEAR(v.coords[0][0], e.u, 1e-6f);
    EXPECT_NEAR(v.coords[0][1], e.v, 1e-6f);
    // Stage 1 returns the position after world and view but before the projection: x holds the
    // world shift, and z is the input z rather than the halved and offset depth.
    EXPECT_NEAR(v.coords[1][0], vertices[i].x + 0.25f, 1e-6f);
    EXPECT_NEAR(v.coords[1][1], vertices[i].y, 1e-6f);
    EXPECT_NEAR(v.coords[1][2], vertices[i].z, 1e-6f);
  }
}

// One vertex at (0.3, 0, 0.5) facing the camera, lit head-on by a white directional light, under each state: the
// output the state acts on against Direct3D's formula.
TEST_F(VertexStageInterop, LightingSourcesSpecularTexgenAndFogOfOneVertex) {
  ASSERT_TRUE(Create(16, 16));
  struct vertex_t {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse, specular;
  };
  // Red, green and blue differ within each colour and between the two, so a swapped channel or a
  // wrong source shows. They are 128, 64, 32 in the diffuse and 32, 192, 64 in the specular
  // colour.
  const vertex_t vertex = {0.3f, 0, 0.5f, 0, 0, -1, 0xFF804020, 0xFF20C040};
  // The squared length is 0.09 + 0.25 = 0.34. eye is the unit vector from the vertex back to the
  // camera at the origin.
  const float p[3] = {0.3f, 0, 0.5f}, length = std::sqrt(0.34f), eye[3] = {-0.3f / length, 0, -0.5f / length};
  // Blinn: the half vector of the light (0, 0, -1) and the eye, against the normal (0, 0, -1).
  const float h[3] = {eye[0], 0, eye[2] - 1}, hl = std::sqrt(h[0] * h[0] + h[2] * h[2]);
  // The normal is (0, 0, -1), so its product with the half vector is -h[2] / hl, about 0.964;
  // raised to the material's power of 8 that is about 0.744.
  const float blinn = std::pow(-h[2] / hl, 8.0f);
  const float n_dot_i = -p[2] / length;  // the reflection of the view ray p / |p| about the normal
  // Every lit colour holds the light's ambient 0.1 times the material's ambient, and the material's emissive.
  const float ar = 0.1f, ag = 0.05f, ab = 0.125f;
  enum output_e { diffuse, specular, fog, coords };
  const struct {
    const char* what;
    // The lambdas capture nothing, which lets them convert to plain function pointers; the device
    // has to be passed in.
    void (*states)(IDirect3DDevice9*);
    output_e output;
    // The fog case fills only the first value and the check reads only that one.
    float expected[3];
  } k_cases[] = {
      {"vertex colour as the diffuse material",
       [](IDirect3DDevice9*) {},
       diffuse,
       {128 / 255.0f + ar, 64 / 255.0f + ag, 32 / 255.0f + ab}},
      {"material without colour vertex",
       [](IDirect3DDevice9* _d) { _d->SetRenderState(D3DRS_COLORVERTEX, 0); },
       diffuse,
       {0.25f + ar, 0.5f + ag, 0.75f + ab}},
      {"ambient and emissive from the material",
       [](IDirect3DDevice9* _d) {
         _d->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
         // The vertex colour would otherwise replace the material's diffuse, as the defaults below
         // name it as the source. Red becomes 0.25 + 64 / 255 + 0.1, about 0.601.
         _d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
       },
       diffuse,
       {0.25f + 64 / 255.0f + 0.1f, 0.5f + 0.5f * (64 / 255.0f + 0.1f), 0.75f + 0.125f}},
      {"ambient from the vertex colour",
       [](IDirect3DDevice9* _d) {
         _d->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
         _d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
         // The vertex colour now multiplies the sum of the global and the light's ambient: red is
         // 0.25 + 0.502 * 0.351, about 0.426. Blue gains ambient light here, which the material's
         // zero withheld in the case before.
         _d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
       },
       diffuse,
       {0.25f + 128 / 255.0f * (64 / 255.0f + 0.1f), 0.5f + 64 / 255.0f * (64 / 255.0f + 0.1f),
        0.75f + 0.125f + 32 / 255.0f * (64 / 255.0f + 0.1f)}},
      {"specular of the vertex's second colour with power 8",
       [](IDirect3DDevice9* _d) { _d->SetRenderState(D3DRS_SPECULARENABLE, 1); },
       specular,
       {32 / 255.0f * blinn, 192 / 255.0f * blinn, 64 / 255.0f * blinn}},
      {"reflection vector",
       [](IDirect3DDevice9* _d) {
         // The expected vector is i - 2 (n . i) n with i = p / |p|. As n is (0, 0, -1), x is
         // unchanged at about 0.514 and z turns from 0.857 to -0.857.
         _d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
       },
       coords,
       {p[0] / length, 0, p[2] / length + 2 * n_dot_i}},
      {"exp2 fog of the depth",
       [](IDirect3DDevice9* _d) {
         _d->SetRenderState(D3DRS_FOGENABLE, 1);
         _d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
         // Depth 0.5 times density 1.5 is 0.75, and exp(-0.75 * 0.75) is about 0.570.
         _d->SetRenderState(D3DRS_FOGDENSITY, FloatState(1.5f));
       },
       fog,
       {std::exp(-0.75f * 0.75f)}},
      {"normals scaled by the world matrix",
       [](IDirect3DDevice9* _d) {
         // Normals go through the inverse transpose, so doubling the positions halves the normals.
         // The diffuse part drops to half, 128 to 64 in red, while the ambient and emissive parts
         // in ar, ag and ab stay, as they do not depend on the normal.
         const D3DMATRIX twice = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
         _d->SetTransform(D3DTS_WORLD, &twice);
       },
       diffuse,
       {64 / 255.0f + ar, 32 / 255.0f + ag, 16 / 255.0f + ab}},
      {"normals scaled, then normalised",
       [](IDirect3DDevice9* _d) {
         const D3DMATRIX twice = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
         _d->SetTransform(D3DTS_WORLD, &twice);
         // Bringing the halved normal back to unit length restores the full diffuse part of the
         // first case, under the same world matrix.
         _d->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
       },
       diffuse,
       {128 / 255.0f + ar, 64 / 255.0f + ag, 32 / 255.0f + ab}},
  };
  D3DMATERIAL9 material{};
  material.Diffuse = {0.25f, 0.5f, 0.75f, 1};
  material.Ambient = {1, 0.5f, 0, 1};
  material.Emissive = {0, 0, 0.125f, 1};
  material.Specular = {1, 1, 1, 1};
  // This power is the exponent 8 in blinn above; the two have to change together.
  material.Power = 8;
  D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL);
  light.Specular = {1, 1, 1, 1};
  light.Ambient = {0.1f, 0.1f, 0.1f, 1};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    device->SetTransform(D3DTS_WORLD, &identity);
    // These are the states that the cases change, put back before each one so that no case depends
    // on those before it. A new case that touches another state needs an entry here.
    const std::pair<D3DRENDERSTATETYPE, DWORD> k_defaults[] = {
        {D3DRS_COLORVERTEX, 1},     {D3DRS_AMBIENT, 0},
        {D3DRS_SPECULARENABLE, 0},  {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_FOGENABLE, 0},       {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_NORMALIZENORMALS, 0}};
    for (const auto& d : k_defaults) device->SetRenderState(d.first, d.second);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetMaterial(&material);
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    // Called after the defaults are set, so that the case's own settings win.
    c.states(device);
    const auto out = d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex));
    ASSERT_EQ(out.size(), 1u);
    // Fog arrives in the alpha of the specular colour. Only the chosen branch is evaluated, so
    // at(0) asks for a coordinate set in the reflection case alone.
    const float* got = c.output == diffuse    ? out[0].diffuse
                       : c.output == specular ? out[0].specular
                       : c.output == fog      ? &out[0].specular[3]
                                              : out[0].coords.at(0).data();
    for (int k = 0; k < (c.output == fog ? 1 : 3); ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-5f) << k;
  }
}

TEST_F(VertexStageInterop, ValuesReuseTheProgramAndKeyStatesMakeAnother) {
  ASSERT_TRUE(Create(16, 16));
  device->SetFVF(k_lit_fvf);
  const lit_vertex_t vertex = {0, 0, 0, 0, 0, -1};
  D3DLIGHT9 light = Light(D3DLIGHT_POINT);
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  // The first run makes sure that a program for these states exists before the counts below are
  // taken as the baseline.
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  const int programs = d3d9_test::ProgramCount(device), hits = d3d9_test::ProgramCacheHits(device);
  // Matrices, light values, material and fog values are uniforms.
  light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
  light.Position = {1, 2, 3};
  device->SetLight(0, &light);
  WhiteMaterial(device);
  device->SetTransform(D3DTS_WORLD, &k_ortho);
  device->SetRenderState(D3DRS_FOGEND, FloatState(4.0f));
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  EXPECT_EQ(d3d9_test::ProgramCount(device), programs);
  // Exactly one more hit shows that the second run found the first run's program, rather than
  // skipping the lookup or building anything.
  EXPECT_EQ(d3d9_test::ProgramCacheHits(device), hits + 1);
  // The light's type, fog and the normalising of normals change the code.
  light.Type = D3DLIGHT_SPOT;
  device->SetLight(0, &light);
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  device->SetRenderState(D3DRS_FOGENABLE, 1);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  device->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  // One program each for the spot light, the exponential vertex fog and the normalised normals.
  EXPECT_EQ(d3d9_test::ProgramCount(device), programs + 3);
  // So are the pixel stage's values: texture factor, alpha reference, fog colour and range, bump matrix.
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  // This run builds the fourth program, for the alpha test. The five value changes after it must
  // leave the count at four.
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80402010);
  device->SetRenderState(D3DRS_ALPHAREF, 99);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
  device->SetRenderState(D3DRS_FOGSTART, FloatState(0.25f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, FloatState(0.5f));
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  EXPECT_EQ(d3d9_test::ProgramCount(device), programs + 4);
  // The alpha function, a stage's operation and table fog change the code.
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  ASSERT_EQ(d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex)).size(), 1u);
  // Three more: the LESS comparison, the ADD operation and linear table fog.
  EXPECT_EQ(d3d9_test::ProgramCount(device), programs + 7);
}

// The camera-space position and normal (stages 0 and 1) and the lit colour of two vertices under a world matrix with
// negative zeros, through three views: the identity, the identity with negative zeros (the same product, worked out
// in full), and a shift sent after them, which reaches the vertices.
TEST_F(VertexStageInterop, TheWorldViewUnderTheIdentityViewIsTheFullProduct) {
  ASSERT_TRUE(Create(16, 16));
  device->SetTransform(D3DTS_PROJECTION, &k_ortho);
  WhiteMaterial(device);
  const D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL);
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  // Generated coordinates bring the camera-space vectors out of the vertex stage, where they can
  // be compared directly.
  const DWORD k_sources[] = {D3DTSS_TCI_CAMERASPACEPOSITION, D3DTSS_TCI_CAMERASPACENORMAL};
  for (DWORD stage = 0; stage < 2; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, k_sources[stage]);
  }
  device->SetFVF(k_lit_fvf);
  const float n = -0.0f;
  // A turn about y with cosine 0.6 and sine 0.8, then a shift by (0.125, -0, 0.25). The second
  // normal (0.8, -0, -0.6) gets z = -0.64 - 0.36 = -1.
  const D3DMATRIX world = {{{0.6f, n, -0.8f, 0}, {n, 1, n, n}, {0.8f, n, 0.6f, n}, {0.125f, n, 0.25f, 1}}};
  device->SetTransform(D3DTS_WORLD, &world);
  // The first vertex's camera y sums only products with the world's column of negative zeros: it keeps their sign
  // unless the world-view matrix turns them +0, as the product does.
  const lit_vertex_t vertices[2] = {{0, n, 0, 0, 0, -1}, {0.25f, n, -0.5f, 0.8f, n, -0.6f}};
  const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  // It compares equal to the identity element by element, since -0.0f == 0.0f, yet differs from it
  // in its bits.
  const D3DMATRIX signed_identity = {{{1, n, n, n}, {n, 1, n, n}, {n, n, 1, n}, {n, n, n, 1}}};
  const D3DMATRIX shift = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, -0.25f, 0, 1}}};
  std::vector<d3d9_test::processed_vertex_t> out[3];
  const D3DMATRIX* views[3] = {&identity, &signed_identity, &shift};
  // The shift comes last, so a world-view product left over from the earlier views would show in
  // its results.
  for (int i = 0; i < 3; ++i) {
    device->SetTransform(D3DTS_VIEW, views[i]);
    out[i] = d3d9_test::RunVertexStage(device, vertices, 2, sizeof(lit_vertex_t));
    ASSERT_EQ(out[i].size(), 2u);
  }
  for (int v = 0; v < 2; ++v) {
    SCOPED_TRACE(v);
    const d3d9_test::processed_vertex_t &a = out[0][v], &b = out[1][v], &shifted = out[2][v];
    // Comparing bytes distinguishes +0 from -0, which == does not. The length is an offset from
    // the start of the struct, so this covers the members before coords and relies on x being the
    // first.
    EXPECT_EQ(std::memcmp(&a.x, &b.x, offsetof(d3d9_test::processed_vertex_t, coords)), 0);
    ASSERT_EQ(a.coords.size(), 2u);
    ASSERT_EQ(b.coords, a.coords);
    // The vector comparison above treats the two zeros as equal, so the signs of the position are
    // checked separately.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::signbit(a.coords[0][k]), std::signbit(b.coords[0][k]));
    ASSERT_EQ(shifted.coords.size(), 2u);
    EXPECT_FLOAT_EQ(shifted.coords[0][0], a.coords[0][0] + 0.5f);
    EXPECT_FLOAT_EQ(shifted.coords[0][1], a.coords[0][1] - 0.25f);
    // A shift moves positions but not normals, so stage 1 stays the same.
    EXPECT_EQ(shifted.coords[1], a.coords[1]);
  }
  // The first vertex sits at the world's origin; the second's normal turns onto -z, facing the light head-on.
  EXPECT_FALSE(std::signbit(out[0][0].coords[0][1]));
  EXPECT_FLOAT_EQ(out[0][0].coords[0][0], 0.125f);
  EXPECT_FLOAT_EQ(out[0][0].coords[0][2], 0.25f);
  EXPECT_NEAR(out[0][1].coords[1][2], -1.0f, 1e-6f);
  EXPECT_NEAR(out[0][1].diffuse[0], 1.0f, 1e-6f);
}

// A light in any slot, alone or with others, and a texture matrix on any stage reach the vertex with their own
// values.
TEST_F(VertexStageInterop, EveryLightSlotAndTextureMatrixStageReachesTheVertex) {
  ASSERT_TRUE(Create(16, 16));
  WhiteMaterial(device);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  const textured_vertex_t vertex = {0, 0, 0, 0, 0, -1, 0.25f, 0.5f};
  // Every slot gets a colour of its own, so a missing, extra or swapped light changes the sum. The
  // values are fractions over powers of two, which floats hold exactly and add up without rounding
  // here.
  auto colour = [](DWORD _light) {
    return D3DCOLORVALUE{float(_light + 1) / 64.0f, float(8 - _light) / 128.0f, _light & 1 ? 0.25f : 0.0625f, 1.0f};
  };
  // Only u is doubled, from 0.25 to 0.5, which marks the stage whose matrix was applied.
  const D3DMATRIX doubled = {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
  const struct {
    std::vector<DWORD> lights;
    DWORD matrix_stage;
  } k_cases[] = {{{0}, 0}, {{3}, 1}, {{7}, 2}, {{2, 6}, 2}, {{0, 1, 2, 3, 4, 5, 6, 7}, 1}};
  for (DWORD s = 0; s < 3; ++s) {
    device->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // All three stages read the same coordinate set, so any difference between them comes from the
    // matrix.
    device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
  }
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.matrix_stage);
    float expected[3] = {0, 0, 0};
    // All eight slots receive a light, and those not listed are switched off. They must add
    // nothing although they hold values, and lights of the previous case must not stay on.
    for (DWORD i = 0; i < 8; ++i) {
      D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL);
      light.Diffuse = colour(i);
      device->SetLight(i, &light);
      const bool on = std::find(c.lights.begin(), c.lights.end(), i) != c.lights.end();
      device->LightEnable(i, on);
      if (on) expected[0] += light.Diffuse.r, expected[1] += light.Diffuse.g, expected[2] += light.Diffuse.b;
    }
    for (DWORD s = 0; s < 3; ++s)
      device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS,
                                   s == c.matrix_stage ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
    // The texture transforms are consecutive, so adding the stage selects its matrix. Matrices of
    // earlier cases stay set on their stages; the disabled transform flag keeps them out.
    device->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + c.matrix_stage), &doubled);
    const std::vector<d3d9_test::processed_vertex_t> out =
        d3d9_test::RunVertexStage(device, &vertex, 1, sizeof(vertex));
    ASSERT_EQ(out.size(), 1u);
    // With all eight lights red sums to 36 / 64 = 0.5625, while blue sums to 4 * 0.25 + 4 * 0.0625
    // = 1.25 and is clamped to 1.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[0].diffuse[k], std::min(expected[k], 1.0f), 1e-6f) << k;
    ASSERT_EQ(out[0].coords.size(), 3u);
    for (DWORD s = 0; s < 3; ++s) {
      EXPECT_EQ(out[0].coords[s][0], s == c.matrix_stage ? 0.5f : 0.25f) << s;
      EXPECT_EQ(out[0].coords[s][1], 0.5f) << s;
    }
  }
}

// Positions blended from world matrices i = translations by (0.1 i, -0.05 i, 0) scaled by 1 + i / 8.
TEST_F(VertexStageInterop, BlendedPositionsFollowTheWeightsAndThePalette) {
  ASSERT_TRUE(Create(64, 64));
  device->SetRenderState(D3DRS_LIGHTING, 0);
  // Scale and shift both depend on the index, so a wrong matrix moves the vertex: matrix 3 scales
  // by 1.375 and shifts by (0.3, -0.15). Depth is left alone.
  auto matrix = [](UINT _i) {
    const float s = 1.0f + float(_i) / 8.0f;
    return D3DMATRIX{{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, 1, 0}, {0.1f * float(_i), -0.05f * float(_i), 0, 1}}};
  };
  // The whole palette is filled once, so the cases can reach up to index 255.
  for (UINT i = 0; i < 256; ++i) {
    const D3DMATRIX m = matrix(i);
    device->SetTransform(D3DTS_WORLDMATRIX(i), &m);
  }
  struct blend_vertex_t {
    float x, y, z;
    // Only the first betas of the FVF are passed on, as the stride is cut to fit; the rest of the
    // array is never read.
    float betas[4];  // weights, then the indices' bytes as the last beta
  };
  auto indices = [](uint8_t _a, uint8_t _b, uint8_t _c, uint8_t _d = 0) {
    const uint8_t bytes[4] = {_a, _b, _c, _d};
    float f;
    // The four index bytes travel in the storage of a float. They are copied, not converted, so
    // that the device finds them unchanged.
    std::memcpy(&f, bytes, 4);
    return f;
  };
  const struct {
    const char* name;
    DWORD fvf, blend;
    UINT betas;
    bool indexed;
    blend_vertex_t vertex;
    // There is one matrix more than there are weights, and the last takes what is left of 1: 0.25
    // leaves 0.75, and 0.5 with 0.125 leaves 0.375. Without weights a single matrix counts in
    // full.
    std::vector<std::pair<UINT, float>> expected;  // matrix, weight
  } k_cases[] = {
      {"one weight", D3DFVF_XYZB1, 1, 1, false, {0.2f, 0.4f, 0.5f, {0.25f}}, {{0, 0.25f}, {1, 0.75f}}},
      {"two weights, palette",
       D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4,
       2,
       3,
       true,
       {0.2f, 0.4f, 0.5f, {0.5f, 0.125f, indices(200, 7, 3)}},
       {{200, 0.5f}, {7, 0.125f}, {3, 0.375f}}},
      {"no weights, palette",
       D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4,
       D3DVBF_0WEIGHTS,
       1,
       true,
       {0.2f, 0.4f, 0.5f, {indices(9, 0, 0)}},
       {{9, 1.0f}}},
      {"three weights, palette",
       D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4,
       3,
       4,
       true,
       {0.2f, 0.4f, 0.5f, {0.25f, 0.125f, 0.5f, indices(30, 255, 1, 90)}},
       {{30, 0.25f}, {255, 0.125f}, {1, 0.5f}, {90, 0.125f}}},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    device->SetFVF(c.fvf);
    device->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, c.indexed);
    // The stride follows the format: three betas give 12 + 3 * 4 = 24 bytes.
    const auto out = d3d9_test::RunVertexStage(device, &c.vertex, 1, UINT(12 + c.betas * 4));
    ASSERT_EQ(out.size(), 1u);
    float x = 0, y = 0;
    // The position is moved by each matrix and the results are averaged by weight. For one weight,
    // x = 0.25 * 0.2 + 0.75 * (0.2 * 1.125 + 0.1) = 0.29375, which lands at 1.29375 * 32 = 41.4 on
    // the screen.
    for (const auto& e : c.expected) {
      const D3DMATRIX m = matrix(e.first);
      x += e.second * (c.vertex.x * m.m[0][0] + m.m[3][0]);
      y += e.second * (c.vertex.y * m.m[1][1] + m.m[3][1]);
    }
    EXPECT_NEAR(out[0].x, (x + 1.0f) * 32.0f, 1e-3f);
    EXPECT_NEAR(out[0].y, (1.0f - y) * 32.0f, 1e-3f);
  }
}

}  // namespace

namespace {

class SkinningInterop : public device_test_c {};

// Palette entry i: a turn about z by i / 64 radians, a scale of 1 - i / 1024 and a shift by (i / 512, -i / 1024).
D3DMATRIX PaletteMatrix(UINT _i) {
  // Entry 0 comes out as the identity. The rows are laid out for row vectors, with the shift in
  // the last one, as Direct3D expects.
  const float a = float(_i) / 64.0f, s = 1.0f - float(_i) / 1024.0f;
  return {{{s * std::cos(a), s * std::sin(a), 0, 0},
           {-s * std::sin(a), s * std::cos(a), 0, 0},
           {0, 0, 1, 0},
           {float(_i) / 512.0f, -float(_i) / 1024.0f, 0, 1}}};
}

// A grid skinned with two weights and three palette indices per vertex draws as the same grid skinned on the CPU
// (each weight with its index's matrix, the last one 1 - their sum) and drawn unskinned; the indices as four bytes or
// as a colour's red, green, blue and alpha, through the FVF and through a declaration.
TEST_F(SkinningInterop, PaletteSkinnedGridEqualsTheGridSkinnedBeforehand) {
  ASSERT_TRUE(Create(128, 128));
  for (UINT i = 0; i < 256; ++i) {
    const D3DMATRIX m = PaletteMatrix(i);
    device->SetTransform(D3DTS_WORLDMATRIX(i), &m);
  }
  // The offsets 0, 12, 20 and 24 have to match both the FVF order and the declaration further
  // down.
  struct skinned_vertex_t {
    float x, y, z, w0, w1;
    uint8_t indices[4];
    D3DCOLOR colour;
  };
  struct plain_vertex_t {
    float x, y, z;
    D3DCOLOR colour;
  };
  constexpr UINT k_side = 12;
  std::vector<skinned_vertex_t> skinned;
  std::vector<plain_vertex_t> plain;
  for (UINT j = 0; j < k_side; ++j)
    for (UINT i = 0; i < k_side; ++i) {
      const float u = float(i) / (k_side - 1), v = float(j) / (k_side - 1);
      // The weights reach at most 0.6 and 0.4, so the remainder for the third matrix runs from 1
      // down to 0 at the last corner, apart from rounding.
      skinned_vertex_t s{u * 1.2f - 0.6f, 0.6f - v * 1.2f, 0.5f, 0.6f * u, 0.4f * v, {}, 0};
      // The indices stay in byte range: 3 to 14, 250 down to 173, and 40 to 161. The fourth is not
      // used, as two weights reach three matrices.
      const uint8_t indices[4] = {uint8_t(3 + i), uint8_t(250 - j * 7), uint8_t(40 + i * j), 0};
      std::memcpy(s.indices, indices, 4);
      // Blue never falls below 255 - 22 * 10 = 35, so a covered pixel is never black. The coverage
      // test on the reference image relies on this.
      s.colour = 0xFF000000u | uint32_t(i * 21) << 16 | uint32_t(j * 21) << 8 | uint32_t(255 - (i + j) * 10);
      skinned.push_back(s);
      // Weight k with the matrix of index k; the one after the weights takes the rest.
      const float w[3] = {s.w0, s.w1, 1.0f - s.w0 - s.w1};
      plain_vertex_t p{0, 0, s.z, s.colour};
      for (int k = 0; k < 3; ++k) {
        const D3DMATRIX m = PaletteMatrix(indices[k]);
        // A row vector times the matrix, as the device does it. Only x and y are worked out,
        // because no palette entry changes z.
        p.x += w[k] * (s.x * m.m[0][0] + s.y * m.m[1][0] + s.z * m.m[2][0] + m.m[3][0]);
        p.y += w[k] * (s.x * m.m[0][1] + s.y * m.m[1][1] + s.z * m.m[2][1] + m.m[3][1]);
      }
      plain.push_back(p);
    }
  std::vector<uint16_t> indices;
  for (UINT j = 0; j + 1 < k_side; ++j)
    for (UINT i = 0; i + 1 < k_side; ++i) {
      const uint16_t a = uint16_t(j * k_side + i), b = uint16_t(a + k_side);
      indices.insert(indices.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
    }
  // The caller sets the vertex format and blending beforehand; everything else the picture needs
  // is set here, alike for reference and palette draws. The draw is checked with EXPECT because
  // ASSERT returns no value and cannot be used in a lambda that returns a string.
  auto draw = [&](const void* _vertices, UINT _stride, const std::string& _name) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, k_side * k_side, UINT(indices.size() / 3),
                                             indices.data(), D3DFMT_INDEX16, _vertices, _stride),
              S_OK);
    return Grab(_name);
  };
  // World matrix 0 is also the ordinary world transform. Palette entry 0 being the identity is
  // what lets the positions skinned beforehand pass through unmoved.
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  const std::string reference = draw(plain.data(), sizeof(plain_vertex_t), "skin_reference");
  // The outline of the reference: covered pixels with an uncovered neighbour.
  UINT w = 0, h = 0;
  const std::vector<uint8_t> ref = ReadImage(reference, &w, &h);
  ASSERT_EQ(ref.size(), size_t(128 * 128 * 4));
  auto covered = [&](int _x, int _y) {
    // Places off the target count as uncovered, so a covered pixel on the border belongs to the
    // outline.
    if (_x < 0 || _y < 0 || _x >= 128 || _y >= 128) return false;
    const uint8_t* p = &ref[(size_t(_y) * 128 + size_t(_x)) * 4];
    return (p[0] | p[1] | p[2]) != 0;
  };
  int inside = 0, outline = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      if (!covered(x, y)) continue;
      ++inside;
      // The joined conditions add at most 1, so a pixel with several uncovered neighbours is
      // counted once.
      outline += !covered(x - 1, y) || !covered(x + 1, y) || !covered(x, y - 1) || !covered(x, y + 1);
    }
  EXPECT_GT(inside, 3000);

  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
                                        {0, 20, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_BLENDINDICES, 0},
                                        {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), S_OK);
  const struct {
    const char* name;
    DWORD fvf;  // 0: the declaration
    bool colour_order;
  } k_cases[] = {{"skin_ubyte4", D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_DIFFUSE, false},
                 {"skin_colour", D3DFVF_XYZB3 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_DIFFUSE, true},
                 {"skin_colour_declaration", 0, true}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that the swap for colour order never reaches the next one.
    std::vector<skinned_vertex_t> vertices = skinned;
    // A colour's bytes are blue, green, red, alpha: red holds the first index.
    if (c.colour_order)
      for (skinned_vertex_t& v : vertices) std::swap(v.indices[0], v.indices[2]);
    if (c.fvf)
      device->SetFVF(c.fvf);
    else
      device->SetVertexDeclaration(declaration);
    // Blending is turned on only around the draw and off again after it, so each case starts from
    // the same states as the reference.
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_2WEIGHTS);
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 1);
    const std::string palette = draw(vertices.data(), sizeof(skinned_vertex_t), c.name);
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 0);
    // Colours may differ by a level where the two position computations round apart.
    const double differing = Compare("AE -fuzz 0.5%", palette, reference);
    // A negative result would satisfy the upper limit on its own, so it is excluded here.
    EXPECT_GE(differing, 0);
    // Positions that round apart can gain or lose pixels only along the edge, so the outline's
    // length is the allowance.
    EXPECT_LE(differing, outline);
  }
  device->SetVertexDeclaration(nullptr);
  declaration->Release();
}

// Grey colours light the three channels alike, which the programs work out once: the same vertex outputs bit for bit
// and the same pixels as lighting them channel by channel; a colour that is not grey, set in any of the places lighting
// reads, lights the channels apart again.
TEST_F(VertexStageInterop, GreyLightingInOneChannelEqualsTheThree) {
  ASSERT_TRUE(Create(64, 64));
  const sphere_t sphere(device, 24, 12);
  const std::vector<lit_vertex_t>& vertices = sphere.vertices;
  device->SetFVF(k_lit_fvf);
  const D3DMATRIX view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.1f, -0.2f, 2.0f, 1}}};
  device->SetTransform(D3DTS_VIEW, &view);
  auto grey = [](float _v) { return D3DCOLORVALUE{_v, _v, _v, 1}; };
  auto grey_material = [&](IDirect3DDevice9* _d) {
    D3DMATERIAL9 m{};
    // The alpha differs from the three equal channels, so a result that took alpha from the single
    // lit channel would show.
    m.Diffuse = {0.7f, 0.7f, 0.7f, 0.5f};
    m.Ambient = grey(0.9f);
    m.Specular = grey(0.6f);
    m.Emissive = grey(0.05f);
    m.Power = 12.0f;
    _d->SetMaterial(&m);
  };
  // All types share one set of values, and each type uses those that apply to it. The direction is
  // of unit length to within rounding.
  auto light = [&](D3DLIGHTTYPE _type, float _value) {
    D3DLIGHT9 l = Light(_type);
    l.Diffuse = grey(_value);
    l.Ambient = grey(0.15f);
    l.Specular = grey(0.8f);
    l.Position = {0.5f, 1.0f, -1.5f};
    l.Direction = {0.3f, -0.4f, 0.866f};
    l.Attenuation1 = 0.25f;
    l.Attenuation2 = 0.125f;
    l.Theta = 0.4f;
    l.Phi = 1.2f;
    l.Falloff = 1.5f;
    return l;
  };
  const struct {
    const char* what;
    std::vector<D3DLIGHTTYPE> lights;
    bool specular, local_viewer;
  } k_cases[] = {{"a distant light with specular from the eye", {D3DLIGHT_DIRECTIONAL}, true, true},
                 {"point and spot lights without specular", {D3DLIGHT_POINT, D3DLIGHT_SPOT}, false, false},
                 {"three kinds with specular", {D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL, D3DLIGHT_POINT}, true, false}};
  device->SetRenderState(D3DRS_AMBIENT, 0xFF303030);
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    grey_material(device);
    for (DWORD i = 0; i < 8; ++i) {
      const bool on = i < c.lights.size();
      if (on) {
        const D3DLIGHT9 l = light(c.lights[i], 0.9f - 0.2f * float(i));
        device->SetLight(i, &l);
      }
      // Slots beyond the case's list are switched off, so only the listed lights take part.
      device->LightEnable(i, on);
    }
    device->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
    device->SetRenderState(D3DRS_LOCALVIEWER, c.local_viewer);
    std::vector<d3d9_test::processed_vertex_t> out[2];
    std::vector<uint8_t> pixels[2];
    for (int channels = 0; channels < 2; ++channels) {
      // The first pass lights one channel, the second all three, under otherwise identical states.
      d3d9_test::SetGreyLighting(device, channels == 0);
      const int programs = d3d9_test::ProgramCount(device);
      out[channels] = d3d9_test::RunVertexStage(device, vertices.data(), UINT(vertices.size()), sizeof(lit_vertex_t));
      ASSERT_EQ(out[channels].size(), vertices.size()) << d3d9_test::LastError();
      // Each way has a program of its own.
      EXPECT_EQ(d3d9_test::ProgramCount(device), programs + 1);
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      ASSERT_EQ(sphere.Draw(device), S_OK);
      UINT w = 0, h = 0;
      pixels[channels] = d3d9_test::ReadFront(device, &w, &h);
    }
    // Put back so that the next case and the checks after the loop start with the single-channel
    // way enabled.
    d3d9_test::SetGreyLighting(device, true);
    // Bytes are compared, so even a difference in the last bit fails, and the message names the
    // vertex.
    for (size_t v = 0; v < vertices.size(); ++v)
      ASSERT_EQ(std::memcmp(&out[0][v].x, &out[1][v].x, offsetof(d3d9_test::processed_vertex_t, coords)), 0) << v;
    EXPECT_EQ(pixels[0], pixels[1]);
    // Lit at all, in more than one shade.
    EXPECT_GT(out[0][0].diffuse[0], 0.0f);
    // Vertex 0 is the top pole. Vertex 325 / 2 = 162 is 6 * 25 + 12, the equator half a turn
    // round, whose normal points along -x.
    EXPECT_NE(out[0][0].diffuse[0], out[0][vertices.size() / 2].diffuse[0]);
  }
  // A colour that is not grey in the material, a light or the ambient state: the channels part. Each case lights
  // from a slot of its own, so that it starts on a program keyed afresh.
  const struct {
    const char* what;
    void (*states)(IDirect3DDevice9*, DWORD _slot);
  } k_colours[] = {
      {"material",
       [](IDirect3DDevice9* _d, DWORD) {
         // In this colour, as in the other two cases, red is smaller than blue, which is what the
         // check after the change looks for.
         D3DMATERIAL9 m{};
         m.Diffuse = {0.25f, 0.5f, 0.75f, 1};
         _d->SetMaterial(&m);
       }},
      {"light",
       [](IDirect3DDevice9* _d, DWORD _slot) {
         // The qualified name selects the helper in d3d9_test rather than the Light function
         // above, and only the ambient colour is changed before the light is set again.
         D3DLIGHT9 l = d3d9_test::Light(_d, _slot);
         l.Ambient = {0.1f, 0.3f, 0.5f, 1};
         _d->SetLight(_slot, &l);
       }},
      {"ambient state", [](IDirect3DDevice9* _d, DWORD) { _d->SetRenderState(D3DRS_AMBIENT, 0xFF204080); }}};
  for (DWORD slot = 0; slot < std::size(k_colours); ++slot) {
    SCOPED_TRACE(k_colours[slot].what);
    grey_material(device);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF303030);
    const D3DLIGHT9 l = light(D3DLIGHT_DIRECTIONAL, 0.9f);
    device->SetLight(slot, &l);
    for (DWORD i = 0; i < 8; ++i) device->LightEnable(i, i == slot);
    const int programs = d3d9_test::ProgramCount(device);
    // Only the top pole is run. Its normal (0, 1, 0) makes a cosine of 0.4 with the light, so the
    // diffuse colour is about 0.252 + 0.304 + 0.05 = 0.606 in each channel.
    const auto before = d3d9_test::RunVertexStage(device, vertices.data(), 1, sizeof(lit_vertex_t));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].diffuse[0], before[0].diffuse[2]);
    k_colours[slot].states(device, slot);
    const auto after = d3d9_test::RunVertexStage(device, vertices.data(), 1, sizeof(lit_vertex_t));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_LT(after[0].diffuse[0], after[0].diffuse[2]);
    // One program for the grey run and one for the coloured run; the new slot keeps either from
    // being found among those made earlier.
    EXPECT_EQ(d3d9_test::ProgramCount(device), programs + 2);
    // Back to grey under the same states, the channel-by-channel program stays: materials taking turns do not switch
    // programs at each turn.
    grey_material(device);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF303030);
    device->SetLight(slot, &l);
    // Read after the grey values are back but before the run, so that a switch made by the run
    // itself would be counted.
    const int switches = d3d9_test::ProgramSwitches(device);
    const auto again = d3d9_test::RunVertexStage(device, vertices.data(), 1, sizeof(lit_vertex_t));
    ASSERT_EQ(again.size(), 1u);
    // The three-channel program, given grey values again, must reproduce the single-channel result
    // bit for bit.
    EXPECT_EQ(std::memcmp(again[0].diffuse, before[0].diffuse, sizeof(before[0].diffuse)), 0);
    EXPECT_EQ(d3d9_test::ProgramSwitches(device), switches);
    EXPECT_EQ(d3d9_test::ProgramCount(device), programs + 2);
  }
}

}  // namespace
