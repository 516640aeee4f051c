// Messages in the definition's panels and fonts, the talking heads they start and the spoken lines.
#include <algorithm>
#include <exception>
#include <iostream>

#include "audio/sound_system.h"
#include "hud/hud.h"
#include "hud/hud_systems.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

// Carries a message from ShowMessage, which wraps its text and starts its talking head and speech,
// through ProcessMessages, which drops whatever has run out, to RenderMessages, which stacks the
// rest in their panels. At most two speech sources exist at once, the current one and the one
// before it. A single talking head is active at a time, chosen by the latest message.
constexpr float k_fade = 0.25f;
constexpr float k_wrap_limit = 0.98f;

}  // namespace

void hud_c::DeleteSpeech(sound_source_c*& _speech) {
  delete _speech;
  _speech = nullptr;
}

int32_t hud_c::ShowMessage(const std::u16string& _text, int32_t _panel, int32_t _font, const vector3_c& _colour,
                           int32_t _talking_head, const char* _speech, float _duration, bool _only_when_none_shown) {
  // Zero means that nothing was shown, which needs at least one panel and one font.
  if ((_only_when_none_shown && !messages_.empty()) || panels_.empty() || fonts_.empty()) return 0;
  // The unsigned cast turns a negative index into a huge one, so a single test sends both kinds of
  // bad index to 0. WrapText indexes without checking and depends on this.
  if (uint32_t(_panel) >= panels_.size()) _panel = 0;
  if (uint32_t(_font) >= fonts_.size()) _font = 0;

  hud_message_t message;
  message.text = WrapText(_text, _panel, _font);
  message.panel = _panel;
  message.font = _font;
  message.colour = _colour;
  message.duration = _duration;
  message.start = hud_systems::Now();
  message.id = next_message_id_++;
  messages_.push_back(std::move(message));

  // A new message always ends the current head, even when it brings none of its own. Head numbers
  // start at 1, so 0 means no head.
  head_index_ = -1;
  if (_talking_head >= 1 && size_t(_talking_head) <= talking_heads_.size()) {
    head_index_ = _talking_head - 1;
    // Zero marks a head that has not started; ProcessMessages fills in the time on its first pass.
    head_start_ = 0.0f;
    head_duration_ = _duration;
  }

  if (speech_) {
    // Only one earlier line may finish, so an older one still held here is cut off.
    DeleteSpeech(previous_speech_);
    previous_speech_ = speech_;  // it plays on to its end
    speech_ = nullptr;
  }
  sound_system_c* sound = hud_systems::SoundSystem();
  if (sound && _speech && *_speech && *_speech != '-') {
    sound_source_c* source = nullptr;
    try {
      source = sound->CreateOggStream(_speech, 1.0f, 0u);
      if (source) {
        source->SetGain(GetWorldSystems()->GetSoundVolume());
        source->Play();
      }
      // Assigned only after Play has succeeded, so an exception leaves no current speech, and the
      // message is still shown without sound.
      speech_ = source;
    } catch (const std::exception& _error) {
      delete source;
      std::cerr << "hud_c: speech \"" << _speech << "\" not played: " << _error.what() << '\n';
    }
  }
  return messages_.back().id;
}

bool hud_c::IsMessageShown(int32_t _id) const {
  return std::any_of(messages_.begin(), messages_.end(), [&](const hud_message_t& _m) { return _m.id == _id; });
}

void hud_c::PauseSpeech(bool _pause) {
  if (speech_) {
    if (_pause)
      speech_->Stop();
    else
      speech_->Play();
  }
  // The earlier line is deleted on resuming as well as on pausing; only the current one carries
  // on.
  DeleteSpeech(previous_speech_);
}

void hud_c::ProcessMessages(float _time) {
  // The loop goes over the addresses of the members, so DeleteSpeech clears the member itself and
  // not a copy.
  for (sound_source_c** speech : {&speech_, &previous_speech_}) {
    if (*speech && (*speech)->IsPlaying() && !(*speech)->Idle()) DeleteSpeech(*speech);
  }
  if (head_index_ >= 0) {
    if (head_start_ == 0.0f) head_start_ = _time;
    scene_c* head = talking_heads_[size_t(head_index_)];
    head->Process(_time, true);
    head->Prepare();
    if (head_start_ + head_duration_ <= _time) head_index_ = -1;
  }
  messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                 [&](const hud_message_t& _m) { return _m.start + _m.duration < _time; }),
                  messages_.end());
}

void hud_c::RenderMessages() {
  if (head_index_ >= 0) talking_heads_[size_t(head_index_)]->Render();
  if (fonts_.empty() || panels_.empty()) return;
  for (size_t i = 0; i < panels_.size(); ++i) {
    // Each panel stacks its own messages from the top, oldest first, moving down by the height
    // DrawMessage returns.
    float y = 0.0f;
    for (const hud_message_t& message : messages_) {
      if (message.panel != int32_t(i)) continue;
      font_c* font = fonts_[size_t(std::min(std::max(message.font, 0), int32_t(fonts_.size()) - 1))];
      y += DrawMessage(message, font, vector2_c(panels_[i].position.x, panels_[i].position.y + y));
    }
  }
}

std::u16string hud_c::WrapText(const std::u16string& _text, int32_t _panel, int32_t _font) const {
  const hud_panel_t& panel = panels_[size_t(_panel)];
  font_c* font = fonts_[size_t(_font)];
  const float x = panel.position.x, margin = 1.0f - panel.extent.x;
  auto fits = [&](const std::u16string& _piece) {
    // The right margin is what the panel's extent leaves of 1. A panel at x 0.1 with extent 0.8
    // has a margin of 0.2, so a line may be up to 0.68 wide.
    return x + font->GetTextWidth(_piece.c_str()) + margin <= k_wrap_limit;
  };
  std::u16string text = _text;
  if (fits(text)) return text;
  size_t line_start = 0, previous_blank = std::u16string::npos;
  // Running one step past the end tests the last word too. When a line grows too wide, the blank
  // before its last word becomes a newline; the length is unchanged, so the indices stay valid. A
  // single word that is too wide is left whole.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u' ') continue;
    if (!fits(text.substr(line_start, i - line_start)) && previous_blank != std::u16string::npos) {
      text[previous_blank] = u'\n';
      line_start = previous_blank + 1;
    }
    previous_blank = i;
  }
  return text;
}

float hud_c::DrawMessage(const hud_message_t& _message, font_c* _font, const vector2_c& _position) {
  // A text starting with a dash is not drawn and takes no room, though its message still runs its
  // full time.
  if (_message.text.empty() || _message.text[0] == u'-') return 0.0f;
  const float now = hud_systems::Now();
  float transparency = 0.0f;
  // Fades in and out over a quarter second: with a duration of 3, transparency is 0.6 both 0.1
  // seconds after the start and 0.1 seconds before the end. In a message shorter than both fades,
  // the fade-in takes precedence.
  if (now < _message.start + k_fade)
    transparency = 1.0f - (now - _message.start) / k_fade;
  else if (now >= _message.start + _message.duration - k_fade)
    transparency = 1.0f - (_message.start + _message.duration - now) / k_fade;
  transparency = std::min(std::max(transparency, 0.0f), 1.0f);
  _font->DrawText(_position.x, _position.y, _message.text.c_str(), _message.colour, transparency, 0);
  return _font->GetTextHeight(_message.text.c_str()) + 0.01f;
}
