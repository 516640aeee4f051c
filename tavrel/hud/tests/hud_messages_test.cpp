#include <chrono>
#include <filesystem>
#include <thread>

#include "hud_fixture.h"

namespace {

using hud_messages_test_c = hud_test_c;

const char* const k_panels = "add_font Arial 12 0 0\nadd_panel \"0 0.5\"\nadd_talking_head head.z3k 0 0 0.5 0.5\n";
const vector3_c k_red(1, 0, 0);

// The DrawText lines of the recording renderer since the last clear.
std::vector<std::string> Drawn(recording_renderer_c* _renderer) {
  std::vector<std::string> out;
  for (const std::string& line : _renderer->calls)
    if (line.rfind("DrawText", 0) == 0) out.push_back(line);
  _renderer->calls.clear();
  return out;
}

// The last field of a DrawText line: the transparency.
float Transparency(const std::string& _line) { return std::stof(_line.substr(_line.rfind(' ') + 1)); }

TEST_F(hud_messages_test_c, IdsIndicesAndRefusals) {
  hud_c& hud = Load(k_panels);
  Frame(1.0f, 0.0f);
  EXPECT_EQ(hud.ShowMessage(u"one", 3, 7, k_red, 0, nullptr, 2.0f, false), 5);
  EXPECT_EQ(hud.ShowMessage(u"two", -1, -1, k_red, 0, nullptr, 2.0f, false), 6);
  for (const hud_message_t& m : hud.GetMessages()) {
    EXPECT_EQ(m.panel, 0);
    EXPECT_EQ(m.font, 0);
  }
  // Only when none is shown: refused, the speech untouched.
  EXPECT_EQ(hud.ShowMessage(u"three", 0, 0, k_red, 1, "x.ogg", 2.0f, true), 0);
  EXPECT_EQ(hud.GetMessages().size(), 2u);
  EXPECT_EQ(hud.GetCurrentTalkingHead(), -1);
  EXPECT_TRUE(hud.IsMessageShown(6));
  EXPECT_FALSE(hud.IsMessageShown(7));
  // Without fonts or panels nothing is shown.
  hud_.reset();
  EXPECT_EQ(Load("add_panel \"0 0\"\n").ShowMessage(u"x", 0, 0, k_red, 0, nullptr, 1.0f, false), 0);
  hud_.reset();
  EXPECT_EQ(Load("add_font Arial 12 0 0\n").ShowMessage(u"x", 0, 0, k_red, 0, nullptr, 1.0f, false), 0);
}

TEST_F(hud_messages_test_c, AMessageFadesInAndOutAndIsRemovedAfterItsTime) {
  hud_c& hud = Load(k_panels);
  Frame(10.0f, 0.0f);
  const int32_t id = hud.ShowMessage(u"hello", 0, 0, k_red, 0, nullptr, 2.0f, false);
  struct step_t {
    float time, transparency;
  };
  // Fully transparent text is not drawn at all.
  for (const step_t& s : {step_t{10.0f, 1.0f},
                          {10.0625f, 0.75f},
                          {10.125f, 0.5f},
                          {10.25f, 0.0f},
                          {11.0f, 0.0f},
                          {11.75f, 0.0f},
                          {11.875f, 0.5f},
                          {12.0f, 1.0f}}) {
    SCOPED_TRACE(s.time);
    Frame(s.time, 0.0f);
    hud.ProcessMessages(s.time);
    EXPECT_TRUE(hud.IsMessageShown(id));
    Renderer()->calls.clear();
    hud.Render(false);
    const std::vector<std::string> drawn = Drawn(Renderer());
    ASSERT_EQ(drawn.size(), s.transparency < 1.0f ? 1u : 0u);
    if (drawn.empty()) continue;
    EXPECT_FLOAT_EQ(Transparency(drawn[0]), s.transparency);
    EXPECT_NE(drawn[0].find("hello (1,0,0)"), std::string::npos) << drawn[0];
  }
  hud.ProcessMessages(12.01f);
  EXPECT_FALSE(hud.IsMessageShown(id));
}

TEST_F(hud_messages_test_c, MessagesStackInTheirPanelsAndDashTextsTakeNoRoom) {
  hud_c& hud = Load(std::string(k_panels) + "add_panel \"0.5 0.25\"\n");
  Frame(1.0f, 0.0f);
  hud.ShowMessage(u"first", 0, 0, k_red, 0, nullptr, 5.0f, false);
  const int32_t dash = hud.ShowMessage(u"-hidden", 0, 0, k_red, 0, "-speech.ogg", 5.0f, false);
  hud.ShowMessage(u"other", 1, 0, k_red, 0, nullptr, 5.0f, false);
  hud.ShowMessage(u"second", 0, 0, k_red, 0, nullptr, 5.0f, false);
  EXPECT_EQ(dash, 6);
  EXPECT_EQ(hud.GetSpeech(), nullptr);
  Frame(2.0f, 0.0f);
  Renderer()->calls.clear();
  hud.Render(false);
  // Pixels of a 640 × 480 target: the line height is 16 pixels.
  const std::vector<std::string> drawn = Drawn(Renderer());
  ASSERT_EQ(drawn.size(), 3u);
  auto at = [](const std::string& _line) {
    int x = 0, y = 0;
    std::sscanf(_line.c_str(), "DrawText %*s %d %d", &x, &y);
    return std::make_pair(x, y);
  };
  EXPECT_NE(drawn[0].find("first"), std::string::npos);
  EXPECT_EQ(at(drawn[0]), std::make_pair(0, 240));
  EXPECT_NE(drawn[1].find("second"), std::string::npos);
  EXPECT_EQ(at(drawn[1]).second, 261);  // (0.5 + 16 / 480 + 0.01) × 480 = 260.8, rounded
  EXPECT_NE(drawn[2].find("other"), std::string::npos);
  EXPECT_EQ(at(drawn[2]), std::make_pair(320, 120));
}

TEST_F(hud_messages_test_c, TalkingHeads) {
  hud_c& hud = Load(k_panels);
  Frame(1.0f, 0.0f);
  hud.ShowMessage(u"talk", 0, 0, k_red, 2, nullptr, 2.0f, false);  // beyond the count
  EXPECT_EQ(hud.GetCurrentTalkingHead(), -1);
  hud.ShowMessage(u"talk", 0, 0, k_red, 1, nullptr, 2.0f, false);
  EXPECT_EQ(hud.GetCurrentTalkingHead(), 0);
  hud.ProcessMessages(4.0f);  // starts now: lives to 6
  Renderer()->calls.clear();
  hud.Render(false);
  EXPECT_EQ(Renderer()->Count("RenderScene"), 1u);  // the head alone: not the HUD scene
  hud.ProcessMessages(5.9f);
  EXPECT_EQ(hud.GetCurrentTalkingHead(), 0);
  hud.ProcessMessages(6.0f);
  EXPECT_EQ(hud.GetCurrentTalkingHead(), -1);
  hud.ShowMessage(u"talk", 0, 0, k_red, 1, nullptr, 2.0f, false);
  hud.ShowMessage(u"quiet", 0, 0, k_red, 0, nullptr, 2.0f, false);  // ends the head at once
  EXPECT_EQ(hud.GetCurrentTalkingHead(), -1);
}

TEST_F(hud_messages_test_c, LongTextsBreakAtBlanks) {
  // The recording font is 8 pixels a character: 0.0125 of a 640-pixel screen. Panel x 0 and extent 1 leave 0.98,
  // so a line holds 78 characters.
  std::u16string text;
  for (int i = 0; i < 12; ++i) text += std::u16string(i ? u" " : u"") + u"abcdefghi";
  text += u"!";
  ASSERT_EQ(text.size(), 120u);
  hud_c& hud = Load("add_font Arial 12 0 0\nadd_panel \"0 0\"\nadd_panel \"0.5 0\" \"0.9\"\n");
  std::u16string broken = text;
  broken[69] = u'\n';  // seven words, 69 characters, fit; eight (79) do not
  EXPECT_EQ(hud.WrapText(text, 0, 0), broken);
  // At x 0.5 with a margin of 0.1 a line holds 30 characters: three words each.
  std::u16string narrow = text;
  for (size_t i : {29u, 59u, 89u}) narrow[i] = u'\n';
  EXPECT_EQ(hud.WrapText(text, 1, 0), narrow);
  // A word too wide alone is never cut; the blank after it still breaks.
  const std::u16string word(100, u'w');
  EXPECT_EQ(hud.WrapText(word, 0, 0), word);
  EXPECT_EQ(hud.WrapText(word + u" end", 0, 0), word + u"\nend");
  EXPECT_EQ(hud.WrapText(u"short", 0, 0), u"short");
}

TEST_F(hud_messages_test_c, ASpeechThatCannotStartLeavesTheMessageAndPausingDropsThePrevious) {
  hud_c& hud = Load(k_panels);
  Frame(1.0f, 0.0f);
  // The recording system reads Ogg streams for real: a missing file throws, the source is deleted.
  const int32_t id = hud.ShowMessage(u"words", 0, 0, k_red, 0, "missing.ogg", 2.0f, false);
  EXPECT_EQ(id, 5);
  EXPECT_TRUE(hud.IsMessageShown(id));
  EXPECT_EQ(hud.GetSpeech(), nullptr);
  hud.PauseSpeech(true);
  EXPECT_EQ(hud.GetPreviousSpeech(), nullptr);
}

class hud_speech_test_c : public hud_test_c {
 protected:
  void SetUp() override {
    hud_test::RealSound() = true;
    wav_ = test_support::ScratchDir() + "/speech_out.wav";
    SetAudioSink(audio_sink_wav, wav_);
    hud_test_c::SetUp();
  }
  void TearDown() override {
    hud_test_c::TearDown();
    hud_test::RealSound() = false;
    SetAudioSink(audio_sink_null);
  }
  std::string wav_;
};

TEST_F(hud_speech_test_c, AnOggSpeechPlaysToItsEndAndATruncatedOnePlaysNone) {
  const std::string sample = "/usr/share/sounds/freedesktop/stereo/bell.oga";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no " << sample;
  std::filesystem::copy_file(sample, "bell.oga");
  std::vector<uint8_t> bytes = test_support::ReadBytes("bell.oga");
  bytes.resize(bytes.size() / 3);
  test_support::WriteBytes("cut.oga", bytes);

  hud_c& hud = Load(k_panels);
  Frame(1.0f, 0.0f);
  hud.ShowMessage(u"ring", 0, 0, k_red, 0, "bell.oga", 2.0f, false);
  ASSERT_NE(hud.GetSpeech(), nullptr);
  EXPECT_TRUE(hud.GetSpeech()->IsPlaying());
  int frames = 0;
  // The output takes the samples in real time: about 50 frames a second for at most 10 seconds.
  while (hud.GetSpeech() && frames < 500) {
    hud.ProcessMessages(1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++frames;
  }
  EXPECT_EQ(hud.GetSpeech(), nullptr) << "still playing after " << frames << " frames";
  EXPECT_GT(frames, 10);
  EXPECT_GT(std::filesystem::file_size(wav_), 44u);

  hud.ShowMessage(u"cut", 0, 0, k_red, 0, "cut.oga", 2.0f, false);
  EXPECT_EQ(hud.GetSpeech(), nullptr);  // the stream refused the cut file
  EXPECT_EQ(hud.GetMessages().size(), 2u);
}

}  // namespace
