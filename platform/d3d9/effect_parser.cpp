/*
 * Splits an effect's text into what the effect framework needs (parameters, techniques, function
 * names) and the program text left for the HLSL compiler. The whole source is tokenized first, and
 * parser_c then walks the tokens with a single cursor, at_. Each token keeps its byte span, which
 * serves to edit program_text: effect-only syntax is overwritten with blanks of equal length
 * during the walk, and type respellings, which change the length, wait until the walk is over. A
 * syntax error at any depth is thrown as syntax_error_t and caught in ParseEffect.
 */
#include "d3d9/effect_parser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace d3dx9 {

namespace {

enum token_kind_e { k_end, k_name, k_number, k_string, k_punct };

// For a string, text holds the decoded contents without quotes; for other kinds it is the source
// spelling. The span [begin, end) covers the token as written, quotes included, and line and
// column count from 1.
struct token_t {
  token_kind_e kind;
  std::string text;
  size_t begin, end;  // bytes of the source
  int line, column;
};

struct syntax_error_t {
  int line, column;
  std::string what;
};

// Comments and preprocessor lines are left to the compiler; the tokens skip them.
std::vector<token_t> Tokenize(const char* _text, size_t _length) {
  std::vector<token_t> tokens;
  size_t at = 0;
  int line = 1;
  size_t line_start = 0;
  // A '#' starts a directive only while nothing but blanks has been seen on its line.
  bool line_empty = true;
  auto fail = [&](size_t _at, const char* _what) { throw syntax_error_t{line, int(_at - line_start) + 1, _what}; };
  while (at < _length) {
    const char c = _text[at];
    if (c == '\n') {
      ++line;
      // Steps past the line break and notes where the next line begins, from which columns are
      // measured.
      line_start = ++at;
      line_empty = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++at;
      continue;
    }
    if (c == '#' && line_empty) {
      while (at < _length && _text[at] != '\n') {
        // A backslash at the end continues the directive.
        if (_text[at] == '\\' && at + 1 < _length && _text[at + 1] == '\n') {
          // A continued directive swallows its line break here, so the line count has to be kept
          // up in this loop as well.
          ++line;
          line_start = at + 2;
          at += 2;
          continue;
        }
        ++at;
      }
      continue;
    }
    line_empty = false;
    if (c == '/' && at + 1 < _length && _text[at + 1] == '/') {
      while (at < _length && _text[at] != '\n') ++at;
      // The line break itself is left unread, so that the main loop counts it.
      continue;
    }
    if (c == '/' && at + 1 < _length && _text[at + 1] == '*') {
      const size_t open = at;
      at += 2;
      while (at + 1 < _length && !(_text[at] == '*' && _text[at + 1] == '/')) {
        // Line breaks inside the comment never reach the main loop and are counted here, or later
        // positions would be off.
        if (_text[at] == '\n') {
          ++line;
          line_start = at + 1;
        }
        ++at;
      }
      if (at + 1 >= _length) fail(open, "unterminated comment");
      at += 2;
      continue;
    }
    // Start and position are recorded before at moves. Whatever is not a name, number or string
    // remains punctuation.
    token_t t{k_punct, {}, at, at, line, int(at - line_start) + 1};
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      t.kind = k_name;
      while (at < _length && (std::isalnum(static_cast<unsigned char>(_text[at])) || _text[at] == '_')) ++at;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && at + 1 < _length && std::isdigit(static_cast<unsigned char>(_text[at + 1])))) {
      t.kind = k_number;
      // Takes in suffixes and exponents generously, so "1e-3" and "2.0f" are single tokens; Number
      // decides later whether the spelling is valid. A leading sign is a token of its own.
      while (at < _length &&
             (std::isalnum(static_cast<unsigned char>(_text[at])) || _text[at] == '.' ||
              ((_text[at] == '+' || _text[at] == '-') && (_text[at - 1] == 'e' || _text[at - 1] == 'E'))))
        ++at;
    } else if (c == '"') {
      t.kind = k_string;
      ++at;
      while (at < _length && _text[at] != '"') {
        if (_text[at] == '\n') fail(t.begin, "newline in string");
        // Apart from \n and \t, a backslash yields the character after it, so an escaped quote
        // does not end the string.
        if (_text[at] == '\\' && at + 1 < _length && _text[at + 1] != '\n') {
          const char e = _text[at + 1];
          t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          at += 2;
          continue;
        }
        t.text += _text[at++];
      }
      if (at >= _length) fail(t.begin, "unterminated string");
      ++at;
    } else {
      // Two-character operators are joined, so that "==" is not mistaken for an '=' that begins a
      // default value.
      static const char* const k_pairs[] = {"==", "!=", "<=", ">=", "&&", "||", "++",
                                            "--", "+=", "-=", "*=", "/=", "::"};
      at += 1;
      for (const char* p : k_pairs)
        if (at < _length && c == p[0] && _text[at] == p[1]) {
          ++at;
          break;
        }
    }
    t.end = at;
    if (t.kind != k_string) t.text.assign(_text + t.begin, t.end - t.begin);
    tokens.push_back(std::move(t));
  }
  // A zero-width end token guarantees that there is a token to look at, even for empty text, and
  // gives end-of-file errors a position.
  tokens.push_back({k_end, {}, _length, _length, line, int(_length - line_start) + 1});
  return tokens;
}

