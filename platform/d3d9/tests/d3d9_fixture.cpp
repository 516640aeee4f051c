/*
 * Gives the tests a device, drawing helpers and image files to compare. A test calls Create,
 * draws, and then Grab presents, reads the front buffer back and hands the bytes to SavePng;
 * Compare and ReadImage work on the files. The image work is done by ImageMagick commands run
 * through a shell, so paths are quoted before they enter a command line. Raw pixel files carry the
 * process id in their names. TearDown releases the device and then checks that no object is left
 * alive.
 */
#include "d3d9_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "support.h"

namespace d3d9_fixture {

namespace {

// llvmpipe everywhere, so that grabs are the same on every machine; headless unless a test asks for SDL windows.
const bool k_software_gl = [] {
  // The last argument decides who wins: 1 overwrites what the environment says, 0 keeps a value
  // that is already set. This runs during static initialisation, ahead of the tests, because a GL
  // driver choice made earlier would not see it.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("TAVREL_HEADLESS", "1", 0);
  return true;
}();

}  // namespace

void device_test_c::SetUp() {
  ASSERT_TRUE(k_software_gl);
  d3d9_test::Restore();
}

void device_test_c::TearDown() {
  // The null checks cover tests that never called Create or whose Create failed half way. The
  // device goes before the object that made it.
  if (device) device->Release();
  if (d3d) d3d->Release();
  device = nullptr;
  d3d = nullptr;
  d3d9_test::Restore();
  // Nothing a test made may outlive its releases.
  EXPECT_EQ(d3d9_test::LiveObjects(), 0);
}

// Overwrites d3d without releasing an earlier one, so call it once per test. When CreateDevice
// fails, d3d stays set and TearDown releases it.
bool device_test_c::Create(UINT _width, UINT _height, DWORD _behaviour) {
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  EXPECT_NE(d3d, nullptr);
  if (!d3d) return false;
  D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(_width, _height);
  const HRESULT r = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, _behaviour, &p, &device);
  EXPECT_EQ(r, S_OK) << d3d9_test::LastError();
  return r == S_OK;
}

std::string device_test_c::Grab(const std::string& _name) {
  // Has to come before ReadFront, which reads the front buffer: without it the picture would lack
  // what was just drawn.
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  UINT w = 0, h = 0;
  const std::vector<uint8_t> bgra = d3d9_test::ReadFront(device, &w, &h);
  const std::string path = GrabDir() + "/" + _name + ".png";
  SavePng(path, bgra, w, h);
  return path;
}

// One folder per test: tests run in parallel and several make intermediate images of the same name.
std::string GrabDir() {
  // Suite S and test T give D3D9_GRAB_DIR/S.T. Outside a running test there is no test info and
  // the base folder itself is used. Names of parameterised tests contain slashes, which simply
  // become deeper folders.
  std::string dir = D3D9_GRAB_DIR;
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
    dir += std::string("/") + test->test_suite_name() + "." + test->name();
  std::filesystem::create_directories(dir);
  return dir;
}

namespace {

// A file beside _path that only this process uses: two runs of one test at once (two test runs over one build
// tree) share the test's grab folder, and one must not read, overwrite or remove the other's files half way.
std::string OwnFile(const std::string& _path, const std::string& _extension) {
  // For a.png in process 42 and the extension .bgra this gives a.png.42.bgra. Staying in the same
  // folder keeps the later rename within one file system.
  return _path + "." + std::to_string(getpid()) + _extension;
}

}  // namespace

// Raw bytes have no header, so the size goes on the command line and _bgra must hold width *
// height * 4 bytes. The temporary name still ends in .png because ImageMagick picks the output
// format by extension.
void SavePng(const std::string& _path, const std::vector<uint8_t>& _bgra, UINT _width, UINT _height) {
  const std::string raw = OwnFile(_path, ".bgra"), png = OwnFile(_path, ".png");
  test_support::WriteBytes(raw, _bgra);
  Magick("convert -size " + std::to_string(_width) + "x" + std::to_string(_height) +
         " -depth 8 bgra:" + test_support::ShellQuote(raw) + " " + test_support::ShellQuote(png));
  std::filesystem::remove(raw);
  // Whole when it appears under its name.
  std::error_code error;
  // With an error code the rename does not throw. If the conversion failed, Magick has already
  // failed the test.
  std::filesystem::rename(png, _path, error);
}

// The command reaches the shell as it is, so callers quote their own paths. Error output is folded
// in to show up in the failure message. A failure does not stop the caller.
void Magick(const std::string& _command) {
  std::string out;
  const int status =
      test_support::RunCommand("cd " + test_support::ShellQuote(GrabDir()) + " && " + _command + " 2>&1", &out);
  EXPECT_EQ(status, 0) << _command << "\n" << out;
}

