// The root of every animated engine object: a list of channel controllers, each driving one float field of the
// object, plus the name base that entities, surfaces, controllers and processes share.
//
// A controller records its own binding (owner and channel id). channel_animation_c reads and writes it through
// these members of channel_controller_c, which names channel_animation_c a friend where they are not public:
//   channel_animation_c* GetOwner() const;
//   uint32_t GetChannelId() const;
//   void SetBinding(channel_animation_c* _owner, uint32_t _channel_id);   // the owner only sets, never deletes
//   void GetInitialValue(float* _field);
//   void Evaluate(float* _field, float _time);
//   channel_controller_c* Clone() const;                                    // unbound, same channel id
// and the controller's destructor calls RemoveChannel on its owner while it is bound.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"

class channel_controller_c;
class channel_animation_c;
class ifs_file_c;
class ofs_file_c;

// Indices into the channel field table are stored in files, so they are fixed; 0 names no field.
constexpr uint32_t k_channel_field_count = 48;

// The field of index _index on _object, or null when _object's class may not bind that index (its dynamic class is
// not the one the range belongs to). One resolver serves a whole range of indices.
using channel_field_f = float* (*)(channel_animation_c& _object, uint32_t _index);

// Fills the table for indices _first.._last (inclusive) with _field; Z3kStartup fills every class's range. Indices
// outside 1-47 and a reversed range are ignored.
void SetChannelFieldRange(uint32_t _first, uint32_t _last, channel_field_f _field);

// The resolver registered for _index; null for none and for indices outside 1-47.
channel_field_f GetChannelFieldRange(uint32_t _index);

// The field of _index on _object through the table; null for index 0, indices of 48 or more, empty entries and
// indices that _object's class may not bind.
float* GetChannelField(channel_animation_c& _object, uint32_t _index);

class channel_animation_c {
 public:
  channel_animation_c() = default;
  // Clones every controller in order, bound to the copy with the same channel ids; copies the time offset.
  channel_animation_c(const channel_animation_c& _other);
  channel_animation_c& operator=(const channel_animation_c&) = delete;
  // Clears the owner of every controller, then deletes them all.
  virtual ~channel_animation_c();

  // Puts every field at its start: each controller writes its initial value into its field, in list order.
  virtual void ResetChannels();
  // Each controller writes its value at (_time - time offset) into its field, in list order; returns that
  // local time. Inline: most objects have no channels, and their owners animate them every frame.
  virtual float Animate(float _time) {
    const float local = _time - time_offset;
    if (!channels.empty()) EvaluateChannels(local);
    return local;
  }

  // Binds an unbound controller to a field of this object (the address of one of its animatable floats). Returns
  // the controller, or null when it is null, already bound, or _field is not a field this object's class may bind.
  channel_controller_c* AddChannel(channel_controller_c* _controller, float* _field);
  // Binds an unbound controller to the field of _channel_id (as the loader does with a stored id); null on the same
  // refusals, and for an id of 0 or of 48 and more. The caller keeps a refused controller (and discards it).
  channel_controller_c* AddChannelById(channel_controller_c* _controller, uint32_t _channel_id);
  // Unbinds a controller bound to this object and takes it out of the list without deleting it; null otherwise.
  channel_controller_c* RemoveChannel(channel_controller_c* _controller);
  // Deletes every controller (each unbound first).
  void DeleteChannels();

  const std::vector<channel_controller_c*>& GetChannels() const { return channels; }
  float GetTimeOffset() const { return time_offset; }
  void SetTimeOffset(float _offset) { time_offset = _offset; }

  // The channel block of a body: one block with the time offset and each controller's record. Defined beside
  // LoadChannelController, which the reader needs.
  void SaveBody(ofs_file_c& _file) const;
  void LoadBody(ifs_file_c& _file);

 protected:
  std::vector<channel_controller_c*> channels;
  float time_offset = 0.0f;

 private:
  void EvaluateChannels(float _local);
};

// The name of an engine object; a plain base without virtual operations.
class name_c {
 public:
  name_c() = default;
  explicit name_c(const string_c& _name) : name(_name) {}

  const string_c& GetName() const { return name; }
  void SetName(const string_c& _name) { name = _name; }

 protected:
  string_c name;
};