// A scalar or object is 1 by 1, and a vector has one row with its size in columns: float3 is 1 by
// 3.
struct type_info_t {
  effect_type_e type;
  effect_class_e klass;
  int rows, columns;
};

// Types by their effect names; vectors and matrices by their suffix.
bool ReadType(const std::string& _name, type_info_t* _info) {
  static const struct {
    const char* name;
    effect_type_e type;
  } k_objects[] = {
      {"string", k_type_string},       {"texture", k_type_texture},        {"texture1D", k_type_texture1d},
      {"texture2D", k_type_texture2d}, {"texture3D", k_type_texture3d},    {"textureCUBE", k_type_texturecube},
      {"sampler", k_type_sampler},     {"sampler1D", k_type_sampler1d},    {"sampler2D", k_type_sampler2d},
      {"sampler3D", k_type_sampler3d}, {"samplerCUBE", k_type_samplercube}};
  // Whole names are compared, so "sampler2D" is not caught by the entry for "sampler".
  for (const auto& o : k_objects)
    if (_name == o.name) {
      *_info = {o.type, k_class_object, 1, 1};
      return true;
    }
  if (_name == "void") {
    *_info = {k_type_void, k_class_object, 1, 1};
    return true;
  }
  if (_name == "matrix") {
    *_info = {k_type_float, k_class_matrix_columns, 4, 4};
    return true;
  }
  if (_name == "vector") {
    *_info = {k_type_float, k_class_vector, 1, 4};
    return true;
  }
  // half and double are recorded as float, and uint as int.
  static const struct {
    const char* name;
    effect_type_e type;
  } k_scalars[] = {{"float", k_type_float}, {"half", k_type_float}, {"double", k_type_float},
                   {"int", k_type_int},     {"uint", k_type_int},   {"bool", k_type_bool}};
  for (const auto& s : k_scalars) {
    const size_t n = std::strlen(s.name);
    // Compares the prefix and then examines what is left. A name like "interval" matches "int" but
    // has no valid suffix, so it falls through to false with *_info untouched.
    if (_name.compare(0, n, s.name) != 0) continue;
    const std::string rest = _name.substr(n);
    if (rest.empty()) {
      *_info = {s.type, k_class_scalar, 1, 1};
      return true;
    }
    auto digit = [](char _c) { return _c >= '1' && _c <= '4'; };
    if (rest.size() == 1 && digit(rest[0])) {
      *_info = {s.type, k_class_vector, 1, rest[0] - '0'};
      return true;
    }
    // "float4x3" leaves "4x3" here: four rows, three columns. Column order is the default;
    // Declaration changes it for row_major.
    if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
      *_info = {s.type, k_class_matrix_columns, rest[0] - '0', rest[2] - '0'};
      return true;
    }
  }
  return false;
}

// Words that Declaration steps over ahead of a type. Only static and row_major affect what it
// records.
bool IsQualifier(const std::string& _name) {
  static const char* const k_qualifiers[] = {"uniform",  "static", "const",     "extern",       "shared",
                                             "volatile", "inline", "row_major", "column_major", "register"};
  for (const char* q : k_qualifiers)
    if (_name == q) return true;
  return false;
}

