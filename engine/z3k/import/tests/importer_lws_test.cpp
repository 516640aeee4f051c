// LightWave scene words, envelopes, motion blocks and the scene keywords on small hand-made texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "core/directory_cache.h"
#include "core/file_path.h"
#include "core/ifs_file.h"
#include "captured_logs.h"
#include "support.h"
#include "z3k/camera.h"
#include "z3k/channel_controller.h"
#include "z3k/envelope.h"
#include "z3k/import/import_path.h"
#include "z3k/import/importer_lws.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"
#include "z3k/texture_def.h"

namespace {

// A text and the memory file over it; the file's name stands in the log lines.
struct lws_text_t {
  // Members are initialised in declaration order, so text must stay declared before file: the file
  // takes its pointer and length from the string already moved into the member.
  explicit lws_text_t(std::string _text) : text(std::move(_text)), file(text.data(), text.size()) {}
  std::string text;
  ifs_file_c file;
  std::string Name() const { return std::string(file.GetName()); }
};

// The blank after the number belongs to the search text. Without it, a count of cause=1 would also
// take in lines with cause=10 or cause=12.
int Causes(const captured_logs_t& _logs, int _cause) {
  return Count(_logs.errors, "cause=" + std::to_string(_cause) + " ");
}

// An envelope block of keys (value, time, curve) with zero parameters.
std::string Block(int _count, const std::vector<std::string>& _keys, const std::string& _behaviors = "1 1") {
  // The announced count is written as given and not compared with the number of keys. Tests lean
  // on this: Block(3, ...) with two keys makes a block that promises more than it holds. Each key
  // string has nine numbers, which are value, time, curve and six parameters.
  std::string text = "{ Envelope\n  " + std::to_string(_count) + "\n";
  for (const std::string& k : _keys) text += "  Key " + k + "\n";
  return text + "  Behaviors " + _behaviors + "\n}\n";
}

// The probe needs the magic word, a line end of LF or CR LF, and a 3. What follows the 3 is not
// looked at, so "LWSC\n35 and more" passes, while a lone CR, another version digit or lower case
// fails.
TEST(LwsProbeTest, FileAndEnvelopeHeads) {
  const struct {
    const char* bytes;
    bool scene;
  } scenes[] = {
      {"LWSC\n3\n", true},  {"LWSC\r\n3\r\n", true}, {"LWSC\n3", true},    {"LWSC\n35 and more", true},
      {"LWSC\r3\n", false}, {"LWSC\n2\n", false},    {"LWSC\n4\n", false}, {"LWSC\n", false},
      {"LWSC\r\n", false},  {"lwsc\n3\n", false},    {"", false},
  };
  for (const auto& c : scenes) {
    lws_text_t in(c.bytes);
    EXPECT_EQ(IsLwsFile(in.file), c.scene) << c.bytes;
    // A probe must not consume input, or the reader picked by its answer would start in the middle
    // of the header.
    EXPECT_EQ(in.file.GetPosition(), 0u);
  }
  // The head is matched character by character: one blank after the brace and a capital E. Two
  // blanks or none make it foreign text, and nothing has to follow the last letter.
  const struct {
    const char* bytes;
    bool envelope;
  } envelopes[] = {
      {"{ Envelope\n", true}, {"{ Envelope", true},  {"{  Envelope", false},
      {"{Envelope", false},   {"{ envelope", false}, {"{ Envelop", false},
  };
  for (const auto& c : envelopes) {
    lws_text_t in(c.bytes);
    EXPECT_EQ(IsLwsEnvelope(in.file), c.envelope) << c.bytes;
  }
  // Both look from the read position.
  lws_text_t later("abcd{ Envelope");
  // The four letters in front are stepped over first. A probe that went back to the start of the
  // file would see "abcd" and say no.
  later.file.Seek(4, 0);
  EXPECT_TRUE(IsLwsEnvelope(later.file));
  EXPECT_EQ(later.file.GetPosition(), 4u);
}

// The two functions cut at different places. The base name starts after the last backslash and
// loses its last extension; the file name starts after the last backslash or colon and keeps it.
// So "a\b:c.png" gives "b:c" and "c.png". Neither takes a forward slash for a separator, and a dot
// in a folder name, as in "scenes.v2\ship", is no extension.
TEST(LwsPathTest, BaseNamesAndFileNames) {
  const struct {
    const char* path;
    const char* base;
    const char* file;
  } cases[] = {
      {"c:\\scenes.v2\\ship", "ship", "ship"},
      {"scenes.v2\\ship.lws", "ship", "ship.lws"},
      {"ship", "ship", "ship"},
      {"ship.big.lws", "ship.big", "ship.big.lws"},
      {"c:ship.lws", "c:ship", "ship.lws"},
      {"models/tank.lws", "models/tank", "models/tank.lws"},
      {"a\\b:c.png", "b:c", "c.png"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(GetBaseName(c.path)), c.base) << c.path;
    EXPECT_STREQ(GetFileNamePart(c.path), c.file) << c.path;
  }
  // The path is changed in place. Since the name functions above do not split at forward slashes,
  // a path written with them has to go through this before it is split.
  string_c path("Images/wood/a.png");
  ToBackslashes(path);
  EXPECT_STREQ(path.GetData(), "Images\\wood\\a.png");
}

// The same word is read in three ways. Integers and floats take the longest leading number, so
// "+3.5e1x" is 3 as an integer and 35 as a float. An item id is hexadecimal: "12abc" gives
// 0x12ABC, a sign gives 0, and "123456789", nine digits and too large for 32 bits, gives
// 0xFFFFFFFF. "inf", "nan" and the "0x" prefix are not taken as numbers, yet "1e999" overflows to
// infinity.
TEST(LwsWordTest, NumbersFromTheLeadingPartOfAWord) {
  const struct {
    const char* word;
    int integer;
    float number;
    uint32_t id;
  } cases[] = {
      {"12abc", 12, 12.0f, 0x12ABCu},
      {"-7", -7, -7.0f, 0},
      {"+3.5e1x", 3, 35.0f, 0},
      {"-.5", 0, -0.5f, 0},
      {"abc", 0, 0.0f, 0xABCu},
      {"inf", 0, 0.0f, 0},
      {"nan", 0, 0.0f, 0},
      {"0x1A", 0, 0.0f, 0},
      {"1e999", 1, INFINITY, 0x1E999u},
      {"1000000a", 1000000, 1000000.0f, 0x1000000Au},
      {"123456789", 123456789, 123456789.0f, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    const std::string word = c.word;
    // Each getter consumes one word, so the word stands three times, once for each of the reads
    // below.
    lws_text_t in(word + " " + word + " " + word);
    importer_lws_c importer(in.file);
    EXPECT_EQ(importer.GetInt(), c.integer) << c.word;
    EXPECT_EQ(importer.GetFloat(), c.number) << c.word;
    EXPECT_EQ(importer.GetItemId(), c.id) << c.word;
  }
  // Angles are given in degrees and returned in radians, so 180 becomes pi. The reads run on from
  // one another through this one text: one angle, three angles, a vector, then a constant.
  lws_text_t in("180 90 -45 1 2 3 (envelope) 2.5");
  importer_lws_c importer(in.file);
  EXPECT_FLOAT_EQ(importer.GetAngle(), 3.14159265f);
  const vector3_c angles = importer.GetAngles();
  EXPECT_FLOAT_EQ(angles.x, 1.57079633f);
  EXPECT_FLOAT_EQ(angles.y, -0.785398163f);
  EXPECT_FLOAT_EQ(angles.z, 0.0174532925f);
  const vector3_c v = importer.GetVector();
  EXPECT_EQ(v.x, 2.0f);
  EXPECT_EQ(v.z, 0.0f);  // the third is "(envelope)", no number
  float constant = -1.0f;
  const captured_logs_t logs = Logged([&] { constant = importer.GetConstFloat(); });
  // The vector used up "(envelope)" as its third word even though it is no number, so the next
  // read finds 2.5 and has no envelope to warn about.
  EXPECT_EQ(constant, 2.5f);
  EXPECT_EQ(logs.engine, "");
}

TEST(LwsWordTest, EnvelopeInPlaceOfAConstant) {
  // A reader that can take only a constant answers an envelope with 0 and a warning. It consumes
  // the word "(envelope)" but not the block behind it.
  lws_text_t in("(envelope) { Envelope 1 Key 4 0 0 0 0 0 0 0 0 }");
  importer_lws_c importer(in.file);
  float value = -1.0f;
  const captured_logs_t logs = Logged([&] { value = importer.GetConstFloat(); });
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(logs.engine, "[" + in.Name() + "] Envelope ignored\n");
  // The block is left for the next reader.
  EXPECT_EQ(std::string(importer.GetWord()), "{");
}

TEST(LwsWordTest, LongRunsLinesQuotesAndClips) {
  // The lengths are chosen around the limit of 1023 characters for one read: 1500 splits into 1023
  // and 477, and 1100 splits into 1023 and 77.
  const std::string run(1500, 'x');
  const std::string line(1100, 'y');
  lws_text_t in(run + "\nName   \n\n  second line  here\n" + line + " tail\n\"a \" \"\"\n" +
                "{ Clip { Still \"Images/wood.png\" extra } more }\n{ Clip { Still bare } }\n{ Still\n");
  importer_lws_c importer(in.file);
  // A run longer than a word is read on as the next word.
  EXPECT_EQ(importer.GetWord().GetLength(), 1023u);
  EXPECT_EQ(importer.GetWord().GetLength(), 477u);
  EXPECT_EQ(std::string(importer.GetWord()), "Name");
  // After "Name" just blanks and an empty line remain before the next text. They are skipped, as
  // is the indentation, but the two blanks inside the line are kept.
  EXPECT_EQ(std::string(importer.GetRestOfLine()), "second line  here");
  // A line that is too long is cut, not dropped: the first 1023 characters are returned and the
  // other 77 come back as the next word.
  EXPECT_EQ(importer.GetRestOfLine().GetLength(), 1023u);
  EXPECT_EQ(std::string(importer.GetWord()), std::string(77, 'y'));
  EXPECT_EQ(std::string(importer.GetWord()), "tail");
  // Blanks inside the quotes belong to the string, and an empty pair of quotes is a valid empty
  // string, not an error.
  EXPECT_EQ(std::string(importer.GetQuoted()), "a ");
  EXPECT_EQ(std::string(importer.GetQuoted()), "");
  // The clip is read to its closing brace. "extra" and "more" are passed over, which is why the
  // next call starts cleanly at the second clip.
  EXPECT_EQ(std::string(importer.GetClip()), "Images/wood.png");
  captured_logs_t logs = Logged([&] { EXPECT_EQ(std::string(importer.GetClip()), ""); });
  EXPECT_EQ(Causes(logs, 12), 1);  // no quote
  EXPECT_EQ(Causes(logs, 10), 0);
  // The end of the input is logged once, by the first read that finds it.
  logs = Logged([&] {
    EXPECT_EQ(std::string(importer.GetStill()), "");
    EXPECT_EQ(importer.GetFloat(), 0.0f);
    EXPECT_EQ(std::string(importer.GetRestOfLine()), "");
  });
  EXPECT_EQ(logs.errors, "file_error_c: path=\"" + in.Name() + "\" cause=10 message=\"Unexpected end of file\"\n");
  string_c word;
  // The getters return 0 or an empty string at the end of the input, which could also be real
  // values. ReadWord tells the difference through its result.
  EXPECT_FALSE(importer.ReadWord(word));
}

TEST(LwsEnvelopeTest, CurvesParametersAndBehaviors) {
  // The seven keys run through curves 0 to 5 and then 7, which is not supported. The six
  // parameters differ from one another, so a value put in the wrong field shows up. The nested
  // block has a Key word of its own, which must not be counted as an eighth key.
  lws_text_t in(
      "{ Envelope\n 7\n"
      " Key 1 0 0 0.1 0.2 0.3 0.4 0.5 0.6\n"
      " Key 2 1 1 0.1 0.2 0.3 0.4 0.5 0.6\n"
      " Key 3 2 2 0.1 0.2 0.3 0.4 0.5 0.6\n"
      " Key 4 3 3 0.1 0.2 0.3 0.4 0.5 0.6\n"
      " Key 5 4 4 0.1 0.2 0.3 0.4 0.5 0.6\n"
      " Key 6 5 5 0.1 0.2 0.3 0.4 0.5 0.6\n"
      " Key 7 6 7 0.1 0.2 0.3 0.4 0.5 0.6\n"
      " { Nested Key 9 9 9 9 9 9 9 9 9 }\n"
      " Behaviors 6 2\n}\n");
  envelope_c envelope("e");
  // The envelope starts with three keys, so the count of seven below shows that reading replaces
  // old keys instead of adding to them, which would give ten.
  envelope.SetKeyCount(3);
  importer_lws_c importer(in.file);
  const captured_logs_t logs = Logged([&] { importer.ReadEnvelope(envelope); });
  // Neither warning ends the read. Curve 7 falls back to the TCB shape and behavior 6 to constant,
  // while behavior 2 is read as repeat.
  EXPECT_EQ(logs.engine, "[" + in.Name() + "] Unsupported curve\n[" + in.Name() + "] Unsupported behavior\n");
  EXPECT_EQ(logs.errors, "");
  ASSERT_EQ(envelope.GetKeyCount(), 7u);
  // The curve decides which of the six parameters are kept. TCB takes the first three as tension,
  // continuity and bias, Hermite takes the fourth and fifth, Bezier takes the first four, and
  // linear and stepped take none. Fields a curve does not use are expected to be zero.
  const struct {
    uint32_t shape;
    float tcb[3];
    float params[4];
  } keys[] = {
      {envelope_shape_tcb, {0.1f, 0.2f, 0.3f}, {}},
      {envelope_shape_hermite, {}, {0.4f, 0.5f, 0, 0}},
      {envelope_shape_hermite, {}, {0.4f, 0.5f, 0, 0}},
      {envelope_shape_linear, {}, {}},
      {envelope_shape_stepped, {}, {}},
      {envelope_shape_bezier, {}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {envelope_shape_tcb, {0.1f, 0.2f, 0.3f}, {}},
  };
  for (uint32_t i = 0; i < 7; ++i) {
    const envelope_key_t& k = envelope.GetKey(i);
    EXPECT_EQ(k.value, static_cast<float>(i + 1)) << i;
    EXPECT_EQ(k.time, static_cast<float>(i)) << i;
    EXPECT_EQ(k.shape, keys[i].shape) << i;
    EXPECT_EQ(k.tension, keys[i].tcb[0]) << i;
    EXPECT_EQ(k.continuity, keys[i].tcb[1]) << i;
    EXPECT_EQ(k.bias, keys[i].tcb[2]) << i;
    EXPECT_EQ(k.param0, keys[i].params[0]) << i;
    EXPECT_EQ(k.param1, keys[i].params[1]) << i;
    EXPECT_EQ(k.param2, keys[i].params[2]) << i;
    EXPECT_EQ(k.param3, keys[i].params[3]) << i;
  }
  EXPECT_EQ(envelope.GetPreBehavior(), envelope_behavior_constant);
  EXPECT_EQ(envelope.GetPostBehavior(), envelope_behavior_repeat);
}

TEST(LwsEnvelopeTest, KeyCountsAndBadHeads) {
  // The announced count is an upper limit. Too few keys shrink the envelope to what was found and
  // log an error; keys beyond the count are dropped without one. Both blocks are still read to
  // their closing brace. A count of zero or less, or a wrong head, stops the read at that word, so
  // the next column tells exactly how far the reader went.
  const struct {
    std::string text;
    uint32_t keys;
    int invalid;
    const char* next;  // the word read after the block
  } cases[] = {
      {Block(3, {"1 0 0 0 0 0 0 0 0", "2 1 0 0 0 0 0 0 0"}) + "after", 2, 1, "after"},
      {Block(2, {"1 0 0 0 0 0 0 0 0", "2 1 0 0 0 0 0 0 0", "3 2 0 0 0 0 0 0 0"}) + "after", 2, 0, "after"},
      {Block(0, {"1 0 0 0 0 0 0 0 0"}), 0, 1, "Key"},
      {Block(-2, {}), 0, 1, "Behaviors"},
      {"{ Envelop 2 }", 0, 1, "2"},
      {"( Envelope 2 }", 0, 1, "Envelope"},
  };
  for (const auto& c : cases) {
    lws_text_t in(c.text);
    importer_lws_c importer(in.file);
    envelope_c envelope("e");
    const captured_logs_t logs = Logged([&] { importer.ReadEnvelope(envelope); });
    EXPECT_EQ(envelope.GetKeyCount(), c.keys) << c.text;
    EXPECT_EQ(Causes(logs, 12), c.invalid) << c.text;
    EXPECT_EQ(Causes(logs, 10), 0) << c.text;
    EXPECT_EQ(std::string(importer.GetWord()), c.next) << c.text;
  }
}

TEST(LwsChannelTest, ConstantsAndPlainValues) {
  // One text feeds six reads in a row, so a read that took a word too many or too few would upset
  // those after it. The parts must stay in the order of the calls below.
  lws_text_t in(Block(1, {"5 0 0 0 0 0 0 0 0"}) +  // x: one key is a constant
                Block(2, {}) +                     // y: no key to take, no envelope
                Block(1, {}) +                     // z: no key; the key of a later block is not taken
                "0.25 (envelope) " + Block(1, {"3 0 0 0 0 0 0 0 0"}) + "0.5 0.75 1");
  importer_lws_c importer(in.file);
  null_object_c object("o");
  // The value -1 marks fields that nothing has written. Y and z must still hold it afterwards,
  // since their blocks have no key to take.
  object.SetPosition(vector3_c(-1.0f, -1.0f, -1.0f));
  float plain = -1.0f, constant = -1.0f;
  vector3_c color(-1.0f, -1.0f, -1.0f);
  int bound = 0;
  const captured_logs_t logs = Logged([&] {
    // Channels 18 to 20 are position x, y and z. The results are summed, so a single channel bound
    // by mistake makes the total differ from 0.
    for (uint32_t i = 0; i < 3; ++i) bound += importer.ReadChannel(*object.GetChannelField(18 + i), object, 1.0f);
    bound += importer.ReadFloatChannel(plain, object, 1.0f);
    bound += importer.ReadFloatChannel(constant, object, 1.0f);
    bound += importer.ReadColorChannels(color, object);
  });
  EXPECT_EQ(Causes(logs, 12), 2);  // two blocks with fewer keys than they announce
  EXPECT_EQ(logs.engine, "");
  // An envelope with one key never changes, so its value is written to the field and no controller
  // is added to the owner.
  EXPECT_EQ(bound, 0);
  EXPECT_TRUE(object.GetChannels().empty());
  EXPECT_EQ(object.GetPosition().x, 5.0f);
  EXPECT_EQ(object.GetPosition().y, -1.0f);
  EXPECT_EQ(object.GetPosition().z, -1.0f);
  EXPECT_EQ(plain, 0.25f);
  EXPECT_EQ(constant, 3.0f);
  EXPECT_EQ(color.x, 0.5f);
  EXPECT_EQ(color.y, 0.75f);
  EXPECT_EQ(color.z, 1.0f);
}

TEST(LwsChannelTest, EnvelopesBindToTheOwnersField) {
  // The first key is not at time 0: the field takes its value all the same.
  lws_text_t in(Block(2, {"7 1 0 0 0 0 0 0 0", "9 2 0 0 0 0 0 0 0"}) + "(envelope) " +
                Block(3, {"0.2 0 0 0 0 0 0 0 0", "0.4 1 0 0 0 0 0 0 0"}) + Block(1, {"0.5 0 0 0 0 0 0 0 0"}) +
                Block(2, {"0.6 0 0 0 0 0 0 0 0", "0.8 1 0 0 0 0 0 0 0"}));
  importer_lws_c importer(in.file);
  null_object_c object("o");
  scene_c scene("s", nullptr);
  float* x = object.GetChannelField(18);
  const captured_logs_t logs = Logged([&] {
    EXPECT_EQ(importer.ReadChannel(*x, object, 1.0f), 1);
    // The address of the first ambient channel is treated as a vector of three floats. This holds
    // as long as the three components lie next to each other in the scene, so that the bound
    // fields are the scene's own.
    vector3_c& ambient = *reinterpret_cast<vector3_c*>(scene.GetSceneChannelField(k_channel_scene_first));
    // Three blocks give two bindings. The first has two keys although it announces three, the
    // second has a single key and becomes the constant 0.5, and the third has two. Hence the
    // channel ids below skip the middle one.
    EXPECT_EQ(importer.ReadColorChannels(ambient, scene), 2);
  });
  EXPECT_EQ(Causes(logs, 12), 1);  // three keys announced, two given
  // The field is set while reading, before anything is evaluated. The first key has value 7 at
  // time 1, and 7 is what the position shows.
  EXPECT_EQ(object.GetPosition().x, 7.0f);
  ASSERT_EQ(object.GetChannels().size(), 1u);
  const envelope_c* envelope = dynamic_cast<const envelope_c*>(object.GetChannels()[0]);
  ASSERT_NE(envelope, nullptr);
  EXPECT_STREQ(envelope->GetName().GetData(), "(envelope)");
  EXPECT_EQ(envelope->GetChannelId(), 18u);
  EXPECT_EQ(envelope->GetKeyCount(), 2u);
  EXPECT_FLOAT_EQ(scene.GetAmbientColor().x, 0.2f);
  EXPECT_FLOAT_EQ(scene.GetAmbientColor().y, 0.5f);
  EXPECT_FLOAT_EQ(scene.GetAmbientColor().z, 0.6f);
  ASSERT_EQ(scene.GetChannels().size(), 2u);
  EXPECT_EQ(scene.GetChannels()[0]->GetChannelId(), k_channel_scene_first);
  EXPECT_EQ(scene.GetChannels()[1]->GetChannelId(), k_channel_scene_first + 2);
}

// A motion block of _count channels; channel _wrong is numbered _wrong + 1. Channels 1 and 4 are envelopes.
std::string Motion(int _count, int _wrong = -1) {
  std::string text = "NumChannels " + std::to_string(_count) + "\n";
  for (int i = 0; i < _count; ++i) {
    text += "Channel " + std::to_string(i == _wrong ? i + 1 : i) + "\n";
    // Channel i carries the value i + 1, so a field tells which channel filled it: 9 in scale z
    // can come only from channel 8. In the envelopes this is the first key, and the second key is
    // 0, so a field set from the wrong key would show.
    const std::string value = std::to_string(i + 1);
    text += (i == 1 || i == 4) ? Block(2, {value + " 0 0 0 0 0 0 0 0", "0 1 0 0 0 0 0 0 0"})
                               : Block(1, {value + " 0 0 0 0 0 0 0 0"});
  }
  return text + "after";
}

TEST(LwsChannelTest, MotionBlocks) {
  // The channels column is how many the caller wants. Surplus channels are read past, but fewer
  // than wanted is an error and leaves the object as it was. With Motion(9, 2) the channels before
  // the wrong number keep their effect, so x is 1 and y is 2, yet the result is 0. A count of -1
  // means no motion and is no error.
  const struct {
    std::string text;
    uint32_t channels;
    int bound;
    int invalid;
    float x, y, sz;  // position x, y and scale z
  } cases[] = {
      {Motion(12), 9, 2, 0, 1, 2, 9},    // 9 to 11 skipped
      {Motion(9), 6, 2, 0, 1, 2, 1},     // a light's or camera's motion: 6 to 8 skipped
      {Motion(6), 9, 0, 1, 0, 0, 1},     // too few channels: nothing read
      {Motion(9, 2), 9, 0, 1, 1, 2, 1},  // channel 3 where 2 was wanted: the motion stops
      {"NumChannels -1 after", 9, 0, 0, 0, 0, 1},
      {"NumChanels 9 after", 9, 0, 1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    lws_text_t in(c.text);
    importer_lws_c importer(in.file);
    null_object_c object("o");
    int bound = -1;
    const captured_logs_t logs = Logged([&] { bound = importer.ReadMotion(object, c.channels); });
    EXPECT_EQ(bound, c.bound) << c.text;
    EXPECT_EQ(Causes(logs, 12), c.invalid) << c.text;
    EXPECT_EQ(object.GetPosition().x, c.x) << c.text;
    EXPECT_EQ(object.GetPosition().y, c.y) << c.text;
    EXPECT_EQ(object.GetScale().z, c.sz) << c.text;
    // The read position matters only after a motion that went well; where it stands after an error
    // is not laid down here.
    if (c.invalid == 0) {
      EXPECT_EQ(std::string(importer.GetWord()), "after") << c.text;
    }
  }
}

TEST(LwsChannelTest, InputEndingInsideABlock) {
  const std::string whole = Block(3, {"1 0 0 0.5 0 0 0 0 0", "2 1 0 0 0 0 0 0 0", "3 2 0 0 0 0 0 0 0"});
  // The first cut falls just behind the value of the first key, so that value is complete in each
  // round. The last one falls before the closing brace, so the block is never closed. Steps of
  // three put the cuts inside words, numbers and blanks alike.
  for (size_t cut = whole.find("Key") + 5; cut < whole.size() - 1; cut += 3) {
    lws_text_t in(whole.substr(0, cut));
    importer_lws_c importer(in.file);
    envelope_c envelope("e");
    const captured_logs_t logs = Logged([&] { importer.ReadEnvelope(envelope); });
    EXPECT_EQ(Causes(logs, 10), 1) << cut;
    // A text that ends early also has fewer keys than announced, but that must not add a second
    // error to the one for the end of the file.
    EXPECT_EQ(Causes(logs, 12), 0) << cut;
    // What was read stays, a key cut inside included.
    EXPECT_EQ(envelope.GetKeyCount(), static_cast<uint32_t>(Count(in.text, "Key"))) << cut;
    EXPECT_EQ(envelope.GetKey(0).value, 1.0f) << cut;
  }
}

// Scene loading works with real files, because the scene takes its name from the file and images
// and objects are looked up by folder. LoadText writes the text, loads it into a new scene and can
// hand back the captured log.
class LwsSceneTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = test_support::ScratchDir(); }

  // The scene loaded from a file of _text named _name in the scratch folder.
  std::unique_ptr<scene_c> LoadText(const std::string& _name, const std::string& _text,
                                    captured_logs_t* _logs = nullptr) {
    test_support::WriteText(dir_ + "/" + _name, _text);
    ifs_file_c file((dir_ + "/" + _name).c_str());
    // The name is taken from the opened file, not from the string put together above, because log
    // lines and image paths are compared with the form the file reports.
    path_ = std::string(file.GetName());
    // The scene starts out as "old", so a load that forgot to rename it would be noticed.
    std::unique_ptr<scene_c> scene(new scene_c("old", nullptr));
    captured_logs_t logs = Logged([&] {
      importer_lws_c importer(file);
      importer.Load(scene.get(), nullptr);
    });
    if (_logs) *_logs = logs;
    return scene;
  }

  std::string dir_;
  // Name of the file loaded last. It is empty until LoadText has run, and a later call overwrites
  // it.
  std::string path_;
};

TEST_F(LwsSceneTest, SceneKeywords) {
  const std::string text =
      "LWSC\n3\n\nFirstFrame 10\nLastFrame 70\nFrameStep 2\nFramesPerSecond 15\n"
      "AmbientColor 0.5 0.25 1\nAmbientIntensity (envelope)\n" +
      Block(2, {"0.5 0 0 0 0 0 0 0 0", "1 1 0 0 0 0 0 0 0"}) +
      "BackdropColor 0.1 0.2 0.3\nFogType 2\nFogMinDistance 4\nFogMaxDistance (envelope)\n" +
      Block(1, {"40 0 0 0 0 0 0 0 0"}) +
      "FogColor 0.7 0.8 0.9\nBGImage\n{ Clip\n  { Still \"C:/Images/sky.png\" }\n}\n"
      "FGImage\n{ Clip\n  { Still \"front.png\" }\n}\nFGDissolve 0.25\nCurrentCamera 1\n"
      "LoadObjectLayer 1 cube.lwo\nAddLight\nLightName Light\n// comment\n";
  // The whole scene is loaded twice, with LF and with CR LF line ends, and must give the same
  // result. A carriage return left on a word would spoil keywords, numbers and names.
  for (const char* line_end : {"\n", "\r\n"}) {
    std::string file_text;
    for (char c : text) file_text += c == '\n' ? std::string(line_end) : std::string(1, c);
    captured_logs_t logs;
    std::unique_ptr<scene_c> scene = LoadText("ship.v1.lws", file_text, &logs);
    // Just the last extension is removed, so the ".v1" stays in the name.
    EXPECT_STREQ(scene->GetName().GetData(), "ship.v1");
    // The rate is frames per second times frame step, here 15 * 2 = 30. Frame 10 is therefore at a
    // third of a second.
    EXPECT_FLOAT_EQ(scene->GetTimeStart(), 10.0f / 30.0f);
    EXPECT_FLOAT_EQ(scene->GetTimeEnd(), 70.0f / 30.0f);
    EXPECT_EQ(scene->GetAmbientColor().y, 0.25f);
    EXPECT_EQ(scene->GetAmbientIntensity(), 0.5f);
    EXPECT_FLOAT_EQ(scene->GetBackgroundColor().z, 0.3f);
    EXPECT_NE(scene->GetFlags(k_scene_fog), 0u);
    const fog_t& fog = scene->GetFog();
    EXPECT_EQ(fog.near_distance, 4.0f);
    EXPECT_EQ(fog.far_distance, 40.0f);
    EXPECT_FLOAT_EQ(fog.blue, 0.9f);
    EXPECT_EQ(scene->GetForegroundDissolve(), 0.25f);
    // Two values are given as envelopes, but FogMaxDistance has a single key and becomes the
    // constant 40. That leaves the ambient intensity, with its first key 0.5 as the current value.
    ASSERT_EQ(scene->GetChannels().size(), 1u);
    EXPECT_EQ(scene->GetChannels()[0]->GetChannelId(), k_channel_scene_first + 3);
    // Images are looked for in the scene's folder, whatever folder the scene names.
    ASSERT_NE(scene->GetBackgroundMap(), nullptr);
    ASSERT_NE(scene->GetForegroundMap(), nullptr);
    // The reported path uses backslashes. The cut keeps the last one, so a file name can be
    // appended directly.
    const std::string folder = path_.substr(0, path_.rfind('\\') + 1);
    EXPECT_EQ(std::string(scene->GetBackgroundMap()->GetTextureDef(0)->name), folder + "sky.png");
    EXPECT_EQ(std::string(scene->GetForegroundMap()->GetTextureDef(0)->name), folder + "front.png");
    EXPECT_EQ(logs.engine, "");
    // No cube.lwo is written to the scratch folder, so opening it fails with cause 2, while the
    // scene values checked above are still there.
    EXPECT_EQ(Count(logs.errors, "cube.lwo\" cause=2 "), 1);
  }
}

TEST_F(LwsSceneTest, HeaderOnlyFileEmptiesTheScene) {
  test_support::WriteText(dir_ + "/empty.lws", "LWSC\n3\n");
  ifs_file_c file((dir_ + "/empty.lws").c_str());
  scene_c scene("old", nullptr);
  scene.AddCamera(new camera_c("c"));
  scene.AddLight(new light_c("l"));
  scene.AddObject(new null_object_c("o"));
  // The arguments are offset, start, end and looping. Each is given a value that the checks below
  // can tell apart from a reset.
  scene.SetTimeRange(0.5f, 1.0f, 9.0f, false);
  const captured_logs_t logs = Logged([&] {
    importer_lws_c importer(file);
    importer.Load(&scene, nullptr);
  });
  EXPECT_STREQ(scene.GetName().GetData(), "empty");
  // The counts are unsigned and tiny here, so their sum is zero just when the scene has no camera,
  // light or object left.
  EXPECT_EQ(scene.GetCameraCount() + scene.GetLightCount() + scene.GetObjectCount(), 0u);
  EXPECT_EQ(scene.GetCurrentCamera(), nullptr);
  EXPECT_EQ(scene.GetTimeStart(), 0.0f);
  EXPECT_EQ(scene.GetTimeEnd(), 0.0f);
  // Only start and end change.
  EXPECT_EQ(scene.GetTimeOffset(), 0.5f);
  EXPECT_FALSE(scene.IsLooping());
  EXPECT_EQ(logs.engine, "");
  EXPECT_EQ(logs.errors, "");
}

TEST_F(LwsSceneTest, OrderOfFrameKeywordsAndBadRates) {
  // FramesPerSecond multiplies in the step known at that moment. With the step first, frame 100 is
  // at 100 / (25 * 2) = 2 seconds; with the step afterwards it is at 100 / 25 = 4. Without a rate,
  // 30 applies. Of LastFrame and PreviewLastFrame the later line wins, and keywords must match in
  // case and as whole words. The rate 1e-45 is positive, but 30 divided by it is beyond the range
  // of a float.
  const struct {
    const char* text;
    float end;  // negative: the range kept, with the warning
  } cases[] = {
      {"FrameStep 2\nFramesPerSecond 25\nLastFrame 100\n", 2.0f},
      {"FramesPerSecond 25\nFrameStep 2\nLastFrame 100\n", 4.0f},
      {"LastFrame 120\nPreviewLastFrame 60\n", 2.0f},
      {"PreviewLastFrame 60\nLastFrame 120\n", 4.0f},
      {"FirstFrame 30\nPreviewFirstFrame 0\nLastFrame 30\n", 1.0f},
      {"LastFrame 30\nlastFrame 60\nLastFrame90\n", 1.0f},
      {"LastFrame 30\nFramesPerSecond 0\n", -1.0f},
      {"LastFrame 30\nFramesPerSecond -5\n", -1.0f},
      {"LastFrame 30\nFrameStep 0\nFramesPerSecond 30\n", -1.0f},
      {"LastFrame 30\nFramesPerSecond 1e-45\n", -1.0f},
  };
  for (const auto& c : cases) {
    captured_logs_t logs;
    std::unique_ptr<scene_c> scene = LoadText("rate.lws", std::string("LWSC\n3\n") + c.text, &logs);
    if (c.end >= 0.0f) {
      EXPECT_FLOAT_EQ(scene->GetTimeEnd(), c.end) << c.text;
      EXPECT_EQ(logs.engine, "") << c.text;
    } else {
      // The expected end comes from a new scene and not from a number here, so the test holds
      // whatever range a scene starts with.
      EXPECT_EQ(scene->GetTimeEnd(), scene_c("fresh", nullptr).GetTimeEnd()) << c.text;
      EXPECT_EQ(logs.engine, "[" + path_ + "] Invalid frame rate\n") << c.text;
    }
  }
}

TEST_F(LwsSceneTest, BackdropFogTakesTheColourReadBeforeIt) {
  std::unique_ptr<scene_c> scene =
      LoadText("fog.lws",
               "LWSC\n3\nBackdropColor 0.25 0.25 0.25\nBackdropFog 1\nBackdropColor 0.5 0.5 0.5\nBackdropFog 0\n"
               "FogType 0\n");
  // BackdropFog 1 copies the backdrop colour at that moment. The later BackdropColor changes the
  // background to 0.5 and leaves the fog at 0.25, and BackdropFog 0 does not take the copy back.
  EXPECT_EQ(scene->GetFog().red, 0.25f);
  EXPECT_EQ(scene->GetBackgroundColor().x, 0.5f);
  EXPECT_EQ(scene->GetFlags(k_scene_fog), 0u);
}

TEST_F(LwsSceneTest, EnvelopeFilesThroughTheEnvelopeReader) {
  const std::string block = Block(2, {"1 0 3 0 0 0 0 0 0", "2 1 3 0 0 0 0 0 0"}, "2 3");
  test_support::WriteText(dir_ + "/wobble.env", block + "ignored after the block");
  ifs_file_c file((dir_ + "/wobble.env").c_str());
  // The general envelope loader accepts the LightWave text form too and names the envelope after
  // the file, without its extension. The caller owns the result.
  std::unique_ptr<envelope_c> envelope(envelope_c::Load(file));
  ASSERT_NE(envelope, nullptr);
  EXPECT_STREQ(envelope->GetName().GetData(), "wobble");
  EXPECT_EQ(envelope->GetKeyCount(), 2u);
  EXPECT_EQ(envelope->GetPreBehavior(), envelope_behavior_repeat);
  EXPECT_EQ(envelope->GetPostBehavior(), envelope_behavior_oscillate);
  // Curve 3 is linear, so halfway between value 1 at time 0 and value 2 at time 1 the envelope
  // gives 1.5.
  EXPECT_EQ(envelope->Evaluate(0.5f), 1.5f);
  // The text behind the block is not interpreted, yet the file ends up at its end.
  EXPECT_EQ(file.GetPosition(), file.GetSize());
  // Other text is nobody's: nothing read.
  lws_text_t other("{ Envelop 2 }");
  EXPECT_EQ(LoadChannelController(other.file), nullptr);
  EXPECT_EQ(other.file.GetPosition(), 0u);
}

}  // namespace
