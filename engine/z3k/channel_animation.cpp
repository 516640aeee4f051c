/*
 * Drives the float fields of an object from a list of controllers, finding each field through one
 * process-wide table that maps a stored index to a resolver function. Binding goes through that
 * table too, so it has to be filled before controllers are added or loaded. Field addresses are
 * not kept: every reset or evaluation resolves them again from the controller's channel id.
 */
#include "z3k/channel_animation.h"

#include <algorithm>
#include <array>

#include "z3k/channel_controller.h"

namespace {

// Empty until Z3kStartup fills each class's range.
std::array<channel_field_f, k_channel_field_count> g_channel_fields{};

}  // namespace

void SetChannelFieldRange(uint32_t _first, uint32_t _last, channel_field_f _field) {
  if (_first < 1 || _last >= k_channel_field_count || _first > _last) return;
  for (uint32_t i = _first; i <= _last; ++i) g_channel_fields[i] = _field;
}

channel_field_f GetChannelFieldRange(uint32_t _index) {
  return _index >= 1 && _index < k_channel_field_count ? g_channel_fields[_index] : nullptr;
}

float* GetChannelField(channel_animation_c& _object, uint32_t _index) {
  if (_index == 0 || _index >= k_channel_field_count) return nullptr;
  channel_field_f field = g_channel_fields[_index];
  return field ? field(_object, _index) : nullptr;
}

channel_animation_c::channel_animation_c(const channel_animation_c& _other) : time_offset(_other.time_offset) {
  channels.reserve(_other.channels.size());
  for (channel_controller_c* source : _other.channels) {
    channel_controller_c* clone = source->Clone();
    if (!clone) continue;
    // Bound directly, not through AddChannelById: while this base constructor runs, the object's
    // dynamic class is still channel_animation_c, so a resolver that tests the class would refuse
    // the field.
    clone->SetBinding(this, source->GetChannelId());
    channels.push_back(clone);
  }
}

channel_animation_c::~channel_animation_c() { DeleteChannels(); }

void channel_animation_c::DeleteChannels() {
  std::vector<channel_controller_c*> list;
  // The list is emptied and the owners are cleared before any delete, so no controller's
  // destructor calls RemoveChannel and changes a list that is being walked.
  list.swap(channels);
  for (channel_controller_c* c : list) c->SetBinding(nullptr, c->GetChannelId());
  for (channel_controller_c* c : list) delete c;
}

void channel_animation_c::ResetChannels() {
  for (channel_controller_c* c : channels) {
    float* field = GetChannelField(*this, c->GetChannelId());
    if (field) c->GetInitialValue(field);
  }
}

void channel_animation_c::EvaluateChannels(float _local) {
  for (channel_controller_c* c : channels) {
    float* field = GetChannelField(*this, c->GetChannelId());
    if (field) c->Evaluate(field, _local);
  }
}

channel_controller_c* channel_animation_c::AddChannel(channel_controller_c* _controller, float* _field) {
  if (!_controller || _controller->GetOwner() || !_field) return nullptr;
  for (uint32_t i = 1; i < k_channel_field_count; ++i) {
    // If two indices resolve to the same address, the lower one is bound.
    if (GetChannelField(*this, i) == _field) return AddChannelById(_controller, i);
  }
  return nullptr;
}

channel_controller_c* channel_animation_c::AddChannelById(channel_controller_c* _controller, uint32_t _channel_id) {
  if (!_controller || _controller->GetOwner() || !GetChannelField(*this, _channel_id)) return nullptr;
  channels.push_back(_controller);
  _controller->SetBinding(this, _channel_id);
  return _controller;
}

channel_controller_c* channel_animation_c::RemoveChannel(channel_controller_c* _controller) {
  if (!_controller || _controller->GetOwner() != this) return nullptr;
  // The channel id is lost here, so read it first if the controller is to be bound again.
  _controller->SetBinding(nullptr, 0);
  channels.erase(std::remove(channels.begin(), channels.end(), _controller), channels.end());
  return _controller;
}