// Recursive descent over the token list, with one method for each construct. Each method starts at
// the first token of its construct and leaves at_ just past the last one. The effect is borrowed
// and has to outlive the parser.
class parser_c {
 public:
  parser_c(const char* _text, size_t _length, effect_text_t* _effect)
      : tokens_(Tokenize(_text, _length)), effect_(_effect) {
    // A byte-for-byte copy, so the tokens' offsets are valid in it as long as its length does not
    // change.
    effect_->program_text.assign(_text, _length);
  }

  void Run() {
    while (Peek().kind != k_end) TopLevel();
    // Goes from the last replacement to the first: "float3" is longer than "int3" and shifts the
    // bytes after it, so the offsets still to be used have to lie before it.
    for (auto r = replacements_.rbegin(); r != replacements_.rend(); ++r)
      effect_->program_text.replace(r->at, r->length, r->text);
  }

 private:
  const token_t& Peek(size_t _ahead = 0) const {
    // Looking past the end yields the end token, so callers need no bounds check.
    return tokens_[at_ + _ahead < tokens_.size() ? at_ + _ahead : tokens_.size() - 1];
  }
  const token_t& Next() {
    const token_t& t = Peek();
    // The cursor stays on the end token, so repeated calls at the end are harmless.
    if (t.kind != k_end) ++at_;
    return t;
  }
  bool Is(const char* _text, size_t _ahead = 0) const {
    const token_t& t = Peek(_ahead);
    // Strings are excluded, so a literal ";" is not taken for the punctuation mark.
    return t.kind != k_string && t.kind != k_end && t.text == _text;
  }
  [[noreturn]] void Fail(const token_t& _at, const std::string& _what) const {
    throw syntax_error_t{_at.line, _at.column, _what};
  }
  [[noreturn]] void Unexpected(const token_t& _at) const {
    if (_at.kind == k_end) Fail(_at, "syntax error: unexpected end of file");
    Fail(_at, "syntax error: unexpected token '" + _at.text + "'");
  }
  void Expect(const char* _text) {
    if (!Is(_text)) Unexpected(Peek());
    Next();
  }
  std::string Name() {
    if (Peek().kind != k_name) Unexpected(Peek());
    return Next().text;
  }
  // Blanks the source of tokens [_first, at_) for the compiler, keeping line breaks.
  void Blank(size_t _first) {
    if (_first >= at_) return;
    // Covers everything between the first and last token, comments included. Keeping the length
    // and the line breaks preserves the token offsets and the line numbers in the compiler's
    // messages.
    const size_t begin = tokens_[_first].begin, end = tokens_[at_ - 1].end;
    for (size_t i = begin; i < end; ++i)
      if (effect_->program_text[i] != '\n') effect_->program_text[i] = ' ';
  }

  // Skips a balanced group starting at an opening token, bounded in depth.
  void SkipGroup() {
    // Holds the closing characters still expected, innermost last. Callers make sure that the
    // first token is an opening one; the loop ends when the stack is empty again.
    std::vector<char> open;
    do {
      const token_t& t = Next();
      if (t.kind == k_end) Unexpected(t);
      // Brackets inside strings are not punctuation tokens and do not count.
      if (t.kind != k_punct) continue;
      const char c = t.text[0];
      if (t.text.size() == 1 && (c == '{' || c == '(' || c == '[')) {
        open.push_back(c == '{' ? '}' : c == '(' ? ')' : ']');
        if (int(open.size()) + depth_ > k_effect_nesting_limit) Fail(t, "nesting too deep");
      } else if (t.text.size() == 1 && (c == '}' || c == ')' || c == ']')) {
        if (open.empty() || open.back() != c) Unexpected(t);
        open.pop_back();
      }
    } while (!open.empty());
  }

  // A statement the effect does not read (typedef, struct): up to its ';' at depth 0.
  void SkipStatement() {
    // Groups are skipped whole, so in "struct A { float x; };" the inner ';' does not end the
    // statement.
    while (!Is(";")) {
      if (Peek().kind == k_end) Unexpected(Peek());
      if (Is("{") || Is("(") || Is("[")) {
        SkipGroup();
        continue;
      }
      Next();
    }
    Next();
  }

