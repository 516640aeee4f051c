// The board's page-change clips and the text window's wrapping, scrolling and justification.
#include <gtest/gtest.h>

#include <sstream>

#include "control_fixture.h"
#include "menu/board_control.h"
#include "menu/text_window_control.h"

namespace {

// Builds a window with its top left corner at 0.1, 0.1. The rectangle is set after construction,
// so SetText has to come later: it derives the text area from the rectangle. The line step is
// 16/600 + 0.01, which is 22 pixels of 600.
std::unique_ptr<text_window_control_c> Window(control_fixture_t& _f, const std::string& _extra, float _right,
                                              float _bottom) {
  const std::string text = std::string(k_font_line) + "CharsetColor 1 0 0\nYSpacing 0.01\n" + _extra;
  auto window = std::make_unique<text_window_control_c>("w", _f.Write("w.txt", text).c_str(), &_f.renderer, nullptr);
  window->left = 0.1f, window->top = 0.1f, window->right = _right, window->bottom = _bottom;
  return window;
}

// Writes each carriage return as a backslash and an r, so that the lines can be compared with the
// printed rows of the model.
std::vector<std::string> Lines(const text_window_control_c& _window) {
  std::vector<std::string> out;
  for (const wstring_c& line : _window.lines) {
    std::string text = recording::Utf8(line.GetData());
    // The replacement holds no carriage return itself, so the search runs out.
    for (size_t p; (p = text.find('\r')) != std::string::npos;) text.replace(p, 1, "\\r");
    out.push_back(text);
  }
  return out;
}

// Turns a backslash with n into a line feed and a backslash with any other character into a
// carriage return. A lone backslash at the end is kept.
std::u16string Unescape(const std::string& _text) {
  std::u16string out;
  for (size_t i = 0; i < _text.size(); ++i) {
    if (_text[i] == '\\' && i + 1 < _text.size()) {
      out += _text[++i] == 'n' ? u'\n' : u'\r';
      continue;
    }
    out += static_cast<char16_t>(_text[i]);
  }
  return out;
}

}  // namespace

TEST(TextWindowControlTest, WrapsAsTheModelDoes) {
  control_fixture_t f;
  const std::string paragraph =
      "The quick brown fox jumps over the lazy dog.\\r\\nAn extraordinarilylongwordthatcannotfit goes here, "
      "then  two spaces.\\n\\nEnd \\r\\r\\nx";
  const struct {
    std::string text;
    float right;
  } cases[] = {{paragraph, 0.305f}, {"ab c", 0.1f}, {"ab c", 0.05f}, {"one two six", 0.5f}};
  // The four widths are 164, 0, -40 and 320 pixels. Zero and less check that wrapping still ends,
  // with one character a line.
  for (const auto& c : cases) {
    auto window = Window(f, "", c.right, 0.9f);
    window->SetText(Unescape(c.text).c_str());
    std::string model;
    // The model gets pixels, 800 for the full width and 8 for a character, so the width is
    // converted first.
    const std::string available = std::to_string((c.right - 0.1f) * 800.0f);
    ASSERT_EQ(test_support::RunPython(std::string(MENU_TEST_DIR) + "/wrap_model.py", {c.text, available, "8"}, &model),
              0);
    std::vector<std::string> expected;
    std::istringstream rows(model);
    for (std::string row; std::getline(rows, row);) expected.push_back(row);
    EXPECT_EQ(Lines(*window), expected) << c.text;
    // Keeps an empty output of the model from matching an empty window.
    EXPECT_GT(expected.size(), 0u);
  }
  auto window = Window(f, "", 0.5f, 0.9f);
  window->SetText(u"some text");
  window->SetText(nullptr);
  EXPECT_TRUE(window->lines.empty());
}

