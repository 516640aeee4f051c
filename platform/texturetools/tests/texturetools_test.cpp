// Compression spread over worker threads against libsquish's own whole-image call: the same bytes for every size.
#include "texturetools/texturetools.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "win32/work_account.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Noise over gradients, with alpha that runs through 0, the middle and 255, so DXT1 also marks pixels transparent.
bytes_t Picture(int _width, int _height, size_t _pitch) {
  bytes_t pixels(_pitch * size_t(_height), 0x5C);
  uint32_t seed = uint32_t(_width * 7919 + _height);
  for (int y = 0; y < _height; ++y)
    for (int x = 0; x < _width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      uint8_t* p = pixels.data() + size_t(y) * _pitch + size_t(x) * 4;
      const int noise = int(seed >> 24) & 31;
      p[0] = uint8_t(x * 5 + noise);
      p[1] = uint8_t((x ^ y) + noise);
      p[2] = uint8_t(y * 3 - x);
      p[3] = uint8_t((x + y) % 7 == 0 ? 0 : (x * y + noise) % 3 == 0 ? 255 : seed >> 16);
    }
  return pixels;
}

bytes_t WholeImageReference(const bytes_t& _pixels, int _width, int _height, size_t _pitch, int _flags,
                            bool _has_alpha) {
  bytes_t rgba(size_t(_width) * size_t(_height) * 4);
  for (int y = 0; y < _height; ++y)
    for (int x = 0; x < _width; ++x) {
      const uint8_t* in = _pixels.data() + size_t(y) * _pitch + size_t(x) * 4;
      uint8_t* out = rgba.data() + (size_t(y) * size_t(_width) + size_t(x)) * 4;
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = _has_alpha ? in[3] : 255;
    }
  bytes_t blocks(size_t(squish::GetStorageRequirements(_width, _height, _flags)));
  squish::CompressImage(rgba.data(), _width, _height, blocks.data(), _flags);
  return blocks;
}

// Named for the threads label, so that the ThreadSanitizer run covers the workers.
TEST(DxtThreads, SameBytesAsTheWholeImageEncoder) {
  const struct {
    texturetools::dxt_format_e format;
    int flags;
  } formats[] = {{texturetools::dxt_format_dxt1, squish::kDxt1},
                 {texturetools::dxt_format_dxt3, squish::kDxt3},
                 {texturetools::dxt_format_dxt5, squish::kDxt5}};
  // Partial blocks, single block rows, the serial/parallel boundary, tall and wide levels.
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {2, 1}, {1, 2}, {4, 4}, {8, 2}, {64, 4}, {4, 256}, {64, 64}, {128, 128}, {512, 32}};
  auto check = [](int _width, int _height, texturetools::dxt_format_e _format, int _flags, bool _has_alpha) {
    SCOPED_TRACE(std::to_string(_width) + "x" + std::to_string(_height) + " DXT" + std::to_string(int(_format)) +
                 (_has_alpha ? " with alpha" : " opaque"));
    const size_t pitch = size_t(_width) * 4 + 12;
    const bytes_t pixels = Picture(_width, _height, pitch);
    bytes_t ours;
    int calls = 0;
    ASSERT_TRUE(texturetools::CompressDxt(
        pixels.data(), _width, _height, pitch, _format, _has_alpha, [&](const void* _data, size_t _size) {
          ++calls;
          ours.assign(static_cast<const uint8_t*>(_data), static_cast<const uint8_t*>(_data) + _size);
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ours == WholeImageReference(pixels, _width, _height, pitch, _flags, _has_alpha));
  };
  for (const auto& size : sizes)
    for (const auto& format : formats)
      for (bool has_alpha : {false, true}) check(size.width, size.height, format.format, format.flags, has_alpha);
  check(2048, 1024, texturetools::dxt_format_dxt5, squish::kDxt5, true);
}

// An account that records the helper threads that joined it and whether each left again.
class recording_account_c : public work_account_c {
 public:
  std::set<std::thread::id> joined;
  std::set<std::thread::id> left;

 protected:
  void HelperJoined(clockid_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    joined.insert(std::this_thread::get_id());
  }
  void HelperLeft(clockid_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    left.insert(std::this_thread::get_id());
  }

 private:
  std::mutex mutex_;
};

TEST(DxtThreads, TheWorkersWorkForTheCallersAccount) {
  const bytes_t pixels = Picture(1024, 1024, 4096);
  const auto compress = [&] {
    return texturetools::CompressDxt(pixels.data(), 1024, 1024, 4096, texturetools::dxt_format_dxt5, true,
                                     [](const void*, size_t) {});
  };
  recording_account_c account;
  {
    work_account_c::scope_c scope(&account);
    ASSERT_TRUE(compress());
  }
  // Each helper joined and left; the caller's own share is its own already.
  EXPECT_FALSE(account.joined.empty());
  EXPECT_EQ(account.joined, account.left);
  EXPECT_EQ(account.joined.count(std::this_thread::get_id()), 0u);
  // Without an account nobody is told.
  const size_t seen = account.joined.size();
  ASSERT_TRUE(compress());
  EXPECT_EQ(account.joined.size(), seen);
}

}  // namespace