  void TopLevel() {
    if (Is(";")) {
      Next();
      return;
    }
    if (Is("technique") || Is("technique10")) {
      Technique();
      return;
    }
    if (Is("struct") || Is("typedef")) {
      SkipStatement();
      return;
    }
    Declaration();
  }

  // Functions and variables begin alike with qualifiers, a type and a name, so both are read here;
  // a '(' after the name tells them apart.
  void Declaration() {
    const size_t first = at_;
    bool is_static = false;
    bool row_major = false;
    while (Peek().kind == k_name && IsQualifier(Peek().text)) {
      if (Is("static")) is_static = true;
      if (Is("row_major")) row_major = true;
      Next();
    }
    const token_t& type_token = Peek();
    const std::string type_name = Name();
    type_info_t info{};
    // An unknown type is not an error yet, because a function may return a struct, which this
    // parser does not record. Variables are checked further down.
    bool known = ReadType(type_name, &info);
    if (type_name == "vector" || type_name == "matrix") {
      if (Is("<")) {
        // vector<float, 4>, matrix<float, 4, 4>
        Next();
        // The element type has to be a scalar. Otherwise known becomes false, and a variable of
        // that type is refused.
        known = ReadType(Name(), &info) && info.klass == k_class_scalar;
        int sizes[2] = {1, 1};
        int count = 0;
        while (Is(",")) {
          Next();
          if (Peek().kind != k_number || count == 2) Unexpected(Peek());
          sizes[count++] = std::atoi(Next().text.c_str());
        }
        Expect(">");
        if (type_name == "vector")
          info = {info.type, k_class_vector, 1, sizes[0]};
        else
          info = {info.type, k_class_matrix_columns, sizes[0], sizes[1]};
      }
    }
    if (row_major && info.klass == k_class_matrix_columns) info.klass = k_class_matrix_rows;
    const std::string name = Name();
    if (Is("(")) {
      Function(name);
      return;
    }
    if (!known) Fail(type_token, "unknown type '" + type_name + "'");
    // The integers and booleans of the registers are floats there.
    const bool spelled = type_name.compare(0, 3, "int") == 0 || type_name.compare(0, 4, "uint") == 0 ||
                         type_name.compare(0, 4, "bool") == 0;
    // Statics do not live in the registers and keep their spelling.
    if (!is_static && spelled && info.klass != k_class_object) {
      // Length of the scalar's name, so that the suffix is kept: "int3" becomes "float3" and
      // "bool" becomes "float".
      const size_t skip = type_name.compare(0, 4, "bool") == 0 || type_name[0] == 'u' ? 4 : 3;
      // Queued and not applied now, since the change of length would invalidate the offsets that
      // Blank still uses.
      replacements_.push_back({type_token.begin, type_token.end - type_token.begin, "float" + type_name.substr(skip)});
    }
    std::string current = name;
    // One turn for each name in "float a, b[2];": the type is shared, while array size, semantic,
    // annotations and default belong to each name.
    while (true) {
      effect_parameter_t p;
      p.name = current;
      p.type = info.type;
      p.klass = info.klass;
      p.rows = info.rows;
      p.columns = info.columns;
      Variable(&p);
      // A static variable is parsed for its syntax but is not a parameter of the effect.
      if (!is_static) effect_->parameters.push_back(std::move(p));
      if (!Is(",")) break;
      Next();
      current = Name();
    }
    // Consumed before the blanking below, so that the ';' goes along with the rest of the
    // declaration.
    Expect(";");
    // Objects the compiler has no use for are the effect's alone.
    if (!is_static && (info.type == k_type_string || (info.type >= k_type_texture && info.type <= k_type_texturecube)))
      Blank(first);
  }

  void Function(const std::string& _name) {
    // The parameter list and the body are checked for balanced brackets only; their contents are
    // the compiler's business. A semantic may stand between them.
    SkipGroup();
    if (Is(":")) {
      Next();
      Name();
    }
    if (!Is("{")) Unexpected(Peek());
    SkipGroup();
    effect_->functions.push_back(_name);
  }

