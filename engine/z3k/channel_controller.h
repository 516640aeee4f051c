// The source of one animated float field: an abstract controller bound to a field of a channel_animation_c, and
// the record framing its kinds (envelopes, calculators) share when they are saved and loaded.
#pragma once

#include <cstdint>

#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "core/string.h"
#include "z3k/channel_animation.h"

class channel_controller_c : public name_c {
 public:
  // Unbound, channel id 0.
  explicit channel_controller_c(const string_c& _name);
  // Copies name and channel id; the copy is unbound.
  channel_controller_c(const channel_controller_c& _other);
  channel_controller_c& operator=(const channel_controller_c&) = delete;
  // A bound controller takes itself out of its owner's list first.
  virtual ~channel_controller_c();

  // A new controller of the same kind, copied and unbound.
  virtual channel_controller_c* Clone() const = 0;
  // The controller part: one block with the name and the channel id. Kinds write their whole record.
  virtual void Save(ofs_file_c& _file) const;
  virtual void GetInitialValue(float* _field) = 0;
  virtual void Evaluate(float* _field, float _time) = 0;

  // Reads the controller part written by the base Save; the controller is left unbound.
  void Load(ifs_file_c& _file);

  channel_animation_c* GetOwner() const { return owner; }
  uint32_t GetChannelId() const { return channel_id; }
  // Set by the owner only; never deletes anything.
  void SetBinding(channel_animation_c* _owner, uint32_t _channel_id) {
    owner = _owner;
    channel_id = _channel_id;
  }

 protected:
  channel_animation_c* owner = nullptr;
  uint32_t channel_id = 0;
};

// An envelope record, else a calculator record; null when the next record is neither (nothing is read) or has the
// wrong version (its record is skipped and logged).
channel_controller_c* LoadChannelController(ifs_file_c& _file);

// A record tag: the four characters in order as one little-endian value.
constexpr uint32_t RecordTag(const char (&_tag)[5]) { return FourCC(_tag); }

enum record_head_e {
  record_head_other,    // the next value is not the tag (or there is none): nothing was read
  record_head_skipped,  // another version: logged as "[<input>] Invalid version", the body block skipped
  record_head_read,     // tag and version read; the body block is next
};

// Reads the tag and version of a record of _tag when it is next in _file.
record_head_e ReadRecordHead(ifs_file_c& _file, uint32_t _tag, uint32_t _version);

// Writes the tag, the version and _body as the record's body block.
void WriteRecord(ofs_file_c& _file, uint32_t _tag, uint32_t _version, const ofs_file_c& _body);

// The record of a controller kind T (its k_tag, k_version, SaveBody and LoadBody): saved whole, or read when it is
// next in _file into a new T named "(Unnamed)" until its body gives the name.
template <class T>
void SaveControllerRecord(const T& _controller, ofs_file_c& _file) {
  ofs_file_c body;
  _controller.SaveBody(body);
  WriteRecord(_file, T::k_tag, T::k_version, body);
}

template <class T>
T* LoadControllerRecord(ifs_file_c& _file) {
  if (ReadRecordHead(_file, T::k_tag, T::k_version) != record_head_read) return nullptr;
  T* controller = new T("(Unnamed)");
  ifs_file_c body;
  _file >> body;
  controller->LoadBody(body);
  return controller;
}
