// LightWave scene files (LWSC version 3) and files holding one LightWave envelope block: a text stream of words
// read into an engine scene or envelope. Problems are logged, never thrown; whatever could be read is kept.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "core/directory_cache.h"
#include "core/string.h"
#include "core/text_istream.h"
#include "core/vector.h"

class bone_c;
class camera_c;
class channel_animation_c;
class entity_c;
class envelope_c;
class geom_object_c;
class ifs_file_c;
class light_c;
class null_object_c;
class renderer_c;
class scene_c;

// The importer's records of the items of one scene file, in file order. They point to engine objects they do not
// own.
struct lws_item_t {
  entity_c* entity = nullptr;
  uint32_t parent_id = 0;
  uint32_t target_id = 0;
  uint8_t heading_to_target = 1;
  uint8_t pitch_to_target = 1;
  uint8_t heading_to_path = 0;
  uint8_t pitch_to_path = 0;
};

struct lws_bone_weight_t {
  bone_c* bone = nullptr;
  string_c weight_map;
};

struct lws_object_t {
  null_object_c* object = nullptr;
  // Set only for objects read from a LightWave object file.
  geom_object_c* geometry = nullptr;
  // One of each per bone, parallel.
  std::deque<lws_item_t> bone_items;
  std::deque<lws_bone_weight_t> bone_weights;
};

struct lws_light_t {
  light_c* light = nullptr;
  float cone_angle = 0.0f;
  float edge_angle = 0.0f;
};

struct lws_camera_t {
  camera_c* camera = nullptr;
};

// Deques keep the records in place while later ones are appended.
struct lws_lists_t {
  std::deque<lws_item_t> items;
  std::deque<lws_object_t> objects;
  std::deque<lws_light_t> lights;
  std::deque<lws_camera_t> cameras;
};

// The object of an "AddNullObject" name: "[class]rest" makes an object of that scene class, "<file>" loads the file
// (a failure is logged); null for any other name.
null_object_c* CreateObjectByName(renderer_c* _renderer, const string_c& _name);

// "LWSC", a line break (LF or CR LF) and the version 3 at the read position, which does not move.
bool IsLwsFile(const ifs_file_c& _file);
// "{ Envelope" at the read position, which does not move.
bool IsLwsEnvelope(const ifs_file_c& _file);

// A new scene "(Unnamed)" filled from the scene file at the read position, left at the file's end; null (nothing
// read) when the input is no LWSC 3 file.
scene_c* LoadLwsScene(ifs_file_c& _file, renderer_c* _renderer);
// A new envelope "(Unnamed)" filled from the envelope block at the read position, left at the file's end; null
// (nothing read) when no block starts there.
envelope_c* LoadLwsEnvelope(ifs_file_c& _file);

class importer_lws_c {
 public:
  // Reads a copy of the file's bytes from its read position on, carriage returns and 0 bytes dropped; the file's
  // folder is the current directory while the importer lives.
  explicit importer_lws_c(const ifs_file_c& _file);
  importer_lws_c(const importer_lws_c&) = delete;
  importer_lws_c& operator=(const importer_lws_c&) = delete;
  ~importer_lws_c();

  // Fills _scene from the whole file: its name, the scene keywords and the time range. Its cameras, lights and
  // objects are deleted first. The renderer goes to every engine object made on the way.
  void Load(scene_c* _scene, renderer_c* _renderer);
  // The envelope gets the file's base name and the keys of the one block in the file.
  void LoadEnvelope(envelope_c& _envelope);

  const string_c& GetPath() const { return path; }

  // The word reader. Words are runs of characters other than blanks and line breaks, at most 1023 characters (a
  // longer run goes on as the next word). Keywords and block words are compared byte for byte.
  bool ReadWord(string_c& _word);
  // Once the input has run out, each of these gives its empty value; the first to find it so logs it.
  string_c GetWord();
  // The leading decimal integer of the next word, 0 when there is none.
  int GetInt();
  // The leading decimal number of the next word, 0 when there is none.
  float GetFloat();
  // Degrees to radians.
  float GetAngle();
  vector3_c GetVector();
  vector3_c GetColor();
  vector3_c GetAngles();
  // The leading hexadecimal digits of the next word; a value beyond 32 bits saturates.
  uint32_t GetItemId();
  // A number; an envelope in its place is logged and gives 0, and its block is left to whoever reads next.
  float GetConstFloat();
  // The engine shape of a LightWave curve number; unknown curves are logged and read as TCB.
  uint32_t GetCurve();
  // Behaviours 0 to 5 as they are; others are logged and read as constant (1).
  uint32_t GetBehavior();
  // The rest of the line (a blank rest gives the next non-blank line), at most 1023 characters; the line break
  // stays in the stream.
  bool ReadRestOfLine(string_c& _text);
  string_c GetRestOfLine();
  // The text between the next two double quotes; false when the next character is no quote or the input ends
  // first.
  bool ReadQuoted(string_c& _text);
  string_c GetQuoted();
  // "{ Still "name" ... }" and "{ Clip { Still "name" ... } ... }": the name.
  string_c GetStill();
  string_c GetClip();