  // Reads what may follow a variable's name, in fixed order: array size, semantic or register,
  // annotations, default. Annotations and sampler_state blocks are blanked from the program text,
  // while semantics and ordinary defaults stay in it.
  void Variable(effect_parameter_t* _p) {
    if (Is("[")) {
      Next();
      if (Peek().kind != k_number) Unexpected(Peek());
      _p->elements = std::atoi(Next().text.c_str());
      // Sizes must be number literals from 1 to 65536; a named constant has already been refused
      // above.
      if (_p->elements <= 0 || _p->elements > 65536) Fail(Peek(), "bad array size");
      Expect("]");
    }
    if (Is(":")) {
      Next();
      if (Is("register")) {
        SkipStatementPart();
      } else {
        _p->semantic = Name();
      }
    }
    if (Is("<")) {
      const size_t first = at_;
      Annotations(&_p->annotations);
      Blank(first);
    }
    if (Is("=")) {
      // Starts at the '=' so that the blanking takes it too and leaves a plain declaration such as
      // "sampler s ;".
      const size_t first = at_;
      Next();
      if (Is("sampler_state")) {
        Next();
        States(&_p->states);
        Blank(first);
      } else if (Is("{")) {
        Open();
        while (!Is("}")) {
          if (Is("{")) {
            // Nested lists of arrays and matrices read flat.
            Open();
            continue;
          }
          Number(&_p->value);
          // Closes inner lists only; the outermost '}' is left to end the loop. "{{1, 2}, {3, 4}}"
          // goes to depth 2 twice and yields 1, 2, 3, 4.
          while (Is("}") && depth_ > 1) {
            Next();
            --depth_;
          }
          if (Is(",")) Next();
        }
        Next();
        --depth_;
      } else {
        Value(&_p->value);
      }
    }
  }

  // An opening token of a value, bounded in depth.
  void Open() {
    // Whoever calls this has to lower depth_ again at the matching closing token. SkipGroup adds
    // depth_ to its own nesting, so both share one limit.
    const token_t& t = Next();
    if (++depth_ > k_effect_nesting_limit) Fail(t, "nesting too deep");
  }

  void SkipStatementPart() {
    Next();
    if (Is("(")) SkipGroup();
  }

  // Appends one number to the list, so callers build vectors and arrays by repeated calls. Signs
  // come as separate tokens, and "+-2" gives -2.
  void Number(effect_value_t* _value) {
    float sign = 1;
    while (Is("-") || Is("+")) {
      if (Is("-")) sign = -sign;
      Next();
    }
    const token_t& t = Next();
    if (t.kind == k_number) {
      std::string digits = t.text;
      // strtof would stop at the suffix, and the check for leftover characters below would then
      // refuse "2.5f".
      if (!digits.empty() && (digits.back() == 'f' || digits.back() == 'F' || digits.back() == 'h')) digits.pop_back();
      char* end = nullptr;
      const float v = std::strtof(digits.c_str(), &end);
      // Catches spellings the tokenizer let through, such as "1.2.3", where strtof stops before
      // the second point.
      if (!end || *end) Fail(t, "bad number '" + t.text + "'");
      _value->numbers.push_back(sign * v);
    } else if (t.kind == k_name && (t.text == "true" || t.text == "false")) {
      _value->numbers.push_back(t.text == "true" ? 1.0f : 0.0f);
    } else {
      Unexpected(t);
    }
  }

  // A default or state value: a string, a number, numbers in a constructor or braces, or a name.
  void Value(effect_value_t* _value) {
    if (Peek().kind == k_string) {
      _value->is_string = true;
      _value->text = Next().text;
      return;
    }
    if (Peek().kind == k_name && !Is("true") && !Is("false")) {
      type_info_t info;
      const std::string name = Next().text;
      // A known type followed by '(' is a constructor: float4(1, 0, 0, 1) adds four numbers. After
      // any other name the '(' stays unread for the caller to deal with.
      if (Is("(") && ReadType(name, &info)) {
        Open();
        while (!Is(")")) {
          Number(_value);
          if (!Is(")")) Expect(",");
        }
        Next();
        --depth_;
        return;
      }
      _value->is_name = true;
      _value->text = name;
      return;
    }
    // Takes a single level of braces; nested lists are read only in a variable's default, by
    // Variable itself.
    if (Is("{")) {
      Open();
      while (!Is("}")) {
        Number(_value);
        if (!Is("}")) Expect(",");
      }
      Next();
      --depth_;
      return;
    }
    Number(_value);
  }

