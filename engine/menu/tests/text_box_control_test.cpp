// The text box: editing with virtual-key codes, the value limits, the label case and the drawing.
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "core/script_loader.h"
#include "menu/text_box_control.h"

namespace {

// Owns one text box built from a script file: the shared lines come first, the lines of the test
// after them. Each clip lasts one second and has its own start, so the start time of the body
// tells which clip was played.
struct box_t : control_fixture_t {
  explicit box_t(const std::string& _lines) {
    const std::string text = std::string(k_font_line) + "BodyFile " + Scene() +
                             "\n"
                             "Disabled start=0 end=1 loop=0\n"
                             "Enabled start=1 end=2 loop=0\n"
                             "MouseOver start=2 end=3 loop=0 sound=over.wav\n"
                             "Action start=3 end=4 loop=0 sound=type.wav\n"
                             "Cursor char=_ color=0,1,0\n" +
                             _lines;
    box = std::make_unique<text_box_control_c>("t", Write("t.txt", text).c_str(), &renderer, &sounds);
    box->left = 0.1f, box->top = 0.1f, box->right = 0.3f, box->bottom = 0.15f;
  }
  // Hovers the box and clicks it.
  void Edit() {
    // MouseMove stores the point and changes no state. Process has to run before the click,
    // because it turns the box to the hovered state that MouseClick needs to start editing.
    box->MouseMove(0.2f, 0.12f, 0, 0);
    box->Process(1.0f);
    box->MouseClick();
  }
  // Sends both calls for each key, since Backspace and Enter act in KeyDown while characters are
  // inserted in KeyChar.
  void Type(std::initializer_list<int> _keys) {
    for (int key : _keys) {
      box->KeyDown(key);
      box->KeyChar(key);
    }
  }
  std::string Text() const { return recording::Utf8(box->text.GetData()); }
  // GetState clears the key it reports, so a second call with no typing in between gives 0.
  int Key() {
    menu_ret_c ret;
    box->GetState(ret);
    return ret.index;
  }
  std::unique_ptr<text_box_control_c> box;
};

// The length line is needed for typing, as the limit starts at 0 and then refuses each character.
const char* k_letters = "InputMode AllowNumbers=0 AllowLetters=1 AllowOther=0 AllowSpace=0\nInputLenght 10\n";

}  // namespace

TEST(TextBoxControlTest, TypingWithVirtualKeys) {
  box_t b(k_letters);
  b.box->text = u"old";
  b.Edit();
  EXPECT_EQ(b.box->state, 3);
  EXPECT_EQ(b.Text(), "");
  EXPECT_EQ(b.box->body->GetTimeStart(), 3.0f);
  EXPECT_EQ(b.sounds.Count("type.wav Play"), 1u);
  b.Type({65, 66});
  EXPECT_EQ(b.Text(), "AB");
  b.Type({8});
  EXPECT_EQ(b.Text(), "A");
  EXPECT_EQ(b.box->caret, 1);
  // The input flags filter nothing: a digit, the four arrows and Delete insert their ANSI characters.
  b.Type({49, 37, 38, 39, 40, 46, 7});
  EXPECT_EQ(b.Text(), "A1%&'(.");
  EXPECT_EQ(b.Key(), 7);
  // Seven characters stand already and the limit is 10, so three of these four letters go in.
  b.Type({65, 65, 65, 65});
  EXPECT_EQ(b.Text(), "A1%&'(.AAA");

  // The cursor stands after the caret's characters and blinks with the fade.
  b.box->Process(0.0f);
  EXPECT_FLOAT_EQ(b.box->cursor_fade, 0.5f);
  const size_t from = b.renderer.calls.size();
  b.box->Render();
  // The cursor stands at (0.1 + 10 * 0.01) * 800 = 160, one step of 8 pixels for each of the ten
  // characters.
  EXPECT_EQ(b.Texts(from), (std::vector<std::string>{"80 67 A1%&'(.AAA", "160 67 _"}));

  b.Type({13});
  EXPECT_EQ(b.box->state, 2);
  EXPECT_EQ(b.Key(), 13);
  EXPECT_EQ(b.Key(), 0);
  // Enter has left the active state, so this letter is recorded as the last key but not inserted.
  b.Type({67});
  EXPECT_EQ(b.Text(), "A1%&'(.AAA");
}

