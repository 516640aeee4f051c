/*
 * Reads scene and envelope text files word by word. The two load functions check the signature at
 * the read position, run an importer over the remaining bytes and then move the input to its end.
 * The readers share one stream: running out of input is reported once, while bad data is reported
 * where it is met. A channel is either a plain number, stored straight into its field, or an
 * envelope block, which becomes an animation bound to that field once its owner accepts it.
 */
#include "z3k/import/importer_lws.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "z3k/entity.h"
#include "z3k/envelope.h"
#include "z3k/import/import_path.h"
#include "z3k/scene.h"

namespace {

// Motion channels sit in a row among an entity's channel fields: file channel 0 is field 18 and
// channel 8 is field 26.
constexpr uint32_t k_first_motion_channel = 18;
constexpr uint32_t k_motion_channel_count = 9;

bool StartsWith(const ifs_file_c& _file, const char* _text) {
  const uint8_t* data = _file.GetPointer();
  const size_t length = std::strlen(_text);
  // The length is tested first, so that the comparison stays inside the data of a short file.
  return data && _file.GetSize() - _file.GetPosition() >= length && std::memcmp(data, _text, length) == 0;
}

// The bytes from the read position on, as a file of their own.
ifs_file_c RestOf(const ifs_file_c& _file) {
  const uint8_t* data = _file.GetPointer();
  // A file without data becomes an empty one, on which the first read finds the end.
  return data ? ifs_file_c(data, _file.GetSize() - _file.GetPosition()) : ifs_file_c();
}

bool Is(const string_c& _word, const char* _text) { return std::strcmp(_word.GetData(), _text) == 0; }

bool IsDigit(char _c) { return _c >= '0' && _c <= '9'; }

// The -1 for any other character, the terminating zero included, is what ends the loop in
// GetItemId.
int HexDigit(char _c) {
  if (_c >= '0' && _c <= '9') return _c - '0';
  if (_c >= 'a' && _c <= 'f') return _c - 'a' + 10;
  if (_c >= 'A' && _c <= 'F') return _c - 'A' + 10;
  return -1;
}

// Scene files use '.' whatever locale a script has set.
locale_t ClassicLocale() {
  // Created on the first call and kept for the life of the program, so parsing a number does not
  // build a locale each time.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The leading decimal number (sign, digits, fraction, exponent) of a word; hexadecimal, "inf" and "nan" are none.
float ParseDecimal(const string_c& _word) {
  const char* text = _word.GetData();
  // Steps over at most one sign, so "+-5" fails the digit test below and gives 0.
  const char* p = text + (*text == '+' || *text == '-');
  if (!(IsDigit(p[0]) || (p[0] == '.' && IsDigit(p[1])))) return 0.0f;
  // strtof would read "0x10" as 16; here it is no number and gives 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0f;
  // Parses from the sign on and ignores what follows the number: "-.5" gives -0.5 and "1.5abc"
  // gives 1.5.
  return strtof_l(text, nullptr, ClassicLocale());
}

}  // namespace

bool IsLwsFile(const ifs_file_c& _file) { return StartsWith(_file, "LWSC\n3") || StartsWith(_file, "LWSC\r\n3"); }

bool IsLwsEnvelope(const ifs_file_c& _file) { return StartsWith(_file, "{ Envelope"); }

// Returns null for a file without the signature; otherwise the caller owns the scene. The inner
// block ends the importer before the input is moved, and the unique_ptr frees the scene if loading
// throws.
scene_c* LoadLwsScene(ifs_file_c& _file, renderer_c* _renderer) {
  if (!IsLwsFile(_file)) return nullptr;
  std::unique_ptr<scene_c> scene;
  {
    importer_lws_c importer(_file);
    scene.reset(new scene_c("(Unnamed)", _renderer));
    importer.Load(scene.get(), _renderer);
  }
  _file.Seek(0, 2);
  return scene.release();
}

// Follows the same pattern as LoadLwsScene; the placeholder name is replaced by LoadEnvelope with
// the file's base name.
envelope_c* LoadLwsEnvelope(ifs_file_c& _file) {
  if (!IsLwsEnvelope(_file)) return nullptr;
  std::unique_ptr<envelope_c> envelope;
  {
    importer_lws_c importer(_file);
    envelope.reset(new envelope_c("(Unnamed)"));
    importer.LoadEnvelope(*envelope);
  }
  // Channel blocks read controllers while the reader moves on: the block is read to its end.
  _file.Seek(0, 2);
  return envelope.release();
}

// Path and folder come from the original file, since the stream is built from bare bytes that
// carry no name.
importer_lws_c::importer_lws_c(const ifs_file_c& _file)
    : stream(RestOf(_file)), path(_file.GetName()), directory(_file.GetName()) {
  stream.imbue(std::locale::classic());
}

importer_lws_c::~importer_lws_c() = default;

void importer_lws_c::LoadEnvelope(envelope_c& _envelope) {
  _envelope.SetName(GetBaseName(path.GetData()));
  ReadEnvelope(_envelope);
}

// ------------------------------------------------------------------------------------------------------------------
// Messages

void importer_lws_c::ReportEnd() {
  // Once the input has run out, the readers that follow fail as well; the flag keeps that to one
  // message.
  if (end_reported_) return;
  end_reported_ = true;
  std::cerr << file_error_c(path.GetData(), file_error_c::unexpected_end);
}

void importer_lws_c::ReportInvalid() { std::cerr << file_error_c(path.GetData(), file_error_c::invalid_data); }

void importer_lws_c::Warn(const char* _text) const { std::printf("[%s] %s\n", path.GetData(), _text); }

// ------------------------------------------------------------------------------------------------------------------
// Words

bool importer_lws_c::ReadWord(string_c& _word) {
  // Stays silent at the end of input, for callers to whom the end is no error; NextWord is the
  // variant that reports it.
  stream >> _word;
  return !stream.fail();
}

bool importer_lws_c::NextWord(string_c& _word) {
  if (ReadWord(_word)) return true;
  ReportEnd();
  return false;
}

string_c importer_lws_c::GetWord() {
  string_c word;
  NextWord(word);
  return word;
}

// The word is consumed even when it does not match, so a caller cannot try another one in its
// place.
bool importer_lws_c::ExpectWord(const char* _word) {
  string_c word;
  if (!NextWord(word)) return false;
  if (Is(word, _word)) return true;
  ReportInvalid();
  return false;
}

// Stops at the first match and does not count braces: SkipTo("}") ends at the next closing brace,
// whichever block it belongs to.
bool importer_lws_c::SkipTo(const char* _word) {
  string_c word;
  while (NextWord(word)) {
    if (Is(word, _word)) return true;
  }
  return false;
}

// The reference is to a shared member that the next number overwrites, so it must be parsed before
// another is read. Callers that must not store a value after the end of input test Exhausted()
// first.
const string_c& importer_lws_c::GetNumberWord() {
  NextWord(number_);
  return number_;
}

int importer_lws_c::GetInt() { return GetNumberWord().ToInt(); }

float importer_lws_c::GetFloat() { return ParseDecimal(GetNumberWord()); }

float importer_lws_c::GetAngle() { return static_cast<float>(GetFloat() * 0.017453292519943295); }

vector3_c importer_lws_c::GetVector() {
  vector3_c v;
  // Separate statements fix the reading order; as arguments of one call the three reads could run
  // in any order.
  v.x = GetFloat();
  v.y = GetFloat();
  v.z = GetFloat();
  return v;
}

vector3_c importer_lws_c::GetColor() { return GetVector(); }

vector3_c importer_lws_c::GetAngles() {
  vector3_c v;
  v.x = GetAngle();
  v.y = GetAngle();
  v.z = GetAngle();
  return v;
}

// Reads hexadecimal digits up to the first other character, so "1F" gives 31 and a word without
// digits gives 0. The 64-bit sum lets the range test see an overflow: "100000000" is held at
// 0xFFFFFFFF.
uint32_t importer_lws_c::GetItemId() {
  const string_c& word = GetNumberWord();
  uint64_t id = 0;
  for (const char* p = word.GetData(); HexDigit(*p) >= 0; ++p) {
    id = id * 16 + static_cast<uint64_t>(HexDigit(*p));
    if (id > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(id);
}

// For values that cannot be animated. Just the word "(envelope)" is taken; the block after it
// stays in the stream for the caller to pass over.
float importer_lws_c::GetConstFloat() {
  const string_c& word = GetNumberWord();
  if (!Is(word, "(envelope)")) return ParseDecimal(word);
  Warn("Envelope ignored");
  return 0.0f;
}

uint32_t importer_lws_c::GetCurve() {
  switch (GetInt()) {
    case 0:
      return envelope_shape_tcb;
    case 1:
    case 2:  // one-dimensional Bezier, read as Hermite
      return envelope_shape_hermite;
    case 3:
      return envelope_shape_linear;
    case 4:
      return envelope_shape_stepped;
    case 5:
      return envelope_shape_bezier;
    default:
      Warn("Unsupported curve");
      return envelope_shape_tcb;
  }
}

uint32_t importer_lws_c::GetBehavior() {
  const int behavior = GetInt();
  if (behavior >= envelope_behavior_reset && behavior <= envelope_behavior_linear) return behavior;
  Warn("Unsupported behavior");
  return envelope_behavior_constant;
}

// Returns the next character without consuming it, as an int so that the end of input stays
// distinct from every character.
int importer_lws_c::SkipBlanks() {
  int c = stream.peek();
  while (c == ' ' || c == '\t' || c == '\n') {
    stream.get();
    c = stream.peek();
  }
  return c;
}

bool importer_lws_c::ReadRestOfLine(string_c& _text) {
  _text.Clear();
  int c = SkipBlanks();
  if (c == std::char_traits<char>::eof()) {
    // Peeking at the end does not by itself mark the stream as failed on first meeting it, so the
    // failure is set by hand for later tests to see.
    stream.setstate(std::ios::failbit);
    return false;
  }
  char line[1024];
  uint32_t n = 0;
  // Takes at most 1023 characters; the rest of a longer line, and the newline itself, stay in the
  // stream.
  while (n < sizeof line - 1 && c != std::char_traits<char>::eof() && c != '\n') {
    line[n++] = static_cast<char>(stream.get());
    c = stream.peek();
  }
  _text.Assign(line, n);
  return true;
}

string_c importer_lws_c::GetRestOfLine() {
  string_c text;
  if (!ReadRestOfLine(text)) ReportEnd();
  return text;
}

bool importer_lws_c::ReadQuoted(string_c& _text) {
  _text.Clear();
  int c = SkipBlanks();
  // Without an opening quote the character stays unread and the stream stays good, which lets
  // GetQuoted tell bad data from the end of the file.
  if (c != '"') {
    if (c == std::char_traits<char>::eof()) stream.setstate(std::ios::failbit);
    return false;
  }
  stream.get();
  std::string text;
  std::getline(stream, text, '"');
  // getline meets the end here if the closing quote is missing, so the partial text is dropped.
  if (stream.eof()) {
    stream.setstate(std::ios::failbit);
    return false;
  }
  _text = text;
  return true;
}

string_c importer_lws_c::GetQuoted() {
  string_c text;
  if (ReadQuoted(text)) return text;
  // A missing opening quote is bad data, not the end of the file.
  if (Exhausted()) {
    ReportEnd();
  } else {
    ReportInvalid();
  }
  return text;
}

string_c importer_lws_c::GetStill() {
  if (!ExpectWord("{") || !ExpectWord("Still")) return string_c();
  const string_c name = GetQuoted();
  SkipTo("}");
  return name;
}

// For { Clip { Still "a.tga" } } the inner call consumes the first closing brace and the SkipTo
// here the second.
string_c importer_lws_c::GetClip() {
  if (!ExpectWord("{") || !ExpectWord("Clip")) return string_c();
  const string_c name = GetStill();
  SkipTo("}");
  return name;
}

// ------------------------------------------------------------------------------------------------------------------
// Envelopes

bool importer_lws_c::ReadEnvelopeHead(int& _count) {
  if (!ExpectWord("{") || !ExpectWord("Envelope")) return false;
  _count = GetInt();
  if (_count >= 1) return true;
  // At the end of input the message has already been written, so a bad count is reported just
  // while there is still data.
  if (!Exhausted()) ReportInvalid();
  return false;
}

// Appends one key. The scale applies to the value and not to the time: "Key 2 0.5 3" followed by
// six numbers, at scale 0.5, gives value 1 at time 0.5 with a linear shape.
void importer_lws_c::ReadKey(envelope_c& _envelope, float _scale) {
  const uint32_t index = _envelope.GetKeyCount();
  _envelope.SetKeyCount(index + 1);
  envelope_key_t& key = _envelope.GetKey(index);
  key.value = GetFloat() * _scale;
  key.time = GetFloat();
  key.shape = GetCurve();
  float p[6];
  // All six parameters are read whatever the shape, so that the next word is in the right place;
  // the switch then picks the ones this shape uses.
  for (float& v : p) v = GetFloat();
  switch (key.shape) {
    case envelope_shape_tcb:
      key.tension = p[0];
      key.continuity = p[1];
      key.bias = p[2];
      break;
    case envelope_shape_hermite:
      key.param0 = p[3];
      key.param1 = p[4];
      break;
    case envelope_shape_bezier:
      key.param0 = p[0];
      key.param1 = p[1];
      key.param2 = p[2];
      key.param3 = p[3];
      break;
    default:
      break;
  }
}

// Expects the opening brace, the word "Envelope" and the count to have been read, and goes on to
// the closing brace.
void importer_lws_c::ReadEnvelopeBody(envelope_c& _envelope, int _count, float _scale) {
  string_c word;
  while (NextWord(word)) {
    if (Is(word, "}")) {
      if (_count > 0) ReportInvalid();
      return;
    }
    if (Is(word, "Key")) {
      // Keys beyond the count are words like any other.
      if (_count > 0) {
        ReadKey(_envelope, _scale);
        --_count;
      }
    } else if (Is(word, "Behaviors")) {
      const uint32_t pre = GetBehavior();
      // A number cut off by the end of input must not replace the behavior already set.
      if (!Exhausted()) _envelope.SetPreBehavior(pre);
      const uint32_t post = GetBehavior();
      if (!Exhausted()) _envelope.SetPostBehavior(post);
    } else if (Is(word, "{")) {
      // Passes over an inner block, whose closing brace would otherwise be taken for the
      // envelope's own.
      if (!SkipTo("}")) return;
    }
  }
}

void importer_lws_c::ReadEnvelope(envelope_c& _envelope) {
  // Clears first, so a bad head leaves an empty envelope with constant behaviors and no earlier
  // keys.
  _envelope.SetKeyCount(0);
  _envelope.SetPreBehavior(envelope_behavior_constant);
  _envelope.SetPostBehavior(envelope_behavior_constant);
  int count = 0;
  if (ReadEnvelopeHead(count)) ReadEnvelopeBody(_envelope, count, 1.0f);
}

// Returns 1 if an animation was bound to the field, else 0. The scale applies to constants and
// keys alike.
int importer_lws_c::ReadChannel(float& _field, channel_animation_c& _owner, float _scale) {
  int count = 0;
  if (!ReadEnvelopeHead(count)) return 0;
  if (count == 1) {
    // One key is a constant. The key is looked for inside this block only: a block without one must not take the
    // value of a later block.
    string_c word;
    while (NextWord(word) && !Is(word, "Key")) {
      if (Is(word, "}")) {
        ReportInvalid();
        return 0;
      }
    }
    if (Exhausted()) return 0;
    const float value = GetFloat() * _scale;
    if (!Exhausted()) _field = value;
    // Passes over the rest of the key and any behaviors, which a constant does not need.
    SkipTo("}");
    return 0;
  }
  std::unique_ptr<envelope_c> envelope(new envelope_c("(envelope)"));
  ReadEnvelopeBody(*envelope, count, _scale);
  // Without a first key there is no value to give the field: it keeps its own.
  if (envelope->GetKeyCount() == 0) return 0;
  // The first key's value stands in the field from the start, before any animation is evaluated.
  _field = envelope->GetKey(0).value;
  if (!_owner.AddChannel(envelope.get(), &_field)) return 0;
  // The owner has taken the envelope, so it is let go here; when refused, the unique_ptr frees it.
  envelope.release();
  return 1;
}

int importer_lws_c::ReadFloatChannel(float& _field, channel_animation_c& _owner, float _scale) {
  string_c word;
  if (!NextWord(word)) return 0;
  if (Is(word, "(envelope)")) return ReadChannel(_field, _owner, _scale);
  _field = ParseDecimal(word) * _scale;
  return 0;
}

int importer_lws_c::ReadColorChannels(vector3_c& _color, channel_animation_c& _owner) {
  // Relies on the three components lying one after another in memory.
  return ReadColorChannels(&_color.x, _owner);
}

int importer_lws_c::ReadColorChannels(float* _rgb, channel_animation_c& _owner) {
  string_c word;
  if (!NextWord(word)) return 0;
  if (!Is(word, "(envelope)")) {
    const float red = ParseDecimal(word);
    const float green = GetFloat();
    const float blue = GetFloat();
    // All three components are stored or none, so a colour cut short leaves the old one whole.
    if (!Exhausted()) {
      _rgb[0] = red;
      _rgb[1] = green;
      _rgb[2] = blue;
    }
    return 0;
  }
  int bound = 0;
  // One "(envelope)" word stands before three blocks, in the order red, green, blue.
  for (int i = 0; i < 3; ++i) bound += ReadChannel(_rgb[i], _owner, 1.0f);
  return bound;
}

int importer_lws_c::ReadMotion(entity_c& _entity, uint32_t _channels) {
  if (!ExpectWord("NumChannels")) return 0;
  const int count = GetInt();
  if (Exhausted()) return 0;
  // The file must offer at least the channels asked for; more are allowed. With 6 asked and 9 in
  // the file, the first six are read and the last three passed over.
  if (static_cast<uint32_t>(count) < _channels) {
    ReportInvalid();
    return 0;
  }
  // Keeps the field index within the nine motion fields, even if the caller asks for more.
  const uint32_t channels = _channels < k_motion_channel_count ? _channels : k_motion_channel_count;
  int bound = 0;
  string_c word;
  for (int i = 0; i < count; ++i) {
    if (!NextWord(word)) break;
    if (!Is(word, "Channel")) {
      ReportInvalid();
      return 0;
    }
    const int number = GetInt();
    if (Exhausted()) break;
    // Channels must be numbered 0, 1, 2 in file order, because the position decides which field is
    // filled.
    if (number != i) {
      ReportInvalid();
      return 0;
    }
    if (static_cast<uint32_t>(i) < channels) {
      bound += ReadChannel(*_entity.GetChannelField(k_first_motion_channel + i), _entity, 1.0f);
    } else if (!ExpectWord("{")) {
      return 0;
    } else if (!SkipTo("}")) {
      break;
    }
  }
  return bound;
}
