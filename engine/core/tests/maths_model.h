// Runs an independent Python model of the maths and reads its tables: each output line is
// "kind columns hex", the hex being the rows of that kind as little-endian doubles.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace maths_model {

using table_t = std::map<std::string, std::vector<std::vector<double>>>;

inline table_t Run(const std::string& _script, const std::vector<std::string>& _args) {
  std::string out;
  EXPECT_EQ(test_support::RunPython(std::string(CORE_TEST_DIR) + "/" + _script, _args, &out), 0);
  table_t tables;
  std::istringstream in(out);
  std::string kind, hex;
  size_t columns;
  while (in >> kind >> columns >> hex) {
    auto nibble = [](char _c) { return _c <= '9' ? _c - '0' : _c - 'a' + 10; };
    std::vector<double> values(hex.size() / 16);
    for (size_t i = 0; i < values.size(); ++i) {
      unsigned char bytes[8];
      for (int b = 0; b < 8; ++b)
        bytes[b] = static_cast<unsigned char>(nibble(hex[16 * i + 2 * b]) << 4 | nibble(hex[16 * i + 2 * b + 1]));
      std::memcpy(&values[i], bytes, 8);
    }
    auto& rows = tables[kind];
    for (size_t r = 0; r + columns <= values.size(); r += columns)
      rows.emplace_back(values.begin() + r, values.begin() + r + columns);
  }
  return tables;
}

}  // namespace maths_model
