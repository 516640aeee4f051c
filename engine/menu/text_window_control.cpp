/*
 * Wraps a text once in SetText and then draws the part of it that the scroll value selects.
 * SetText stores the inner rectangle and the finished lines, and Fit, IsOverflowing and Render
 * work from these two, so a change of rectangle, margins, font or spacing needs a new SetText.
 * Scrolling needs none, as Render derives the first line from it on each call. Justified lines are
 * drawn word by word, the others in one call.
 */
#include "menu/text_window_control.h"

#include <algorithm>

#include "core/script_loader.h"
#include "menu/menu_scene.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

// The end of the text counts as the end of a piece, so the last word is measured too. A carriage
// return does not end one.
bool EndsPiece(const std::u16string& _text, size_t _i) {
  return _i == _text.size() || _text[_i] == u' ' || _text[_i] == u'\n';
}

}  // namespace

text_window_control_c::text_window_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                             sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  // Fills the font and the margins that SetText depends on. Without a description they keep their
  // defaults, and with no font no lines are made.
  ProcessScript();
}

// Defined where the scene and font types are complete, as their unique_ptr members require.
text_window_control_c::~text_window_control_c() = default;

void text_window_control_c::ProcessScript() {
  if (!description) return;
  script_loader_c& reader = *description;
  // Maps the commands that take a single number to their fields; an unknown command matches no
  // entry and is passed over.
  struct value_t {
    const char* command;
    float* value;
  } const values[] = {{"JustyfyMaxSpace", &justify_max_space},
                      {"LeftMargin", &left_margin},
                      {"RightMargin", &right_margin},
                      {"UpMargin", &up_margin},
                      {"DownMargin", &down_margin},
                      {"YSpacing", &line_spacing}};
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("BodyFile")) {
      body = LoadSceneFile(reader.GetParameter(1u), renderer, true);
    } else if (is("Charset")) {
      font = ReadFont(reader);
    } else if (is("CharsetColor")) {
      color = reader.GetColor(1u);
    } else if (is("Justyfy")) {
      justify = reader.GetInt(1u) != 0;
    } else {
      for (const value_t& v : values) {
        if (is(v.command)) {
          *v.value = reader.GetFloat(1u);
          break;
        }
      }
    }
  }
}

void text_window_control_c::SetText(const char16_t* _text) {
  text_area[0] = left + left_margin;
  text_area[1] = top + up_margin;
  text_area[2] = right - right_margin;
  text_area[3] = bottom - down_margin;
  lines.clear();
  // Without a font or a line step there are no lines.
  if (!_text || !font || font->GetLineHeight() + line_spacing <= 0.0f) return;
  // A copy, because the first pass turns spaces into line feeds and inserts new ones.
  std::u16string text(_text);
  const float available = text_area[2] - text_area[0];
  // Pass 1: line breaks. Positions are signed so that -1 means before the text.
  auto width = [&](long _from, long _to) {
    return font->GetTextWidth(text.substr(static_cast<size_t>(_from), static_cast<size_t>(_to - _from)).c_str());
  };
  // line_start is the index of the break before the current line and last_break that of the latest
  // possible break. When last_break is not past line_start, the line has no place to break yet.
  long line_start = -1, last_break = -1;
  for (long i = 0; i <= static_cast<long>(text.size());) {
    const size_t at = static_cast<size_t>(i);
    // An empty piece never overflows, so that a width of zero or less still ends: one character a line.
    if (i - line_start > 1 && width(line_start + 1, i) > available) {
      if (last_break <= line_start) {
        // A word too long for the line is split after the character that overflowed, so each line
        // gets at least one character.
        text.insert(at, 1, u'\n');
        line_start = last_break = i;
      } else if (EndsPiece(text, at)) {
        // With room for 20 characters, "The quick brown fox jumps" overflows inside "jumps". At
        // the end of that word the space at 19 becomes the break, and scanning resumes at 20.
        text[static_cast<size_t>(last_break)] = u'\n';
        line_start = last_break;
      } else {
        ++i;  // the break waits for the end of the running word
        continue;
      }
      i = line_start + 1;
      continue;
    }
    if (EndsPiece(text, at)) last_break = i;
    // A line feed in the text starts a new line, so widths are measured from behind it.
    if (at < text.size() && text[at] == u'\n') line_start = i;
    ++i;
  }
  // Pass 2: lines. A carriage return ends its line and stays in it.
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == u'\r') ++pos;
    if (pos == text.size()) break;
    // Line feeds are skipped one by one, so empty lines are dropped: "a", two line feeds and "b"
    // give two lines.
    if (text[pos] == u'\n') {
      ++pos;
      continue;
    }
    // Not found is kept as npos below, since adding 1 would wrap it to 0 and make that the
    // smallest stop.
    const size_t return_at = text.find(u'\r', pos);
    const size_t stop =
        std::min({text.find(u'\n', pos), return_at == std::u16string::npos ? return_at : return_at + 1, text.size()});
    lines.emplace_back(text.substr(pos, stop - pos));
    pos = stop;
  }
}

