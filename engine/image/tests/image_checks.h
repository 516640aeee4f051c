// Checks and fixtures shared by the image tests of windows, filters and scaling.
#pragma once

#include "image/image.h"

#include <gtest/gtest.h>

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
