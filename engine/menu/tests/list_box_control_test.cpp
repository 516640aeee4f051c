// The list box: rows, columns, the click, the embedded slider and the shortened cells.
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "menu/list_box_control.h"
#include "menu/slider_control.h"

namespace {

// Rows 0.05 high in (0.1, 0.1)-(0.5, 0.31): four rows fit; the border area ends at 0.45 and the slider's strip
// is (0.485, 0.1)-(0.5, 0.31).
struct list_t : control_fixture_t {
  explicit list_t(const std::string& _extra = "") {
    const std::string slider = Write("slider.txt", "Speed 2\n");
    const std::string text = std::string(k_font_line) + "BorderFile " + Scene() + "\nMarkFile " + Scene() +
                             "\nSliderFile " + slider +
                             "\nRowShift 0.05\n"
                             "Disabled start=0 end=1 loop=0\n"
                             "Enabled start=1 end=2 loop=1 sound=click.wav\n" +
                             _extra;
    list = std::make_unique<list_box_control_c>("l", Write("l.txt", text).c_str(), &renderer, &sounds);
    list->left = 0.1f, list->top = 0.1f, list->right = 0.5f, list->bottom = 0.31f;
  }
  void Fill(int _count) {
    for (int i = 0; i < _count; ++i) list->AddRow(("row" + std::to_string(i)).c_str());
  }
  void Frame(float _x, float _y) {
    list->MouseMove(_x, _y, 0, 0);
    list->now = time += 0.1f;
    list->Process(time);
  }
  // The texts one Render draws.
  std::vector<std::string> Drawn() {
    const size_t from = renderer.calls.size();
    list->Render();
    return Texts(from);
  }
  menu_ret_c State() {
    menu_ret_c ret;
    list->GetState(ret);
    return ret;
  }

  std::unique_ptr<list_box_control_c> list;
  float time = 0.0f;
};

}  // namespace

TEST(ListBoxControlTest, SliderScrollsTheRows) {
  list_t l;
  ASSERT_NE(l.list->slider, nullptr);
  EXPECT_EQ(l.list->slider->name, "Slider");
  EXPECT_EQ(l.list->slider_speed, 2.0f);
  l.Fill(10);
  l.Frame(0.0f, 0.0f);
  EXPECT_EQ(l.list->visible_rows, 4);
  EXPECT_TRUE(l.list->slider->IsDisabled());
  EXPECT_EQ(l.Drawn(), (std::vector<std::string>{"80 60 row0", "80 90 row1", "80 120 row2", "80 150 row3"}));

  // One slider unit spans the six rows that scroll.
  l.Frame(0.0f, 0.0f);
  EXPECT_FLOAT_EQ(l.list->slider->speed, 2.0f / 6.0f);
  EXPECT_FLOAT_EQ(l.list->slider->right, 0.5f);
  EXPECT_FLOAT_EQ(l.list->slider->left, 0.485f);

  // Dragged to the bottom of its track.
  l.Frame(0.49f, 0.2f);
  l.list->MouseDown();
  l.Frame(0.49f, 0.2f);
  l.Frame(0.49f, 0.9f);
  l.list->MouseUp();
  EXPECT_EQ(l.Drawn(), (std::vector<std::string>{"80 60 row6", "80 90 row7", "80 120 row8", "80 150 row9"}));
  EXPECT_EQ(l.list->first_row, 6);
}

