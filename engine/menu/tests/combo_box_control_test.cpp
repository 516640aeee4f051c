// The combo box: opening, choosing, where the list opens and how wide it is.
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "menu/combo_box_control.h"
#include "menu/slider_control.h"

namespace {

// A box (0.1, 0.1)-(0.3, 0.15) with lines 16/600 high, at most three of them.
struct combo_t : control_fixture_t {
  // _extra comes last in the description, so a test can append margins or ForceUp to the shared
  // settings.
  explicit combo_t(const std::string& _extra = "") {
    const std::string text = std::string(k_font_line) + "MainBorderFile " + Scene() + "\nSelectBorderFile " + Scene() +
                             "\nMarkFile " + Scene() + "\nButtonDownFile " + Scene() + "\nSliderFile " +
                             Write("slider.txt", "Speed 1\n") +
                             "\nMaxItems 3\n"
                             "MainBorder_Enabled start=0 end=1 loop=0\n"
                             "MainBorder_MouseOver start=1 end=2 loop=0 sound=over.wav\n"
                             "MainBorder_Action start=2 end=3 loop=0 sound=act.wav\n" +
                             _extra;
    // The combo box gets pointers to the base fixture's renderer and sounds. Bases are destroyed
    // after members, so both outlive it.
    combo = std::make_unique<combo_box_control_c>("c", Write("c.txt", text).c_str(), &renderer, &sounds);
    Place(0.1f, 0.1f, 0.3f, 0.15f);
  }
  void Place(float _left, float _top, float _right, float _bottom) {
    combo->left = _left, combo->top = _top, combo->right = _right, combo->bottom = _bottom;
  }
  // The name gets a single UTF-16 digit, '0' + i, so _count has to stay at 10 or below.
  void Fill(int _count) {
    for (int i = 0; i < _count; ++i) combo->AddItem((u"item" + std::u16string(1, u'0' + i)).c_str());
  }
  // The position goes in before Process, and time grows by 0.1 on each call, so no two frames
  // share a moment.
  void Frame(float _x, float _y) {
    combo->MouseMove(_x, _y, 0, 0);
    combo->Process(time += 0.1f);
  }
  // Hovers the box and clicks it open.
  void Open() {
    // The hover has to be processed before the click. The second frame then runs Process once on
    // the clicked box, before a test reads its state or list_area.
    Frame((combo->left + combo->right) * 0.5f, (combo->top + combo->bottom) * 0.5f);
    combo->MouseClick();
    Frame(combo->mouse.x, combo->mouse.y);
  }
  // Reading the state also clears its flag, so a test that needs both index and flag must keep one
  // returned value.
  menu_ret_c State() {
    menu_ret_c ret;
    combo->GetState(ret);
    return ret;
  }
  std::unique_ptr<combo_box_control_c> combo;
  float time = 0.0f;
};

const float k_line = 16.0f / 600.0f;

}  // namespace

TEST(ComboBoxControlTest, OpenChooseAndClose) {
  combo_t c;
  c.Fill(3);
  EXPECT_EQ(c.State().index, 0);
  c.Open();
  EXPECT_EQ(c.combo->state, 3);
  EXPECT_EQ(c.sounds.Count("act.wav Play"), 1u);
  // list_area[1] is the list's top, here the box's bottom edge, and list_area[3] is its height
  // rather than its lower edge.
  EXPECT_FLOAT_EQ(c.combo->list_area[1], 0.15f);
  EXPECT_FLOAT_EQ(c.combo->list_area[3], 3 * k_line);
  size_t from = c.renderer.calls.size();
  c.combo->Render();
  // The first text is the closed box's own: the box spans y 60 to 90, and a 16 pixel line centred
  // in it starts at 67. The rows follow from 0.15 * 600 = 90 in steps of 16.
  EXPECT_EQ(c.Texts(from), (std::vector<std::string>{"80 67 item0", "80 90 item0", "80 106 item1", "80 122 item2"}));

  // Two and a half lines below the list's top is the middle of the third row, hence index 2.
  c.Frame(0.2f, 0.15f + 2.5f * k_line);
  c.combo->MouseClick();
  EXPECT_EQ(c.combo->state, 1);
  menu_ret_c ret = c.State();
  EXPECT_EQ(ret.index, 2);
  EXPECT_TRUE(ret.flag);
  EXPECT_FALSE(c.State().flag);
  from = c.renderer.calls.size();
  c.combo->Render();
  EXPECT_EQ(c.Texts(from), std::vector<std::string>{"80 67 item2"});

  // A second click on the box closes it; a press elsewhere too.
  c.Open();
  // Open() leaves the mouse at the box's centre, so this release falls on the box and not on a
  // row.
  c.combo->MouseUp();
  EXPECT_EQ(c.combo->state, 1);
  c.Open();
  c.Frame(0.9f, 0.9f);
  c.combo->MouseDown();
  EXPECT_EQ(c.combo->state, 1);
  EXPECT_EQ(c.State().index, 2);

  // A text leaves all three items in place here, while nullptr empties the list and turns the
  // index to -1.
  c.combo->RemoveItem(u"item1");
  EXPECT_EQ(c.combo->items.size(), 3u);
  c.combo->RemoveItem(nullptr);
  EXPECT_TRUE(c.combo->items.empty());
  EXPECT_EQ(c.State().index, -1);
}