// The exit status is ignored on purpose, as compare also returns non-zero for images that merely
// differ. It prints its figure on the error stream, hence the redirection. "12.5 (0.0002)" reads
// as 12.5; a message that starts with no number gives -1.
double Compare(const std::string& _metric, const std::string& _a, const std::string& _b) {
  std::string out;
  test_support::RunCommand("cd " + test_support::ShellQuote(GrabDir()) + " && compare -metric " + _metric + " " +
                               test_support::ShellQuote(_a) + " " + test_support::ShellQuote(_b) + " null: 2>&1",
                           &out);
  char* end = nullptr;
  const double figure = std::strtod(out.c_str(), &end);
  return end == out.c_str() ? -1 : figure;
}

// Both size pointers must be valid. The result is empty when the size cannot be read; the raw file
// is written beside the image, so that folder must be writable.
std::vector<uint8_t> ReadImage(const std::string& _path, UINT* _width, UINT* _height) {
  std::string size;
  test_support::RunCommand("identify -format '%w %h' " + test_support::ShellQuote(_path), &size);
  if (sscanf(size.c_str(), "%u %u", _width, _height) != 2) return {};
  const std::string raw = OwnFile(_path, ".bgra");
  Magick("convert " + test_support::ShellQuote(_path) + " -depth 8 bgra:" + test_support::ShellQuote(raw));
  std::vector<uint8_t> bytes = test_support::ReadBytes(raw);
  std::filesystem::remove(raw);
  return bytes;
}

// The renderer's screen quads carry rhw = 2^-23 (bits 0x34000000).
constexpr float k_rhw = 1.0f / 8388608.0f;

// Direct3D passes float states as a DWORD holding the same bits: 1.0f becomes 0x3F800000, where a
// plain conversion would give 1.
DWORD FloatState(float _value) {
  DWORD bits;
  std::memcpy(&bits, &_value, 4);
  return bits;
}

// Direct3D 9 has pixel centres on whole numbers, so the half-pixel shift makes a rectangle from 0
// to 64 cover pixels 0 to 63 exactly. The corners run top left, top right, bottom left, bottom
// right, as a strip of two triangles needs.
void DrawRect(IDirect3DDevice9* _device, float _x0, float _y0, float _x1, float _y1, D3DCOLOR _colour) {
  const screen_vertex_t v[4] = {{_x0 - 0.5f, _y0 - 0.5f, 0.5f, k_rhw, _colour, 0.0f, 0.0f},
                                {_x1 - 0.5f, _y0 - 0.5f, 0.5f, k_rhw, _colour, 1.0f, 0.0f},
                                {_x0 - 0.5f, _y1 - 0.5f, 0.5f, k_rhw, _colour, 0.0f, 1.0f},
                                {_x1 - 0.5f, _y1 - 0.5f, 0.5f, k_rhw, _colour, 1.0f, 1.0f}};
  _device->SetFVF(k_screen_fvf);
  _device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(screen_vertex_t));
}

}  // namespace d3d9_fixture

namespace d3d9_fixture {

// The caller owns the texture and must release it before the fixture's live object check. Null
// comes back when creation failed.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* _device, const std::vector<uint8_t>& _bytes, UINT _width, UINT _height,
                               D3DFORMAT _format, UINT _row_bytes) {
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(_device->CreateTexture(_width, _height, 1, 0, _format, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  if (!texture) return nullptr;
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
  // Counts rows of data, not pixels: an 8 by 8 DXT1 image has 32 bytes in rows of 16, so 2 rows of
  // blocks. _row_bytes must not be 0, and an incomplete last row is dropped.
  const UINT rows = _bytes.size() / _row_bytes;
  // Goes row by row because the locked pitch may be wider than the source row.
  for (UINT y = 0; y < rows; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, _bytes.data() + size_t(y) * _row_bytes,
                _row_bytes);
  EXPECT_EQ(texture->UnlockRect(0), S_OK);
  return texture;
}

// The stage and render states set here stay set afterwards; only the texture is unbound. Sampler
// states are left alone, so filtering is point only while the device keeps Direct3D's default.
void DrawTexturedRect(IDirect3DDevice9* _device, IDirect3DBaseTexture9* _texture, float _x0, float _y0, float _x1,
                      float _y1) {
  _device->SetTexture(0, _texture);
  _device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  _device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  _device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  _device->SetRenderState(D3DRS_ZENABLE, 0);
  _device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawRect(_device, _x0, _y0, _x1, _y1, 0xFFFFFFFF);
  _device->SetTexture(0, nullptr);
}

}  // namespace d3d9_fixture
