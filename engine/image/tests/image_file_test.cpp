#include "image/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image_checks.h"
#include "support.h"

namespace {

// The file type a file's first bytes show; none when they match no writer's signature.
image_base_c::type_e Signature(const std::vector<uint8_t>& _bytes) {
  auto starts = [&](const char* _magic, size_t _size) {
    return _bytes.size() >= _size && std::memcmp(_bytes.data(), _magic, _size) == 0;
  };
  if (starts("BM", 2)) return image_base_c::bmp;
  if (starts("8BPS", 4)) return image_base_c::psd;
  if (starts("\x89PNG", 4)) return image_base_c::png;
  if (starts("\xFF\xD8", 2)) return image_base_c::jpeg;
  if (starts("DDS ", 4)) return image_base_c::dds;
  return image_base_c::none;
}

// Files on disk through the plain loader and saver.
struct disk_files_c : ::testing::Test {
  ill_access_c loader;
  disk_saver_c saver;
  std::string dir = test_support::ScratchDir();
};

using ImageFile = disk_files_c;

}  // namespace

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
  // An unknown type writes nothing; the named output is still stored, empty.
  const std::string path = dir + "/unknown.bmp";
  image.Save(path.c_str(), image_base_c::type_e(9));
  EXPECT_TRUE(test_support::ReadBytes(path).empty());
  // The memory form takes its ending from the output's name.
  ofs_file_c named((dir + "/m.bmp").c_str());
  image.Save(named);
  EXPECT_EQ(named.GetData()[0], 'B');
}

TEST_F(ImageFile, LoadProbesBmpPsdPngDdsThenJpeg) {
  const image_c image = Noise(8, 4, bgr, 5);
  for (image_base_c::type_e type :
       {image_base_c::bmp, image_base_c::psd, image_base_c::png, image_base_c::jpeg, image_base_c::dds}) {
    SCOPED_TRACE(type);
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
  bm[2] = 200;
  ifs_file_c damaged(bm.data(), uint32_t(bm.size()));
  image_c image_of_damaged(2, 2, bgr);
  try {
    image_of_damaged.Load(damaged);
    ADD_FAILURE() << "no error";
  } catch (const file_error_c& _error) {
    EXPECT_EQ(_error.GetCause(), 10);
  }
  EXPECT_EQ(image_of_damaged.Data(), nullptr);
  // Text is left to the JPEG reader, whose error passes through.
  const char text[] = "plain text, no image at all";
  ifs_file_c text_file(text, sizeof text - 1);
  image_c image_of_text;
  EXPECT_THROW(image_of_text.Load(text_file), file_error_c);
  // A missing path fails in the loader.
  EXPECT_THROW(image_c((dir + "/missing.bmp").c_str()), file_error_c);
}
