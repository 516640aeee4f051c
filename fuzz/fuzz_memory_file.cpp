// Memory-file reads over arbitrary bytes: typed values, strings, wide strings, blocks and sub-file views, driven
// by a small op list at the front of the input. The file's bytes sit in an exact-size heap block so that any
// read past them is caught.
#include "core/ifs_file.h"
#include "core/string.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs a short program of read operations on a memory file. The first input byte gives the number
// of ops, the next bytes are the ops and the rest is the file; the low four bits of an op choose
// the operation and the high bits often supply its arguments. After each op the position must
// still lie within the file, or the process traps.
void Run(ifs_file_c& _file, const uint8_t* _ops, size_t _count, int _depth) {
  for (size_t i = 0; i < _count; ++i) {
    uint8_t op = _ops[i];
    switch (op % 16) {
      case 0: {
        uint8_t v;
        _file >> v;
        break;
      }
      case 1: {
        uint16_t v;
        _file >> v;
        break;
      }
      case 2: {
        uint32_t v;
        _file >> v;
        break;
      }
      case 3: {
        float v;
        bool b;
        _file >> v >> b;
        break;
      }
      case 4: {
        string_c s;
        _file >> s;
        if (s.GetLength() != std::strlen(s.GetData())) __builtin_trap();
        break;
      }
      case 5: {
        std::string s;
        _file >> s;
        break;
      }
      case 6: {
        std::u16string s;
        _file >> s;
        break;
      }
      case 7:
      case 8: {
        ifs_file_c sub;
        _file.ReadBlock(sub, op % 16 == 8);
        if (sub.GetPosition() > sub.GetSize()) __builtin_trap();
        // The sub-file runs the ops that follow, and the parent then runs the same ones itself.
        // The depth limit bounds this repeated work.
        if (_depth < 4) Run(sub, _ops + i + 1, _count - i - 1, _depth + 1);
        break;
      }
      case 9:
        // Op 0x99 is -103 as a signed byte, giving offset -309 and origin 2.
        _file.Seek(static_cast<int8_t>(op) * 3, op >> 6);
        break;
      case 10: {
        uint8_t buffer[64];
        // At most 62 here, so it fits the buffer.
        _file.Read(buffer, op >> 2);
        break;
      }
      case 11:
        _file.ReadByte();
        _file.ReadWord();
        _file.ReadDword();
        _file.PeekDword();
        break;
      case 12: {
        uint32_t tag;
        _file.PeekDwordAligned(&tag);
        // Bits 6 and 7 each double the size, giving 1, 2 or 4 bytes.
        if (const uint8_t* p = _file.Peek(1u << (op >> 6 & 1) << (op >> 7))) (void)*p;
        break;
      }
      case 13:
        // Gives an alignment of 1, 2, 4 or 8.
        _file.SetAlignment(1u << (op >> 4 & 3));
        break;
      case 14: {
        ifs_file_c view(_file, false);
        ifs_file_c copy(view);
        uint32_t v;
        copy >> v;
        break;
      }
      case 15:
        _file.Tell(op >> 6);
        if (const uint8_t* p = _file.GetPointer()) (void)*p;
        break;
    }
    if (_file.GetPosition() > _file.GetSize()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size < 1) return 0;
  size_t op_count = _data[0] % 32;
  // With 5 input bytes and a first byte of 40, 40 % 32 asks for 8 ops but only 4 remain, leaving
  // the file empty.
  if (op_count > _size - 1) op_count = _size - 1;
  const uint8_t* ops = _data + 1;
  std::vector<uint8_t> bytes(_data + 1 + op_count, _data + _size);
  // An empty file is passed as a null pointer with size zero.
  uint8_t* exact = bytes.empty() ? nullptr : new uint8_t[bytes.size()];
  if (exact) std::memcpy(exact, bytes.data(), bytes.size());
  {
    ifs_file_c file(exact, static_cast<uint32_t>(bytes.size()));
    Run(file, ops, op_count, 0);
  }
  delete[] exact;
  return 0;
}
