#include "z3k/channel_controller.h"

#include <cstdio>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/calculator.h"
#include "z3k/envelope.h"

channel_controller_c::channel_controller_c(const string_c& _name) : name_c(_name) {}

channel_controller_c::channel_controller_c(const channel_controller_c& _other)
    : name_c(_other.name), channel_id(_other.channel_id) {}

channel_controller_c::~channel_controller_c() {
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
    if (!AddChannelById(controller, id)) delete controller;
  }
}

record_head_e ReadRecordHead(ifs_file_c& _file, uint32_t _tag, uint32_t _version) {
  uint32_t tag = 0;
  if (!_file.PeekDwordAligned(&tag) || tag != _tag) return record_head_other;
  uint32_t version = 0;
  _file >> tag >> version;
  if (version == _version) return record_head_read;
  std::printf("[%s] Invalid version\n", _file.GetName().GetData());
  std::fflush(stdout);
  ifs_file_c body;
  _file >> body;
  return record_head_skipped;
}

void WriteRecord(ofs_file_c& _file, uint32_t _tag, uint32_t _version, const ofs_file_c& _body) {
  _file << _tag << _version << _body;
}
