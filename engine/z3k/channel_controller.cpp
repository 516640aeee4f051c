/*
 * Writes and reads controllers as nested blocks, and the channel list of an object as one block
 * holding the time offset followed by the controller records. Reading a list replaces the old one:
 * each record becomes an unbound controller, which is then bound by its stored channel id.
 */
#include "z3k/channel_controller.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/calculator.h"
#include "z3k/envelope.h"

channel_controller_c::channel_controller_c(const string_c& _name) : name_c(_name) {}

channel_controller_c::channel_controller_c(const channel_controller_c& _other)
    : name_c(_other.name), channel_id(_other.channel_id) {}

channel_controller_c::~channel_controller_c() {
  // RemoveChannel only unlinks and never deletes, so calling it from the destructor cannot delete
  // the controller twice.
  if (owner) owner->RemoveChannel(this);
}

void channel_controller_c::Save(ofs_file_c& _file) const {
  ofs_file_c part;
  part << name << channel_id;
  _file << part;
}

void channel_controller_c::Load(ifs_file_c& _file) {
  owner = nullptr;
  ifs_file_c part;
  _file >> part;
  part >> name >> channel_id;
}

channel_controller_c* LoadChannelController(ifs_file_c& _file) {
  if (channel_controller_c* envelope = envelope_c::Load(_file)) return envelope;
  return calculator_c::Load(_file);
}

void channel_animation_c::SaveBody(ofs_file_c& _file) const {
  ofs_file_c block;
  block << time_offset;
  for (const channel_controller_c* c : channels) c->Save(block);
  _file << block;
}

void channel_animation_c::LoadBody(ifs_file_c& _file) {
  DeleteChannels();
  ifs_file_c block;
  _file >> block;
  block >> time_offset;
  while (block.GetPosition() < block.GetSize()) {
    const uint32_t start = block.GetPosition();
    channel_controller_c* controller = LoadChannelController(block);
    if (!controller) {
      // A skipped record of another version moves on; a record of no controller kind ends the list.
      if (block.GetPosition() == start) break;
      continue;
    }
    const uint32_t id = controller->GetChannelId() < k_channel_field_count ? controller->GetChannelId() : 0;
    // An id of 48 or more has become 0, which AddChannelById refuses. A refused controller is
    // still unbound and belongs to this loop, so it is deleted here.
    if (!AddChannelById(controller, id)) delete controller;
  }
}
