/*
 * Checks the base sound_system_c without an output device: how it owns its sources, and what a
 * source can answer when it has only data behind it. A source hands itself to the system through
 * its constructor, and the system deletes what is still listed when it goes. One test follows that
 * through a source type that logs its own deletion; the other loads a WAV from memory, reads it
 * back and clones it.
 */
#include "audio/sound_system.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/static_source.h"
#include "audio_test_local.h"
#include "core/matrix.h"

using namespace audio_test;

namespace {

// A data side that records its deletion.
class recording_source_c : public sound_source_c {
 public:
  recording_source_c(sound_system_c* _system, int _id, std::vector<int>* _deleted)
      : sound_source_c(_system, 0), id_(_id), deleted_(_deleted) {}
  ~recording_source_c() override { deleted_->push_back(id_); }
  sound_source_c* Clone() override { return new recording_source_c(GetSystem(), id_ + 100, deleted_); }
  uint32_t Read(void*, uint32_t) override { return 0; }
  uint32_t GetChannels() override { return 1; }
  int32_t GetFrequency() override { return 22050; }
  uint32_t GetBits() override { return 8; }
  float GetTotalTime() override { return 0.0f; }

 private:
  int id_;
  std::vector<int>* deleted_;
};

}  // namespace

TEST(SoundSystem, DestroyingTheSystemDeletesItsSourcesOldestFirst) {
  std::vector<int> deleted;
  {
    // The log is declared outside this block because the sources still write to it while the
    // system is being destroyed.
    sound_system_c system(0);
    new recording_source_c(&system, 1, &deleted);
    sound_source_c* second = new recording_source_c(&system, 2, &deleted);
    new recording_source_c(&system, 3, &deleted);
    sound_source_c* clone = second->Clone();  // listed after the newest
    system.DeleteSource(nullptr);
    system.DeleteSource(second);
    EXPECT_EQ(deleted, std::vector<int>({2}));
    EXPECT_FALSE(system.Lists(second));
    EXPECT_TRUE(system.Lists(clone));
  }
  // Source 2 went by hand. The system then took the rest in list order: 1, 3 and the clone, whose
  // id is 2 + 100.
  EXPECT_EQ(deleted, std::vector<int>({2, 1, 3, 102}));
}

TEST(SoundSystem, BaseSourcesHoldTheirDataButHaveNoOutput) {
  memory_loader_c files;
  // 8820 bytes at 4 bytes a frame are 2205 frames, or 0.1 s at 22050 Hz.
  files.Add("a.wav", Wave(2, 22050, 16, bytes_t(8820, 7)));
  sound_system_c system(0);
  std::unique_ptr<sound_source_c> source(system.CreateStaticSource("a.wav", k_source_3d));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->GetFlags(), k_source_3d);
  EXPECT_EQ(source->GetChannels(), 2u);
  EXPECT_EQ(source->GetFrequency(), 22050);
  EXPECT_EQ(source->GetBits(), 16u);
  EXPECT_FLOAT_EQ(source->GetTotalTime(), 0.1f);
  bytes_t out(10000, 0);
  // The buffer is larger than the sound, so the read comes back short with just the sound's bytes.
  EXPECT_EQ(source->Read(out.data(), uint32_t(out.size())), 8820u);
  EXPECT_EQ(out[8819], 7);
  matrix3x3_c identity;
  identity.SetIdentity();
  const vector3_c v(1, 2, 3);
  const std::vector<bool> answers = {source->Play(),         source->IsPlaying(),           source->SetPitch(1),
                                     source->SetGain(1),     source->SetDistance(1),        source->SetPosition(v),
                                     source->SetVelocity(v), source->SetRotation(identity), source->SetCone(1, 2, 0),
                                     source->SetPriority(1), source->SetVolume(-6),         system.SetCutoffGain(0.5f),
                                     system.Idle(),          system.SetListenerPosition(v)};
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_FALSE(answers[i]) << i;
  // The base makes plain streams, which open their file at once.
  EXPECT_THROW(system.CreateMp3Stream("a.mp3", 1.0f, 0), file_error_c);
  EXPECT_THROW(system.CreateOggStream("a.ogg", 1.0f, 0), file_error_c);

  // A clone copies the description, not the samples: it reads the file again.
  std::unique_ptr<sound_source_c> clone(source->Clone());
  // The new file has only 25 frames, yet the clone still reports the copied 0.1 s while its read
  // returns the 100 new bytes.
  files.Add("a.wav", Wave(2, 22050, 16, bytes_t(100, 9)));
  EXPECT_FLOAT_EQ(clone->GetTotalTime(), 0.1f);
  EXPECT_EQ(clone->Read(out.data(), uint32_t(out.size())), 100u);
  EXPECT_EQ(out[0], 9);
}