TEST(TextBoxControlTest, ValueLimits) {
  // With MinVal alone the maximum stays 0 and is applied last: 3 rises to 5 and then falls to 0.
  // With neither limit the text stays as it is.
  const struct {
    const char* lines;
    const char16_t* text;
    const char* limited;
  } cases[] = {
      {"MinVal 5\nMaxVal 10\n", u"42", "10"},         {"MinVal 5\nMaxVal 10\n", u"abc", "5"},
      {"MinVal -5\nMaxVal 10\n", u" -7x", "-5"},      {"MinVal 5\n", u"3", "0"},
      {"MaxVal 10\n", u"99999999999999999999", "10"}, {"", u"abc", "abc"},
  };
  for (const auto& c : cases) {
    box_t b(std::string(k_letters) + c.lines);
    // A click outside the hovered state applies them.
    b.box->text = c.text;
    b.box->MouseClick();
    EXPECT_EQ(b.Text(), c.limited) << c.lines;
    // So does Enter, but a press outside only ends editing.
    b.Edit();
    // The click in Edit has cleared the text, so it is set again before the press.
    b.box->text = c.text;
    b.box->MouseMove(0.9f, 0.9f, 0, 0);
    b.box->MouseDown();
    EXPECT_EQ(b.box->state, 1);
    EXPECT_TRUE(b.box->text == c.text);
    b.Edit();
    b.box->text = c.text;
    b.Type({13});
    EXPECT_EQ(b.Text(), c.limited) << c.lines;
  }
}

TEST(TextBoxControlTest, LengthKeepAndLabel) {
  box_t none("InputMode AllowNumbers=1 AllowLetters=0 AllowOther=0 AllowSpace=0\nClickDontClear\n");
  none.box->text = u"kept";
  none.Edit();
  EXPECT_EQ(none.box->state, 3);
  EXPECT_EQ(none.box->caret, 4);
  // No "InputLenght": nothing can be typed, but Backspace works.
  none.Type({65, 8});
  EXPECT_EQ(none.Text(), "kep");

  box_t label("");
  // Without an input flag Process skips the hover step, so the click finds the box merely enabled
  // and starts no editing.
  label.Edit();
  EXPECT_EQ(label.box->state, 1);
  EXPECT_EQ(label.sounds.Count("over.wav Play"), 0u);
  label.box->text = u"label";
  label.box->Disable(false);
  const size_t from = label.renderer.calls.size();
  label.box->Render();
  EXPECT_TRUE(label.Texts(from).empty());

  // AllowSpace is absent here, and all four keys are required.
  EXPECT_THROW(box_t("InputMode AllowNumbers=1 AllowLetters=1 AllowOther=1\n"), command_error_c);
}

TEST(TextBoxControlTest, ScrollTextShowsTheEnd) {
  // 0.2 wide with margins 0.02: the shown text keeps 15 characters.
  box_t b(std::string(k_letters) + "LeftMargin 0.02\nscrool_text\n");
  // 0.1 + 2 * 0.02 + 15 * 0.01 = 0.29 stays below the right edge of 0.3; a sixteenth character
  // would reach it.
  b.box->text = u"abcdefghijklmnopqrstuvwxyz";
  const size_t from = b.renderer.calls.size();
  b.box->Render();
  EXPECT_EQ(b.Texts(from), std::vector<std::string>{"96 67 lmnopqrstuvwxyz"});
  // The margins now exceed the box, so characters are dropped until none is left, and the empty
  // string is still drawn once.
  b.box->left_margin = 0.5f;
  b.box->Render();
  EXPECT_EQ(b.Texts(from).size(), 1u);
}