TEST(ListBoxControlTest, ClickSelectsARowOnce) {
  list_t l;
  l.Fill(3);
  // The slider is at the bottom, but with fewer rows than fit it is off and the list starts at row 0.
  menu_ret_c bottom;
  bottom.value = 1.0f;
  l.list->slider->SetState(&bottom);
  l.Frame(0.2f, 0.225f);
  EXPECT_EQ(l.list->state, 2);
  EXPECT_FALSE(l.list->slider->IsDisabled());
  EXPECT_EQ(l.Drawn(), (std::vector<std::string>{"80 60 row0", "80 90 row1", "80 120 row2"}));

  const struct {
    float x, y;
    int selected;
    bool flag;
    size_t sounds;
  } cases[] = {
      {0.2f, 0.225f, 2, true, 1},    // row 2
      {0.2f, 0.225f, 2, false, 1},   // the selected row again
      {0.2f, 0.275f, 2, false, 1},   // row 3 does not exist
      {0.46f, 0.125f, 2, false, 1},  // beside the border area
      {0.2f, 0.125f, 0, true, 2},    // row 0
  };
  for (const auto& c : cases) {
    l.Frame(c.x, c.y);
    l.list->MouseClick();
    const menu_ret_c ret = l.State();
    EXPECT_EQ(ret.index, c.selected) << c.y;
    EXPECT_EQ(ret.flag, c.flag) << c.y;
    EXPECT_FALSE(l.State().flag);
    EXPECT_EQ(l.sounds.Count("click.wav Play"), c.sounds) << c.y;
  }
  // The mark covers the selected row and two blanks more than the border area.
  l.Frame(0.2f, 0.125f);
  EXPECT_FLOAT_EQ(l.list->mark->GetViewportY(), 0.1f);
  EXPECT_FLOAT_EQ(l.list->mark->GetViewportWidth(), 0.37f);
  EXPECT_FLOAT_EQ(l.list->mark->GetViewportHeight(), 0.05f);
  // Only a hovered list takes clicks.
  l.list->Disable(false);
  l.Frame(0.2f, 0.175f);
  l.list->MouseClick();
  EXPECT_EQ(l.State().index, 0);
}

TEST(ListBoxControlTest, RemovingAndSelectingRows) {
  list_t l;
  l.Fill(4);
  menu_ret_c ret;
  ret.index = 3;
  l.list->SetState(&ret);
  l.list->RemoveRow(3);
  EXPECT_EQ(l.State().index, 2);
  l.list->RemoveRow(7);
  l.list->RemoveRow(0);
  EXPECT_EQ(l.list->rows.size(), 2u);
  EXPECT_EQ(l.State().index, 1);

  // A text selects the first row equal to it, letter case ignored; one that matches nothing changes nothing.
  l.list->AddItem(u"Ąbc");
  ret.text = "ROW1";
  l.list->SetState(&ret);
  EXPECT_EQ(l.State().index, 0);
  ret.text = "none";
  l.list->SetState(&ret);
  EXPECT_EQ(l.State().index, 0);
  l.list->RemoveItem(u"any");
  EXPECT_EQ(l.list->rows.size(), 2u);
  EXPECT_TRUE(l.list->rows[0] == u"row2");
  EXPECT_EQ(l.State().index, -1);
  l.list->RemoveItem(nullptr);
  EXPECT_TRUE(l.list->rows.empty());
  // 8-bit rows come through the ANSI code page.
  l.list->AddRow("\xe9t\xe9");
  EXPECT_TRUE(l.list->rows[0] == u"\u00e9t\u00e9");
  l.list->RemoveRow(-1);
  EXPECT_TRUE(l.list->rows.empty());
  EXPECT_EQ(l.State().index, -1);
}

TEST(ListBoxControlTest, CellsAreShortenedToTheirColumns) {
  list_t l("ColumnsNo 2\nSetColumnSpace 1 0.105\n");
  l.list->AddRow("abcdefghijkl|7");
  l.list->AddRow("one");
  l.Frame(0.0f, 0.0f);
  EXPECT_EQ(l.Drawn(), (std::vector<std::string>{"80 60 abcdefghi.", "164 60 7", "80 90 one"}));

  const struct {
    const char16_t* text;
    float width;
    const char* shown;
  } cases[] = {{u"abcdefghij", 0.065f, "abcde."}, {u"abcd", 0.045f, "abcd"}, {u"abcd", 0.005f, nullptr}};
  for (const auto& c : cases) {
    const size_t from = l.renderer.calls.size();
    l.list->DrawCell(c.text, 0.2f, 0.2f + c.width, 0.5f, false);
    const std::vector<std::string> drawn = l.Texts(from);
    if (c.shown)
      EXPECT_EQ(drawn, std::vector<std::string>{std::string("160 300 ") + c.shown});
    else
      EXPECT_TRUE(drawn.empty());
  }
}

TEST(ListBoxControlTest, WithoutFontOrRowHeightNothingShows) {
  control_fixture_t f;
  list_box_control_c list("l", f.Write("l.txt", "RowShift 0\n").c_str(), &f.renderer, nullptr);
  list.right = list.bottom = 1.0f;
  list.AddRow("a");
  list.Process(1.0f);
  const size_t from = f.renderer.calls.size();
  list.Render();
  EXPECT_EQ(list.visible_rows, 0);
  EXPECT_TRUE(f.Texts(from).empty());
}