  // Animated values. An envelope block: "{ Envelope", the key count, "Key" lines, "Behaviors", "}".
  // Fills _envelope from one block (keys cleared, behaviours constant first).
  void ReadEnvelope(envelope_c& _envelope);
  // One block for _field of _owner: a single key makes the field a constant; more keys bind a new envelope
  // "(envelope)" to the field, which gets the first key's value. Returns the number of envelopes bound (0 or 1).
  int ReadChannel(float& _field, channel_animation_c& _owner, float _scale);
  // A number, or "(envelope)" and a block.
  int ReadFloatChannel(float& _field, channel_animation_c& _owner, float _scale);
  // Three numbers, or "(envelope)" and three blocks.
  int ReadColorChannels(vector3_c& _color, channel_animation_c& _owner);
  // The same into three consecutive fields, such as an engine colour's address.
  int ReadColorChannels(float* _rgb, channel_animation_c& _owner);
  // "NumChannels" n and n "Channel" blocks into the entity's motion fields (position, heading, pitch, bank,
  // scale); channels past _channels are skipped. Returns the number of envelopes bound.
  int ReadMotion(entity_c& _entity, uint32_t _channels);

 private:
  // The frame keywords' values during one Load.
  struct frames_t {
    float first = 0.0f;
    float last = 0.0f;
    float step = 1.0f;
    float rate = 30.0f;
    int current_camera = 0;
  };

  // The items being read and the current one of each kind during one Load.
  struct current_t {
    entity_c* entity = nullptr;
    lws_item_t* item = nullptr;
    null_object_c* object = nullptr;
    lws_object_t* object_record = nullptr;
    bone_c* bone = nullptr;
    lws_bone_weight_t* bone_weight = nullptr;
    light_c* light = nullptr;
    lws_light_t* light_record = nullptr;
    camera_c* camera = nullptr;
  };

 public:
  // The geometry object of one layer (counted from 0) of a LightWave object file, opened in the scene's folder;
  // null when the file is no LWO2 object or cannot be read (logged).
  geom_object_c* LoadObjectLayer(renderer_c* _renderer, const char* _file, uint32_t _layer);
  // The entity of a LightWave item id, null when it names nothing.
  static entity_c* FindItem(uint32_t _id, const std::deque<lws_object_t>& _objects,
                            const std::deque<lws_light_t>& _lights, const std::deque<lws_camera_t>& _cameras);
  // Adds the items read to the scene and resolves their references; a text names what could not be resolved, and
  // what was done before it stays done.
  static const char* ResolveItems(scene_c& _scene, lws_lists_t& _lists, int _current_camera, renderer_c* _renderer);

 private:
  // A scene keyword acted on, else false (the word is left to the item keywords).
  bool ReadSceneKeyword(const string_c& _word, scene_c& _scene, frames_t& _frames);
  // An item keyword acted on, else false.
  bool ReadItemKeyword(const string_c& _word, lws_lists_t& _lists, current_t& _current, renderer_c* _renderer);
  // A "//" line run on the current object, or on the scene after a camera.
  void RunComment(scene_c& _scene, const current_t& _current);
  void SetTimeRange(scene_c& _scene, const frames_t& _frames);
  uint32_t GetLightType();
  uint32_t GetFalloffType();

  // A word, logging the end of the input on failure.
  bool NextWord(string_c& _word);
  // The next word in a buffer kept for numbers, valid until the next number is read.
  const string_c& GetNumberWord();
  // True when the next word is _word; another word is logged as invalid data.
  bool ExpectWord(const char* _word);
  // Reads words up to and including _word; false when the input ends first.
  bool SkipTo(const char* _word);
  // Passes over blanks and line breaks; the next character, or EOF.
  int SkipBlanks();
  // True once a read has found the input exhausted.
  bool Exhausted() const { return stream.fail(); }
  // "{", "Envelope" and a key count of at least 1.
  bool ReadEnvelopeHead(int& _count);
  // Keys, behaviours and passed-over blocks up to the closing brace; a short count is logged.
  void ReadEnvelopeBody(envelope_c& _envelope, int _count, float _scale);
  void ReadKey(envelope_c& _envelope, float _scale);
  void ReportEnd();
  void ReportInvalid();
  void Warn(const char* _text) const;

  text_istream_c stream;
  string_c path;
  directory_cache_c directory;
  bool end_reported_ = false;
  string_c number_;
};
