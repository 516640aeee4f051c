// The source of one animated float field: an abstract controller bound to a field of a channel_animation_c.
#pragma once

#include <cstdint>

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
