// Checks and fixtures shared by the image tests of windows, filters and scaling.
#pragma once

#include "image/image.h"

#include <gtest/gtest.h>

#include "support.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Expects the call to raise exception_t with exactly this message.
template <typename exception_t>
void ExpectMessage(const std::function<void()>& _call, const std::string& _message) {
  try {
    _call();
    ADD_FAILURE() << "no exception, expected \"" << _message << "\"";
  } catch (const exception_t& _error) {
    EXPECT_EQ(std::string(_error.what()), _message);
  }
}

inline void ExpectInvalid(const std::function<void()>& _call, const std::string& _message) {
  ExpectMessage<std::invalid_argument>(_call, _message);
}

// The packed pixel bytes of an image.
inline std::vector<uint8_t> Bytes(const image_c& _image) {
  return std::vector<uint8_t>(_image.Data(), _image.Data() + _image.Size());
}

inline image_c Pixels(int _width, int _height, format_e _format, const std::vector<uint8_t>& _bytes) {
  image_c image(_width, _height, _format);
  std::memcpy(image.Data(), _bytes.data(), _bytes.size());
  return image;
}

// An image that owns a buffer whose rows carry a modulo, as loaded layers may.
struct strided_image_c : image_c {
  strided_image_c(int _width, int _height, int _modulo, format_e _format) {
    data = Allocate(_width + _modulo, _height, _format);
    width = _width;
    height = _height;
    modulo = _modulo;
    format = _format;
  }
};

// Deterministic noise with some flat runs and hard edges, so that every filter has something to do.
inline image_c Noise(int _width, int _height, format_e _format, uint32_t _seed) {
  image_c image(_width, _height, _format);
  for (size_t i = 0; i < image.Size(); ++i) {
    _seed = _seed * 214013 + 2531011;
    const int k = (_seed >> 16) & 0x7FFF;
    image.Data()[i] = uint8_t(k % 5 == 0 ? 255 : k % 7 == 0 ? 0 : k & 255);
  }
  return image;
}

// Jobs for the independent model, run in one go: IN and OUT in a job's arguments stand for its files.
class model_c {
 public:
  model_c() : dir(test_support::ScratchDir()) {}

  size_t Add(const std::vector<std::string>& _args, const image_c& _input) {
    const std::string n = std::to_string(count);
    test_support::WriteBytes(dir + "/in" + n + ".raw", Bytes(_input));
    for (const std::string& a : _args) jobs += " " + (a == "IN" ? dir + "/in" + n + ".raw" : a == "OUT" ? Out(n) : a);
    jobs += "\n";
    return count++;
  }

  void Run() {
    test_support::WriteText(dir + "/jobs.txt", jobs);
    ASSERT_EQ(test_support::RunPython(IMAGE_TEST_DIR "/pixel_model.py", {"batch", dir + "/jobs.txt"}), 0);
  }

  std::vector<uint8_t> Output(size_t _job) const { return test_support::ReadBytes(Out(std::to_string(_job))); }

 private:
  std::string Out(const std::string& _n) const { return dir + "/out" + _n + ".raw"; }

  std::string dir;
  std::string jobs;
  size_t count = 0;
};
