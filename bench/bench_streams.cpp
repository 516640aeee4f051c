// Reading a 5-minute file through the streams in ring-segment pieces against their decoders read directly, on the
// same bytes in the same run: ogg_stream_c against ov_read, mp3_stream_c against mpeg_audio_decoder_c.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/memory_stream.h"
#include "audio/mp3_stream.h"
#include "audio/mpeg/mpeg_audio_decoder.h"
#include "audio/ogg_stream.h"
#include "core/file_loader.h"

namespace {

// One ring segment of 44.1 kHz stereo with a worker.
constexpr uint32_t k_piece = 11024;

// The stream buffer iterators copy raw bytes, whitespace included. A file that can't be opened
// gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& _path) {
  std::ifstream in(_path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Made once per run with sox, oggenc and twolame in a scratch folder.
const std::vector<uint8_t>& File(const char* _kind) {
  // Filled on first use and then kept, so the repeated calls the benchmark library makes to size
  // its runs don't encode again. Any kind other than "ogg" selects the mp2 bytes.
  static std::vector<uint8_t> ogg, mp2;
  std::vector<uint8_t>& bytes = std::strcmp(_kind, "ogg") == 0 ? ogg : mp2;
  if (bytes.empty()) {
    char folder[] = "/tmp/bench_streams_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    const std::string wav = std::string(folder) + "/in.wav", out = std::string(folder) + "/out";
    const std::string encode =
        &bytes == &ogg ? "oggenc -Q -q 3 " + wav + " -o " + out : "twolame --quiet -b 192 " + wav + " " + out;
    // The && skips the encoder if sox fails, and either failure gives a nonzero status that aborts
    // the run. The redirection covers only the encoder, so messages from sox still appear.
    const std::string make = "sox -n -r 44100 -c 2 -b 16 " + wav +
                             " synth 300 sine 220-880 sine 3000 tremolo 3 vol 0.5 && " + encode + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) std::abort();
    bytes = ReadFile(out);
    // The bytes are already in memory, and the folder goes last because only an empty one can be
    // removed.
    std::remove(wav.c_str());
    std::remove(out.c_str());
    std::remove(folder);
  }
  return bytes;
}

// Answers every name with the same bytes, which must be set before the first request. Load copies
// from the start and no more than the buffer holds.
class one_file_c : public file_loader_c {
 public:
  const std::vector<uint8_t>* bytes = nullptr;
  uint32_t GetSize(const char*) override { return uint32_t(bytes->size()); }
  uint32_t Load(const char*, void* _buffer, uint32_t _size) override {
    const size_t n = std::min<size_t>(_size, bytes->size());
    std::memcpy(_buffer, bytes->data(), n);
    return uint32_t(n);
  }
};

// The stream is made and destroyed inside the timed loop, so opening counts here as it does in the
// direct readings. A short read doesn't end the loop, only a read of zero bytes.
template <class stream_c>
void Stream(benchmark::State& _state, const char* _kind) {
  one_file_c files;
  files.bytes = &File(_kind);
  std::vector<uint8_t> piece(k_piece);
  sound_system_c system(0);
  for (auto _ : _state) {
    stream_c stream(&system, "music", 0);
    uint64_t total = 0;
    for (uint32_t n; (n = stream.Read(piece.data(), k_piece)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
  }
}

void OggStream(benchmark::State& _state) { Stream<ogg_stream_c>(_state, "ogg"); }
void Mp3Stream(benchmark::State& _state) { Stream<mp3_stream_c>(_state, "mp2"); }

void OvRead(benchmark::State& _state) {
  const std::vector<uint8_t>& bytes = File("ogg");
  std::vector<uint8_t> piece(k_piece);
  for (auto _ : _state) {
    // Opened for reading only, so the const_cast never leads to a write. After a successful
    // ov_open the file belongs to vorbis, and ov_clear closes it.
    FILE* in = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    OggVorbis_File vorbis;
    if (ov_open(in, &vorbis, nullptr, 0) < 0) std::abort();
    uint64_t total = 0;
    int stream = 0;
    for (;;) {
      uint32_t done = 0;
      // ov_read may return much less than asked, so it is called until the piece is full, matching
      // the stream's piece size. Five minutes of 16-bit stereo are 52,920,000 bytes: 4,800 full
      // pieces and a last one of 4,800 bytes, whose shortness ends the outer loop.
      while (done < k_piece) {
        const long n =
            ov_read(&vorbis, reinterpret_cast<char*>(piece.data()) + done, int(k_piece - done), 0, 2, 1, &stream);
        // Zero is the end of the file and a negative value an error; both leave the piece short
        // and so finish the reading.
        if (n <= 0) break;
        done += uint32_t(n);
      }
      total += done;
      if (done < k_piece) break;
    }
    ov_clear(&vorbis);
    benchmark::DoNotOptimize(total);
  }
}

void DecoderRead(benchmark::State& _state) {
  const std::vector<uint8_t>& bytes = File("mp2");
  std::vector<uint8_t> piece(k_piece);
  for (auto _ : _state) {
    // Declared before the decoder that reads from it, so it is destroyed after it.
    memory_stream_c memory;
    memory.Open(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), 0);
    mpeg_audio_decoder_c decoder;
    int32_t rate;
    bool stereo;
    if (decoder.Open(&memory, &rate, &stereo, true, 0, 0) != 0) std::abort();
    uint64_t total = 0;
    // The count is signed, so a negative result stops the loop as well as zero.
    for (int32_t n; (n = decoder.Read(piece.data(), int32_t(k_piece))) > 0;) total += uint64_t(n);
    benchmark::DoNotOptimize(total);
  }
}

}  // namespace

// Each stream is followed by its direct decoder. The first of a pair has the file made, before its
// timed loop begins.
BENCHMARK(OggStream)->Unit(benchmark::kMillisecond);
BENCHMARK(OvRead)->Unit(benchmark::kMillisecond);
BENCHMARK(Mp3Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(DecoderRead)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