  void Annotations(std::vector<effect_annotation_t>* _list) {
    Expect("<");
    while (!Is(">")) {
      effect_annotation_t a;
      // Fetched before Name moves on, so that the error points at the type and not at what follows
      // it.
      const token_t& type_token = Peek();
      type_info_t info;
      if (!ReadType(Name(), &info)) Fail(type_token, "unknown annotation type '" + type_token.text + "'");
      a.type = info.type;
      a.name = Name();
      Expect("=");
      Value(&a.value);
      Expect(";");
      _list->push_back(std::move(a));
    }
    Next();
  }

  // "{ Name = value; Name[i] = value; ... }" of a pass or a sampler_state.
  void States(std::vector<effect_state_t>* _list) {
    Expect("{");
    while (!Is("}")) {
      effect_state_t s;
      // The position of the state's name is stored with it, so that it is still known once the
      // tokens are gone.
      s.line = Peek().line;
      s.column = Peek().column;
      s.name = Name();
      if (Is("[")) {
        Next();
        if (Peek().kind != k_number) Unexpected(Peek());
        s.index = std::atoi(Next().text.c_str());
        Expect("]");
      }
      Expect("=");
      if (Is("compile")) {
        Next();
        // A profile such as vs_2_0 is a single name token, since the tokenizer allows digits and
        // underscores in names.
        s.profile = Name();
        s.function = Name();
        if (Is("(")) {
          const size_t first = at_;
          SkipGroup();
          // Empty parentheses advance the cursor by two tokens; anything more means that arguments
          // were given.
          s.has_arguments = at_ - first > 2;
        }
      } else if (Is("<") || Is("(")) {
        // Texture = <name>; or (name)
        const bool angle = Is("<");
        Next();
        s.value.is_name = true;
        s.value.text = Name();
        Expect(angle ? ">" : ")");
      } else if (Is("NULL")) {
        Next();
        s.value.is_name = true;
        s.value.text = "NULL";
      } else {
        Value(&s.value);
        // Flag combinations: A | B
        while (Is("|")) {
          Next();
          // Flags are joined without spaces: "RED | GREEN" is stored as "RED|GREEN".
          s.value.text += "|" + Name();
        }
      }
      Expect(";");
      _list->push_back(std::move(s));
    }
    Next();
  }

  void Technique() {
    const size_t first = at_;
    Next();
    effect_technique_t t;
    // Techniques and passes may be unnamed; the name then keeps its default.
    if (Peek().kind == k_name) t.name = Next().text;
    if (Is("<")) Annotations(&t.annotations);
    Expect("{");
    while (!Is("}")) {
      if (!Is("pass")) Unexpected(Peek());
      Next();
      effect_pass_t p;
      if (Peek().kind == k_name) p.name = Next().text;
      if (Is("<")) Annotations(&p.annotations);
      States(&p.states);
      t.passes.push_back(std::move(p));
    }
    Next();
    // The closing brace has been consumed, so the whole technique vanishes from the program text,
    // which the HLSL compiler could not read otherwise.
    Blank(first);
    effect_->techniques.push_back(std::move(t));
  }

  // A span of the original source and its new spelling. The offsets hold only while no earlier
  // part of the text has changed length.
  struct replacement_t {
    size_t at, length;
    std::string text;
  };
  std::vector<token_t> tokens_;
  std::vector<replacement_t> replacements_;  // in source order
  size_t at_ = 0;
  // Lists and constructors open at the moment; back to zero once a value is complete.
  int depth_ = 0;
  effect_text_t* effect_;
};

}  // namespace

bool ParseEffect(const char* _text, size_t _length, effect_text_t* _effect, std::string* _error) {
  *_effect = {};
  _error->clear();
  try {
    // Tokenizing happens in the constructor, so it has to be inside the try block for its errors
    // to be caught. On failure the effect is reset, and the caller does not see a half-filled one.
    parser_c parser(_text, _length, _effect);
    parser.Run();
    return true;
  } catch (const syntax_error_t& e) {
    *_error = "(" + std::to_string(e.line) + "," + std::to_string(e.column) + "): error: " + e.what + "\n";
    *_effect = {};
    return false;
  }
}

}  // namespace d3dx9
