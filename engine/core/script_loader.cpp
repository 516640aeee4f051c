/*
 * Reads a text script one command at a time and gives typed access to the parameters of the
 * current one. ReadLine assembles a logical line from the file, with comments removed and
 * continuations joined, and Parse splits it into positional tokens and key=value pairs. An
 * #include opens a nested loader, whose commands are delivered until it runs out, after which the
 * including file resumes. The getters look up text and convert it on demand; a missing parameter
 * raises command_error_c unless the caller gave a default.
 */
#include "core/script_loader.h"

#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include "core/file_loader.h"

namespace {

constexpr const char* k_not_found = "Parameter not found!";
// Includes may nest deeply; this only stops a chain that can never end.
constexpr uint32_t k_max_include_depth = 1000;

bool IsSpace(char _c) { return _c == ' ' || _c == '\t' || _c == '\r' || _c == '\n'; }
bool IsBlank(char _c) { return _c == ' ' || _c == '\t'; }
bool IsLineEnd(char _c) { return _c == '\r' || _c == '\n'; }

// Whitespace-separated floats as stream extraction reads them; components that cannot be read stay 0.
void ReadFloats(const char* _text, float* _out, int _count) {
  for (int i = 0; i < _count; ++i) _out[i] = 0.0f;
  std::istringstream stream(_text);
  // The classic locale keeps the point as the decimal separator whatever the global locale is.
  stream.imbue(std::locale::classic());
  for (int i = 0; i < _count; ++i) {
    float f = 0.0f;
    // The first unreadable component ends the loop, so "1 x 3" gives 1, 0, 0.
    if (!(stream >> f)) break;
    _out[i] = f;
  }
}

float ToFloat(const char* _text) { return float(atof(_text)); }

vector2_c ToVector2(const char* _text) {
  float f[2];
  ReadFloats(_text, f, 2);
  return vector2_c(f[0], f[1]);
}

vector3_c ToVector3(const char* _text) {
  float f[3];
  ReadFloats(_text, f, 3);
  return vector3_c(f[0], f[1], f[2]);
}

vector3_c ToColor(const char* _text) {
  float f[3];
  ReadFloats(_text, f, 3);
  // One component above 1 marks the whole colour as being on the 0 to 255 scale: "255 128 0"
  // becomes about 1, 0.502, 0, while "1 1 1" is left alone.
  if (f[0] > 1.0f || f[1] > 1.0f || f[2] > 1.0f) {
    for (float& c : f) c *= 0.003921569f;
  }
  return vector3_c(f[0], f[1], f[2]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// command_error_c

command_error_c::command_error_c(const char* _command, const char* _parameter, const char* _message)
    : std::runtime_error(_message ? _message : k_not_found), m_command(_command), m_parameter(_parameter) {}

command_error_c::~command_error_c() = default;

// ---------------------------------------------------------------------------------------------------------------
// script_command_c

script_command_c::script_command_c(const char* _line) { Parse(_line); }

void script_command_c::Clear() {
  m_tokens.clear();
  m_keys.clear();
  m_values.clear();
}

// Splits the line at whitespace outside groups. Pairs may stand anywhere and do not count as
// positions: in "spawn size=3 rock" token 1 is rock. A null line is parsed as an empty one.
const char* script_command_c::Parse(const char* _line) {
  Clear();
  const char* p = _line ? _line : "";
  string_c token;
  for (;;) {
    while (IsSpace(*p)) ++p;
    if (!*p) break;
    token.Clear();
    // Groups and plain characters that touch build up one token, so name="big rock" becomes a
    // single pair with the value big rock. An empty pair of quotes still yields an empty token,
    // which holds its position.
    while (*p && !IsSpace(*p)) {
      const char c = *p++;
      if (c == '"' || c == '<') {
        // Taken literally up to the closing character; an unclosed group runs to the end of the line.
        const char close = c == '"' ? '"' : '>';
        const char* start = p;
        while (*p && *p != close) ++p;
        token.Append(start, uint32_t(p - start));
        if (*p) ++p;
      } else if (c == '{') {
        while (IsSpace(*p)) ++p;
        // Braces reduce each inner run of whitespace to one space and lose the leading run: { 1  2
        // } yields "1 2 " with the final space kept. Without a closing brace the group takes the
        // rest of the line.
        while (*p && *p != '}') {
          if (IsSpace(*p)) {
            while (IsSpace(*p)) ++p;
            token += ' ';
          } else {
            token += *p++;
          }
        }
        if (*p) ++p;
      } else {
        token += c;
      }
    }
    // The split looks at the finished token, after quotes and braces have been removed.
    const int equals = token.Find('=');
    if (equals >= 0) {
      m_keys.push_back(token.Left(uint32_t(equals)));
      m_values.push_back(token.Mid(equals + 1, token.GetLength()));
    } else {
      m_tokens.push_back(token);
    }
  }
  return GetCommand();
}

// The pointer comes from the stored token, which the next Parse or Clear destroys; copy text that
// must outlive the command.
const char* script_command_c::GetToken(uint32_t _index) const {
  return _index < m_tokens.size() ? m_tokens[_index].GetData() : nullptr;
}

const char* script_command_c::GetToken(uint32_t _index, const char* _default) const {
  const char* text = GetToken(_index);
  return text ? text : _default;
}

const char* script_command_c::FindValue(const char* _key) const { return FindValue(_key, nullptr); }

const char* script_command_c::FindValue(const string_c& _key) const { return FindValue(_key.GetData(), nullptr); }

// Returns the value of the first pair in line order whose key matches either name, ignoring case.
// The alternative therefore has the same rank as the key, and among duplicates the earliest wins.
// A null name matches nothing.
const char* script_command_c::FindValue(const char* _key, const char* _alternative) const {
  for (size_t i = 0; i < m_keys.size(); ++i) {
    const char* key = m_keys[i].GetData();
    if ((_key && CompareNoCase(key, _key) == 0) || (_alternative && CompareNoCase(key, _alternative) == 0))
      return m_values[i].GetData();
  }
  return nullptr;
}

const char* script_command_c::GetKey(uint32_t _index) const {
  return _index < m_keys.size() ? m_keys[_index].GetData() : nullptr;
}

// m_values runs parallel to m_keys, so the same index gives the two halves of a pair.
const char* script_command_c::GetPairValue(uint32_t _index) const {
  return _index < m_values.size() ? m_values[_index].GetData() : nullptr;
}

// Both overloads always throw, which is why Require can return its text without a further check.
void script_command_c::Missing(uint32_t _index) const {
  throw command_error_c(GetToken(0u, ""), string_c("%u", _index).GetData(), k_not_found);
}

void script_command_c::Missing(const char* _key, const char* _alternative) const {
  if (_alternative)
    throw command_error_c(GetToken(0u, ""), string_c("%s | %s", _key, _alternative).GetData(), k_not_found);
  throw command_error_c(GetToken(0u, ""), _key, k_not_found);
}

// The result is not null, as the conversions applied to it in the typed getters need.
const char* script_command_c::Require(uint32_t _index) const {
  const char* text = GetToken(_index);
  if (!text) Missing(_index);
  return text;
}

const char* script_command_c::Require(const char* _key, const char* _alternative) const {
  const char* text = FindValue(_key, _alternative);
  if (!text) Missing(_key ? _key : "", _alternative);
  return text;
}

const char* script_command_c::GetParameter(uint32_t _index) const { return Require(_index); }
const char* script_command_c::GetParameter(const string_c& _key) const { return Require(_key.GetData(), nullptr); }
const char* script_command_c::GetValue(const char* _key) const { return Require(_key, nullptr); }
const char* script_command_c::GetValue(const char* _key, const char* _alternative) const {
  return Require(_key, _alternative);
}
const char* script_command_c::GetValue(const char* _key, const char* _alternative, const char* _default) const {
  const char* text = FindValue(_key, _alternative);
  return text ? text : _default;
}

// Each typed family: by index, by key and by key pair, raising or with a default.
#define SCRIPT_COMMAND_GETTERS(TYPE, PARAM, NAME, CONVERT)                                                      \
  TYPE script_command_c::NAME(uint32_t _index) const { return CONVERT(Require(_index)); }                       \
  TYPE script_command_c::NAME(uint32_t _index, PARAM _default) const {                                          \
    const char* text = GetToken(_index);                                                                        \
    return text ? CONVERT(text) : _default;                                                                     \
  }                                                                                                             \
  TYPE script_command_c::NAME(const char* _key) const { return CONVERT(Require(_key, nullptr)); }               \
  TYPE script_command_c::NAME(const char* _key, PARAM _default) const { return NAME(_key, nullptr, _default); } \
  TYPE script_command_c::NAME(const char* _key, const char* _alternative) const {                               \
    return CONVERT(Require(_key, _alternative));                                                                \
  }                                                                                                             \
  TYPE script_command_c::NAME(const char* _key, const char* _alternative, PARAM _default) const {               \
    const char* text = FindValue(_key, _alternative);                                                           \
    return text ? CONVERT(text) : _default;                                                                     \
  }                                                                                                             \
  TYPE script_command_c::NAME(const string_c& _key) const { return CONVERT(Require(_key.GetData(), nullptr)); }

// A default replaces an absent parameter, not a malformed one: atoi turns "abc" into 0 and "12abc"
// into 12 without raising.
SCRIPT_COMMAND_GETTERS(int, int, GetInt, atoi)
SCRIPT_COMMAND_GETTERS(float, float, GetFloat, ToFloat)
SCRIPT_COMMAND_GETTERS(vector3_c, const vector3_c&, GetColor, ToColor)
SCRIPT_COMMAND_GETTERS(vector2_c, const vector2_c&, GetVector2, ToVector2)
SCRIPT_COMMAND_GETTERS(vector3_c, const vector3_c&, GetVector3, ToVector3)
#undef SCRIPT_COMMAND_GETTERS

int script_command_c::GetInt(const string_c& _key, int _default) const { return GetInt(_key.GetData(), _default); }
float script_command_c::GetFloat(const string_c& _key, float _default) const {
  return GetFloat(_key.GetData(), _default);
}

// ---------------------------------------------------------------------------------------------------------------
// script_loader_c

script_loader_c::script_loader_c(const char* _path) : script_loader_c(_path, nullptr) {}

// _includer is borrowed, not owned. It outlives this loader because the includer holds the nested
// loader in its m_nested. The outermost file has depth 0.
script_loader_c::script_loader_c(const char* _path, const script_loader_c* _includer)
    : m_file(_path), m_includer(_includer), m_include_depth(_includer ? _includer->m_include_depth + 1 : 0) {
  m_cursor = reinterpret_cast<const char*>(m_file.GetData());
  m_end = m_cursor ? m_cursor + m_file.GetSize() : nullptr;
}

script_loader_c::~script_loader_c() = default;

const char* script_loader_c::GetFileName() const { return m_file.GetName().GetData(); }

// The loader is itself the command being filled, so the getters on it describe the line just read,
// even when that line came from a nested file.
const char* script_loader_c::ReadCommand() { return ReadLine(*this); }

void script_loader_c::Rewind() {
  // Dropping the nested loader first keeps the next read from continuing inside an include.
  m_nested.reset();
  Clear();
  m_line.Clear();
  m_cursor = reinterpret_cast<const char*>(m_file.GetData());
}

// The fraction of this file's own bytes consumed. It stands still while an included file is being
// read, since just the nested cursor moves then.
float script_loader_c::GetProgress() const {
  const uint32_t size = m_file.GetSize();
  if (size == 0 || !m_cursor) return 0.0f;
  return float(m_cursor - reinterpret_cast<const char*>(m_file.GetData())) / float(size);
}

// Builds the next logical line in m_line and advances m_cursor past what it used. Leading
// whitespace includes line ends, so blank lines are passed over here; the line end that stops the
// scan is left for the next call to skip.
void script_loader_c::AssembleLine() {
  const char* p = m_cursor;
  const char* end = m_end;
  auto skip_to_line_end = [&](const char*& _q) {
    while (_q < end && !IsLineEnd(*_q)) ++_q;
  };
  while (p < end && IsSpace(*p)) ++p;
  m_line.Clear();
  while (p < end && !IsLineEnd(*p)) {
    const char c = *p++;
    // A single slash is ordinary text; two in a row start a comment.
    if (c == '/' && p < end && *p == '/') {
      skip_to_line_end(p);
    } else if (c == ';') {
      skip_to_line_end(p);
    } else if (c == '\\') {
      // q looks ahead while p stays put, so a backslash that continues nothing, as in dir\file, is
      // kept and scanning goes on right after it.
      const char* q = p;
      while (q < end && IsBlank(*q)) ++q;
      // A comment may follow the continuation backslash; it is skipped before the line end is
      // looked for.
      if (q < end && (*q == ';' || (*q == '/' && q + 1 < end && q[1] == '/'))) skip_to_line_end(q);
      if (q >= end) {
        p = q;  // a backslash at the very end is dropped
      } else if (IsLineEnd(*q)) {
        // CR LF counts as one line end. Skipping just the CR would leave the LF to end the joined
        // line at once.
        if (*q == '\r' && q + 1 < end && q[1] == '\n')
          q += 2;
        else
          ++q;
        while (q < end && IsBlank(*q)) ++q;
        // The space keeps the last word of one line apart from the first word of the next, whose
        // indentation has been skipped.
        m_line += ' ';
        p = q;
      } else {
        m_line += c;
      }
    } else {
      m_line += c;
    }
  }
  m_cursor = p;
  uint32_t length = m_line.GetLength();
  while (length > 0 && IsBlank(m_line.GetData()[length - 1])) --length;
  m_line.Truncate(int(length));
}

// Opens the named file as the nested loader; its first command is fetched by the next pass of
// ReadLine. A missing name raises through GetParameter.
void script_loader_c::Include(const script_command_c& _line) {
  const char* name = _line.GetParameter(1u);
  // Depths run from 0 to 999: a loader at depth 998 may still include, one at 999 raises.
  if (m_include_depth + 1 >= k_max_include_depth) throw command_error_c("#include", name, "Include nesting too deep!");
  // A file that includes itself, directly or through others, would never end.
  const file_path_c path = GetFullPath(name);
  // Walks from this file out to the outermost one. Files that have been read to their end are not
  // in the chain, so including the same file twice in succession is allowed.
  for (const script_loader_c* reader = this; reader; reader = reader->m_includer) {
    if (CompareNoCase(reader->GetFileName(), path.GetData()) == 0)
      throw command_error_c("#include", name, "Recursive #include!");
  }
  m_nested.reset(new script_loader_c(name, this));
}

// Returns the next command, or null at the end of the file. A nested loader is served first and
// recursively, and it fills the same _out, so the caller sees one continuous stream of commands.
const char* script_loader_c::ReadLine(script_command_c& _out) {
  for (;;) {
    if (m_nested) {
      if (const char* command = m_nested->ReadLine(_out)) return command;
      // The nested file is exhausted; m_cursor already stands behind the #include line, so reading
      // resumes there.
      m_nested.reset();
    }
    if (!m_cursor || m_cursor >= m_end) return nullptr;
    AssembleLine();
    const char* command = _out.Parse(m_line.GetData());
    // A line that held nothing but a comment leaves no command, and the loop moves on to the next.
    if (!command) continue;
    if (CompareNoCase(command, "#include") == 0) {
      Include(_out);
      // The directive itself is not returned; the next pass reads from the loader just opened.
      continue;
    }
    return command;
  }
}
