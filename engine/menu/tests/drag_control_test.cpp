// Drag items and the squares that own them.
#include <gtest/gtest.h>

#include <string>

#include "core/ofs_file.h"
#include "menu/drag_item_control.h"
#include "menu/drag_square_control.h"
#include "support.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"

namespace {

struct drag_fixture_t {
  // The scene is saved and closed before any item is made, because every item's description names
  // it as its body. Each range lasts one unit and starts where the one before ends.
  drag_fixture_t() : dir(test_support::ScratchDir()) {
    scene_c scene("body", nullptr);
    ofs_file_c file((dir + "/body.scn").c_str());
    scene.Save(file);
    file.Close();
    test_support::WriteText(dir + "/item.txt", "BodyFile " + dir +
                                                   "/body.scn\n"
                                                   "Disabled start=0 end=1 loop=0\n"
                                                   "Enabled start=1 end=2 loop=1\n"
                                                   "MouseOver start=2 end=3 loop=0\n"
                                                   "Action start=3 end=4 loop=0\n"
                                                   "FadeSize\n");
  }
  // The item is returned as a raw pointer: the caller deletes it, unless a square has taken it
  // over.
  drag_item_control_c* Item(const char* _name) {
    drag_item_control_c* item = new drag_item_control_c(_name, (dir + "/item.txt").c_str(), &renderer, nullptr);
    item->left = item->top = 0.1f;
    item->right = item->bottom = 0.3f;
    return item;
  }
  std::string dir;
  recording_renderer_c renderer;
};

// The difference of two counts leaves out scenes drawn earlier with the same renderer.
size_t RenderCount(drag_fixture_t& _f, any_menu_control_c& _control) {
  const size_t before = _f.renderer.Count("RenderScene");
  _control.Render();
  return _f.renderer.Count("RenderScene") - before;
}

}  // namespace

TEST(DragControlTest, ItemReadsItsRangesAndIsNeverHovered) {
  drag_fixture_t f;
  std::unique_ptr<drag_item_control_c> item(f.Item("item"));
  ASSERT_NE(item->body, nullptr);
  EXPECT_TRUE(item->fade_size);
  EXPECT_EQ(item->state, 1);
  EXPECT_EQ(item->clips[3].end, 4.0f);
  EXPECT_FALSE(item->IsDisabled());
  // Disable stamps the new clip with the control's own now, so the test sets it by hand to get a
  // known start.
  item->now = 5.0f;
  // The argument works as "enabled": false leads to state 0 and true back to state 1. IsDisabled
  // answers false in both states, so it does not tell them apart.
  item->Disable(false);
  EXPECT_EQ(item->state, 0);
  EXPECT_EQ(item->clips[0].started, 5.0f);
  EXPECT_FALSE(item->IsDisabled());
  item->Disable(true);
  EXPECT_EQ(item->state, 1);
  // The point is inside the item's rectangle, yet the state stays 1: MouseMove does not hover a
  // drag item.
  item->MouseMove(0.2f, 0.2f, 0, 0);
  item->Process(6.0f);
  EXPECT_EQ(item->state, 1);
  EXPECT_FALSE(item->IsInside(0.2f, 0.2f));
  // Placed at the stored mouse position it is hovered like a button.
  item->mouse = vector2_c(0.3f, 0.1f);
  item->Process(7.0f);
  // The point (0.3, 0.1) is the rectangle's top right corner, so the edges count as inside.
  EXPECT_EQ(item->state, 2);
  EXPECT_EQ(item->hover_start, 7.0f);
  EXPECT_EQ(RenderCount(f, *item), 1u);
}

TEST(DragControlTest, SquareOwnsItsItemsAndDrawsNothing) {
  drag_fixture_t f;
  // A page's list: a sentinel with the square and its items linked after it.
  any_menu_control_c head("", nullptr, nullptr, nullptr);
  // An empty ring is a sentinel that points to itself, which is also what the clearing loop at the
  // end tests for.
  head.previous = head.next = &head;
  // Appends before the sentinel. The old tail is read from head.previous, so that field must be
  // overwritten last.
  auto link = [&head](any_menu_control_c* _control) {
    _control->previous = head.previous;
    _control->next = &head;
    head.previous->next = _control;
    head.previous = _control;
  };
  drag_square_control_c* square = new drag_square_control_c("square", &f.renderer, nullptr);
  square->right = square->bottom = 0.5f;
  drag_item_control_c* a = f.Item("a");
  drag_item_control_c* b = f.Item("b");
  drag_item_control_c* loose = f.Item("loose");
  for (any_menu_control_c* control : {static_cast<any_menu_control_c*>(square), static_cast<any_menu_control_c*>(a),
                                      static_cast<any_menu_control_c*>(b), static_cast<any_menu_control_c*>(loose)})
    link(control);
  a->SetSquare(square);
  b->SetSquare(square);
  ASSERT_EQ(square->items.size(), 2u);
  // An item that belongs to a square no longer draws itself, while the loose one below does again
  // once its square is reset.
  EXPECT_EQ(RenderCount(f, *a), 0u);
  EXPECT_EQ(RenderCount(f, *square), 0u);

  square->MouseMove(0.5f, 0.0f, 0, 0);
  // The arguments are ignored in favour of the last MouseMove: (-1, -1) passes while the mouse is
  // on the edge at 0.5, and (0.1, 0.1) fails once it is at 0.51.
  EXPECT_TRUE(square->IsInside(-1.0f, -1.0f));
  square->MouseMove(0.51f, 0.0f, 0, 0);
  EXPECT_FALSE(square->IsInside(0.1f, 0.1f));

  // An item deleted on its own leaves the square; one moved out of it is no longer the square's to delete.
  delete b;
  EXPECT_EQ(square->items.size(), 1u);
  loose->SetSquare(square);
  loose->SetSquare(nullptr);
  EXPECT_EQ(square->items.size(), 1u);
  EXPECT_EQ(RenderCount(f, *loose), 1u);

  // This also deletes a, the one item still in the square, and both leave the ring. The pointer a
  // must not be used from here on.
  delete square;
  ASSERT_EQ(head.next, loose);
  EXPECT_EQ(loose->next, &head);
  // Clearing the page deletes what is left, each control once.
  while (head.next != &head) delete head.next;
  head.Unlink();
}