TEST(ComboBoxControlTest, WhereTheListOpens) {
  const struct {
    const char* extra;
    float top, bottom;
    int items;
    float list_y;
    bool strip_inside;
  } cases[] = {
      {"", 0.1f, 0.15f, 3, 0.15f, true},              // exactly full: the slider's strip counts
      {"", 0.1f, 0.15f, 2, 0.15f, false},             // not full: no strip
      {"", 0.9f, 0.95f, 3, 0.9f - 3 * k_line, true},  // would reach below the screen
      {"ForceUp\n", 0.1f, 0.15f, 2, 0.1f - 2 * k_line, false},
  };
  for (const auto& t : cases) {
    combo_t c(t.extra);
    c.Fill(t.items);
    // The box must be placed before Open(), which aims at its centre and fixes where the list
    // goes. For the third case three lines are 0.08, and 0.95 + 0.08 passes 1, so the list starts
    // at 0.9 - 0.08 = 0.82.
    c.Place(0.1f, t.top, 0.3f, t.bottom);
    c.Open();
    EXPECT_FLOAT_EQ(c.combo->list_area[1], t.list_y) << t.top;
    // x = 0.31 lies just right of the box, where only the slider's strip can be hit. IsInside
    // answers for this stored position, not for its arguments, and a press on the strip keeps the
    // list open.
    c.Frame(0.31f, t.list_y + 0.5f * k_line);
    EXPECT_EQ(c.combo->IsInside(0.0f, 0.0f), t.strip_inside) << t.top;
    c.combo->MouseDown();
    EXPECT_EQ(c.combo->state, t.strip_inside ? 3 : 1) << t.top;
  }
}

TEST(ComboBoxControlTest, WideItemsAndScrolling) {
  combo_t c("LeftMargin 0.01\nRightMargin 0.025\n");
  // The 25 letters take 0.25, which with margins of 0.01 and 0.025 makes the list 0.285 wide. The
  // slider begins there, at 0.1 + 0.285.
  c.combo->AddItem(u"abcdefghijklmnopqrstuvwxy");
  c.Fill(4);
  c.Open();
  // The list widens to the item; the closed box shortens it to a prefix and ".".
  EXPECT_FLOAT_EQ(c.combo->list_area[2], 0.285f);
  EXPECT_FLOAT_EQ(c.combo->slider->left, 0.385f);
  c.Frame(0.9f, 0.9f);
  c.combo->MouseDown();
  size_t from = c.renderer.calls.size();
  c.combo->Render();
  // The box leaves 0.2 - 0.035 = 0.165 for text, so 16 characters fit: 15 letters and the dot. The
  // left margin moves x to 0.11 * 800 = 88.
  EXPECT_EQ(c.Texts(from), std::vector<std::string>{"88 67 abcdefghijklmno."});

  // Five items in three lines: the slider at the bottom shows the last three.
  EXPECT_FLOAT_EQ(c.combo->slider->speed, 0.5f);
  menu_ret_c bottom;
  bottom.value = 1.0f;
  c.combo->slider->SetState(&bottom);
  c.Open();
  from = c.renderer.calls.size();
  c.combo->Render();
  const std::vector<std::string> drawn = c.Texts(from);
  ASSERT_EQ(drawn.size(), 4u);
  // The long item holds index 0, so item1 is at index 2, the first row shown when two of five are
  // scrolled away. drawn[0] is the closed box's text.
  EXPECT_EQ(drawn[1], "88 90 item1");
  EXPECT_EQ(drawn[3], "88 122 item3");
}
