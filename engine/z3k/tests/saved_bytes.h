// The bytes of a memory output file and of the record an object saves, and the framing every record reader keeps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"

inline std::vector<uint8_t> Bytes(const ofs_file_c& _file) {
  return std::vector<uint8_t>(_file.GetData(), _file.GetData() + _file.GetSize());
}

template <class T>
std::vector<uint8_t> Saved(const T& _object) {
  ofs_file_c out;
  _object.Save(out);
  return Bytes(out);
}

// The framing rules of a class reader T::Load on one whole record of T: another version is logged and its body
// skipped, so the record after it still reads; another tag reads nothing.
template <class T>
void ExpectRecordFraming(const std::vector<uint8_t>& _record) {
  ASSERT_GT(_record.size(), 12u);
  std::vector<uint8_t> two = _record;
  PutLe32(two.data() + 4, GetLe32(two.data() + 4) + 1);
  two.insert(two.end(), _record.begin(), _record.end());
  ifs_file_c in(two.data(), uint32_t(two.size()));
  testing::internal::CaptureStdout();
  EXPECT_EQ(T::Load(in, nullptr), nullptr);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "[" + std::string(in.GetName().GetData()) + "] Invalid version\n");
  EXPECT_EQ(in.GetPosition(), _record.size());
  std::unique_ptr<T> next(T::Load(in, nullptr));
  EXPECT_TRUE(next);

  ifs_file_c other(two.data() + 4, 8);
  EXPECT_EQ(T::Load(other, nullptr), nullptr);
  EXPECT_EQ(other.GetPosition(), 0u);
}