// Rounds down: a height of 0.12 with a step of 0.0367 gives 3.27, so 3 lines. An area without
// height gives 0, as does the time before the first SetText.
int text_window_control_c::Fit() {
  const float step = font ? font->GetLineHeight() + line_spacing : 0.0f;
  if (step <= 0.0f) return 0;
  const float fit = (text_area[3] - text_area[1]) / step;
  return fit > 0.0f ? static_cast<int>(fit) : 0;
}

// When no line fits, a single line already counts as overflow.
bool text_window_control_c::IsOverflowing() { return static_cast<int>(lines.size()) > Fit(); }

void text_window_control_c::Process(float _time) {
  if (!body) return;
  PlaceScene(body.get(), left, top, right - left, bottom - top);
  AdvanceScene(body.get(), _time);
}

void text_window_control_c::Render() {
  if (left == 0.0f && top == 0.0f && right == 0.0f && bottom == 0.0f) return;
  if (body) body->Render();
  // A result above 0 also proves that there is a font, which the code below uses unchecked.
  const int fit = Fit();
  if (fit <= 0) return;
  const int count = static_cast<int>(lines.size());
  const float step = font->GetLineHeight() + line_spacing;
  const int first = count > fit ? static_cast<int>(static_cast<float>(count - fit) * scroll) : 0;
  const int shown = std::min(fit, count);
  for (int k = 0; k < shown; ++k) {
    const int index = first + k;
    // A scroll value outside 0 to 1 can lead past either end of the lines.
    if (index < 0 || index >= count) continue;
    std::u16string line(lines[index]);
    // A line ended by a carriage return does not draw it.
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    const float y = text_area[1] + k * step;
    if (justify)
      DrawJustified(line, text_area[0], y);
    else
      font->DrawText(text_area[0], y, line.c_str(), color, transition, 0);
  }
}

// Shares the width left over by the letters among the spaces. When that gap exceeds the allowed
// maximum, the line is drawn as it is, which keeps short lines from being pulled apart.
void text_window_control_c::DrawJustified(const std::u16string& _line, float _x, float _y) {
  std::u16string solid;
  size_t spaces = 0;
  for (char16_t c : _line) {
    if (c == u' ')
      ++spaces;
    else
      solid += c;
  }
  const float available = text_area[2] - text_area[0];
  // Letters wider than the area give a gap of 0 instead of a negative one. Two spaces and 0.145 of
  // free width give 0.0725.
  const float gap = spaces ? std::max(0.0f, available - font->GetTextWidth(solid.c_str())) / spaces : 0.0f;
  if (!spaces || gap > justify_max_space) {
    font->DrawText(_x, _y, _line.c_str(), color, transition, 0);
    return;
  }
  size_t from = 0;
  // After the last word, from becomes the size plus 1, which ends the loop. Double spaces yield an
  // empty word that still moves x by one gap, so each space counted above is used.
  while (from <= _line.size()) {
    size_t space = _line.find(u' ', from);
    if (space == std::u16string::npos) space = _line.size();
    const std::u16string word = _line.substr(from, space - from);
    font->DrawText(_x, _y, word.c_str(), color, transition, 0);
    _x += font->GetTextWidth(word.c_str()) + gap;
    from = space + 1;
  }
}