TEST(TextWindowControlTest, ScrollShowsTheFirstAndTheLastPage) {
  control_fixture_t f;
  // Three lines of 16/600 + 0.01 fit into 0.12.
  auto window = Window(f, "", 0.5f, 0.22f);
  window->SetText(u"l0\nl1\nl2\nl3\nl4\nl5\nl6");
  EXPECT_TRUE(window->IsOverflowing());
  // Seven lines with room for three leave four to scroll, and the first line drawn is 4 * scroll:
  // 0.5 gives l2, while 3.0 gives index 12, past the last line, so nothing is drawn.
  const struct {
    float scroll;
    std::vector<std::string> drawn;
  } cases[] = {{0.0f, {"80 60 l0", "80 82 l1", "80 104 l2"}},
               {1.0f, {"80 60 l4", "80 82 l5", "80 104 l6"}},
               {0.5f, {"80 60 l2", "80 82 l3", "80 104 l4"}},
               {3.0f, {}}};
  for (const auto& c : cases) {
    window->SetScroll(c.scroll);
    const size_t from = f.renderer.calls.size();
    window->Render();
    EXPECT_EQ(f.Texts(from), c.drawn) << c.scroll;
  }
  // Exactly as many lines as fit is not an overflow.
  window->SetText(u"l0\nl1\nl2");
  EXPECT_FALSE(window->IsOverflowing());

  // No font or a zero rectangle: nothing to show.
  text_window_control_c bare("b", nullptr, &f.renderer, nullptr);
  bare.right = bare.bottom = 1.0f;
  bare.SetText(u"text");
  EXPECT_TRUE(bare.lines.empty());
  EXPECT_FALSE(bare.IsOverflowing());
  auto zero = Window(f, "", 0.5f, 0.5f);
  zero->SetText(u"text");
  // The rectangle is cleared after SetText, so the lines and the text area still exist and Render
  // has to stop on the rectangle alone.
  zero->left = zero->top = zero->right = zero->bottom = 0.0f;
  const size_t from = f.renderer.calls.size();
  zero->Render();
  bare.Render();
  EXPECT_EQ(f.renderer.calls.size(), from);
}

TEST(TextWindowControlTest, JustifiedLinesFillTheWidth) {
  control_fixture_t f;
  // The width is 0.205. The first line has 16 letters of 0.01 and one space, so its second word
  // starts at (0.1 + 0.08 + 0.045) * 800 = 180.
  auto window = Window(f, "Justyfy 1\nJustyfyMaxSpace 0.05\n", 0.305f, 0.9f);
  window->SetText(u"abcdefgh ijklmnop\nab cd ef\r\nx\r");
  const size_t from = f.renderer.calls.size();
  window->Render();
  // The gap of 0.045 is allowed, that of 0.0725 is not; no character is lost and no carriage return drawn.
  EXPECT_EQ(f.Texts(from),
            (std::vector<std::string>{"80 60 abcdefgh", "180 60 ijklmnop", "80 82 ab cd ef", "80 104 x"}));
}

TEST(BoardControlTest, PageChangeClips) {
  control_fixture_t f;
  // Without a description there are no clips, so both lengths are zero.
  board_control_c bare("b", nullptr, &f.renderer, nullptr);
  EXPECT_EQ(bare.GetGoInTime(), 0.0f);
  EXPECT_EQ(bare.GetGoOutTime(), 0.0f);
  EXPECT_FALSE(bare.IsInside(0.0f, 0.0f));

  const std::string text = "BodyFile " + f.Scene() +
                           "\nEnabled start=0 end=1 loop=1\nGoIn start=2 end=3 loop=0\nGoOut start=4 end=6 loop=0\n";
  board_control_c board("b", f.Write("b.txt", text).c_str(), &f.renderer, nullptr);
  EXPECT_EQ(board.GetGoOutTime(), 2.0f);
  board.Disable(false);
  EXPECT_TRUE(board.IsDisabled());
  // Pairs each call with the state it enters and with the start and length of its clip, so that
  // both directions run through the same checks.
  const struct {
    void (board_control_c::*go)();
    int state;
    float clip_start, length;
  } cases[] = {{&board_control_c::GoIn, 4, 2.0f, 1.0f}, {&board_control_c::GoOut, 5, 4.0f, 2.0f}};
  for (const auto& c : cases) {
    // The clip is timed from this value, so it is set before the call. At 90 percent of the length
    // the state must still hold; at 110 percent the board must be back in state 1 with the Enabled
    // clip, which starts at 0.
    board.now = 10.0f;
    (board.*c.go)();
    EXPECT_EQ(board.state, c.state);
    EXPECT_EQ(board.body->GetTimeStart(), c.clip_start);
    board.Process(10.0f + c.length * 0.9f);
    EXPECT_EQ(board.state, c.state);
    board.Process(10.0f + c.length * 1.1f);
    EXPECT_EQ(board.state, 1);
    EXPECT_EQ(board.body->GetTimeStart(), 0.0f);
  }
  // The new body is expected to carry the end of the Enabled clip, 1.
  board.SetBody(f.Scene().c_str());
  EXPECT_EQ(board.body->GetTimeEnd(), 1.0f);
}
