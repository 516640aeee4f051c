/*
 * Checks how images are saved to and loaded from files: which writer a type or name ending
 * selects, which reader a file's contents select, and what becomes of an existing file when a save
 * fails. Saves go to a scratch folder through the fixture's saver, and Signature then tells from
 * the first bytes which format was written, whatever the name says. Loads are given files without
 * an ending, or bytes in memory, so that the contents alone decide.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "crt/file_io.h"
#include "image/texture_image.h"
#include "image_checks.h"
#include "support.h"

namespace {

// The file type a file's first bytes show; none when they match no writer's signature.
image_base_c::type_e Signature(const std::vector<uint8_t>& _bytes) {
  // The size is tested first so that memcmp does not read past a short or empty file.
  auto starts = [&](const char* _magic, size_t _size) {
    return _bytes.size() >= _size && std::memcmp(_bytes.data(), _magic, _size) == 0;
  };
  if (starts("BM", 2)) return image_base_c::bmp;
  if (starts("8BPS", 4)) return image_base_c::psd;
  // The hex escape ends at P, which is no hex digit, so this is the byte 0x89 followed by three
  // letters.
  if (starts("\x89PNG", 4)) return image_base_c::png;
  if (starts("\xFF\xD8", 2)) return image_base_c::jpeg;
  if (starts("DDS ", 4)) return image_base_c::dds;
  return image_base_c::none;
}

// Files on disk through the plain loader and saver.
struct disk_files_c : ::testing::Test {
  // The tests do not name these two again: they pass plain paths to Load and Save while the
  // fixture keeps both objects alive.
  ill_access_c loader;
  disk_saver_c saver;
  // FailedAndEmptySavesKeepTheOldFile lists this folder and expects a single entry, so a test must
  // not share it with others.
  std::string dir = test_support::ScratchDir();
};

using ImageFile = disk_files_c;

}  // namespace

// An explicit type wins over the name, as b.png saved as bmp shows. With none, the last ending
// decides in any letter case, and an unknown or missing ending means PNG; a.bmp.x therefore
// becomes a PNG.
TEST_F(ImageFile, SaveChoosesTheWriterByTypeOrEnding) {
  const image_c image = Noise(8, 4, bgr, 3);
  struct case_t {
    const char* name;
    image_base_c::type_e type;
    image_base_c::type_e written;
  } cases[] = {
      {"a.bmp", image_base_c::none, image_base_c::bmp},   {"a.PSD", image_base_c::none, image_base_c::psd},
      {"a.png", image_base_c::none, image_base_c::png},   {"a.JPG", image_base_c::none, image_base_c::jpeg},
      {"a.jpeg", image_base_c::none, image_base_c::jpeg}, {"a.Dds", image_base_c::none, image_base_c::dds},
      {"a.tga", image_base_c::none, image_base_c::png},   {"noending", image_base_c::none, image_base_c::png},
      {"a.bmp.x", image_base_c::none, image_base_c::png}, {"b.png", image_base_c::bmp, image_base_c::bmp},
      {"c.bmp", image_base_c::jpeg, image_base_c::jpeg},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    image.Save(path.c_str(), c.type);
    EXPECT_EQ(Signature(test_support::ReadBytes(path)), c.written);
  }
  // An unknown type writes nothing and makes no file.
  const std::string path = dir + "/unknown.bmp";
  image.Save(path.c_str(), image_base_c::type_e(9));
  EXPECT_FALSE(std::filesystem::exists(path));
  // The memory form takes its ending from the output's name.
  ofs_file_c named((dir + "/m.bmp").c_str());
  image.Save(named);
  // Save fills the memory file, so its contents can be read without going to disk. A BMP starts
  // with the letters BM.
  EXPECT_EQ(named.GetData()[0], 'B');
}

TEST_F(ImageFile, LoadProbesBmpPsdPngDdsThenJpeg) {
  const image_c image = Noise(8, 4, bgr, 5);
  for (image_base_c::type_e type :
       {image_base_c::bmp, image_base_c::psd, image_base_c::png, image_base_c::jpeg, image_base_c::dds}) {
    SCOPED_TRACE(type);
    // The name is f and the number of the type, with no ending that could help Load.
    const std::string path = dir + "/f" + std::to_string(type);
    image.Save(path.c_str(), type);
    image_c loaded;
    EXPECT_EQ(loaded.Load(path.c_str()), type);
    EXPECT_EQ(loaded.Width(), 8);
    EXPECT_EQ(loaded.Height(), 4);
    const image_c constructed(path.c_str());
    EXPECT_EQ(constructed.Width(), 8);
  }
  // "BM" and 14 bytes decide for the BMP reader, however damaged the rest.
  std::vector<uint8_t> bm(20, 0);
  bm[0] = 'B', bm[1] = 'M';
  // Byte 2 begins the file size field of a BMP header, which now claims 200 bytes while only 20
  // are there.
  bm[2] = 200;
  ifs_file_c damaged(bm.data(), uint32_t(bm.size()));
  image_c image_of_damaged(2, 2, bgr);
  try {
    image_of_damaged.Load(damaged);
    ADD_FAILURE() << "no error";
  } catch (const file_error_c& _error) {
    EXPECT_EQ(_error.GetCause(), 10);
  }
  // The image had 2x2 pixels before the call. A load that fails leaves it empty rather than with
  // its old contents.
  EXPECT_EQ(image_of_damaged.Data(), nullptr);
  // Text is left to the JPEG reader, whose error passes through.
  const char text[] = "plain text, no image at all";
  // Leaves out the terminating zero of the literal.
  ifs_file_c text_file(text, sizeof text - 1);
  image_c image_of_text;
  EXPECT_THROW(image_of_text.Load(text_file), file_error_c);
  // A missing path fails in the loader.
  EXPECT_THROW(image_c((dir + "/missing.bmp").c_str()), file_error_c);
}

// Covers two kinds of save that write nothing: those that throw and those that return quietly
// because there is nothing to store. In both, the old file must survive byte for byte.
TEST_F(ImageFile, FailedAndEmptySavesKeepTheOldFile) {
  const std::string path = dir + "/kept";
  const std::vector<uint8_t> old_bytes = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
  texture_image_c uvw_texture;
  // The texture is captured by reference in the table below, so it has to outlive the loop.
  uvw_texture.Create(4, 4, uvw, false, false);
  const struct {
    const char* what;
    const char* ending;
    std::function<void(const std::string&)> save;
    bool throws;
  } cases[] = {
      {"alpha as PNG", ".png", [](const std::string& _p) { image_c(4, 4, alpha).Save(_p.c_str()); }, true},
      {"uv as BMP", ".bmp", [](const std::string& _p) { image_c(4, 4, uv).Save(_p.c_str()); }, true},
      {"uvw as DDS", ".dds", [](const std::string& _p) { image_c(4, 4, uvw).Save(_p.c_str()); }, true},
      {"uvw texture", ".dds", [&](const std::string& _p) { uvw_texture.SaveDDS(_p.c_str()); }, true},
      {"empty texture", ".dds", [](const std::string& _p) { texture_image_c().SaveDDS(_p.c_str()); }, false},
      {"no format", ".png", [](const std::string& _p) { image_c(4, 4, unspecified).Save(_p.c_str()); }, false},
      {"empty BMP", ".bmp", [](const std::string& _p) { image_c().Save(_p.c_str()); }, false},
      {"empty PSD", ".psd", [](const std::string& _p) { image_c().Save(_p.c_str()); }, false},
      {"empty JPEG", ".jpg", [](const std::string& _p) { image_c().Save(_p.c_str()); }, false},
      {"empty DDS", ".dds", [](const std::string& _p) { image_c().Save(_p.c_str()); }, false},
      {"full disk", ".png",
       [](const std::string& _p) {
         // Makes the disk run full after 20 bytes, which is too little for a 16x16 PNG. The limit
         // is lifted again on the error path as well as after a save that succeeds, because the
         // following saves need the space.
         crt_limit_disk_space(20);
         try {
           Noise(16, 16, bgr, 1).Save(_p.c_str());
         } catch (const file_error_c& _error) {
           crt_limit_disk_space(-1);
           EXPECT_EQ(_error.GetCause(), 9);
           // Passes the error on, as the loop expects this case to throw.
           throw;
         }
         crt_limit_disk_space(-1);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path + c.ending;
    test_support::WriteBytes(file, old_bytes);
    if (c.throws)
      EXPECT_ANY_THROW(c.save(file));
    else
      EXPECT_NO_THROW(c.save(file));
    EXPECT_EQ(test_support::ReadBytes(file), old_bytes);
    // The old file must be the folder's only entry, so a partly written temporary file left behind
    // would show up here.
    EXPECT_EQ(test_support::FolderEntries(dir), std::vector<std::string>{"kept" + std::string(c.ending)});
    // Without the removal the next case, with another ending, would find two entries.
    std::filesystem::remove(file);
  }
  // A completed save replaces the old file.
  test_support::WriteBytes(path + ".png", old_bytes);
  Noise(16, 16, bgr, 1).Save((path + ".png").c_str());
  EXPECT_EQ(Signature(test_support::ReadBytes(path + ".png")), image_base_c::png);
}
