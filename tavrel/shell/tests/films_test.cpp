/*
 * Plays films on headless windows through PlayMovie and film_window_player_c and checks what the
 * film leaves behind. A test posts its messages before the film starts; the film's own loop then
 * dispatches them in order to TestProc, which forwards input, records the current state in g_seen
 * or completes the film. The play call blocks until the film ends, so the test reads g_seen after
 * it returns. A record has to be posted ahead of the completion, because it must be dispatched
 * while the loop still runs.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "film/filter_graph.h"
#include "shell/film_window_player.h"
#include "shell/movie.h"
#include "support.h"
#include "win32/com_api.h"
#include "win32/cursor_api.h"
#include "win32/display_api.h"

namespace {

// Messages the test posts to its own window before a film starts; the film's loop dispatches them in order.
constexpr UINT k_forward = WM_USER + 50;  // send message wParam, key lParam, to the window showing the video
constexpr UINT k_record = WM_USER + 51;   // note what the video window holds now
constexpr UINT k_complete = WM_USER + 52;

// Snapshot taken while the film is up, since PlayMovie's video window no longer exists when the
// call returns. The recorded flag tells a real count of 0 graphs from a message that was not
// dispatched.
struct seen_t {
  bool recorded = false;
  int live_graphs = 0;
  film_graph_seam::video_t video;
  std::string title;
  LRESULT answer = 0;
};
seen_t g_seen;

LRESULT TestProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  switch (_message) {
    case k_forward:
      // The owner is looked up at dispatch time because PlayMovie has not made its window yet when
      // the test posts. SendMessageA waits for the reply, so the input has taken effect before the
      // next posted message is handled.
      g_seen.answer =
          SendMessageA(film_graph_seam::Video().owner, static_cast<UINT>(_wparam), static_cast<WPARAM>(_lparam), 0);
      return 0;
    case k_record: {
      g_seen.recorded = true;
      g_seen.live_graphs = film_graph_seam::LiveGraphs();
      g_seen.video = film_graph_seam::Video();
      char title[128] = {};
      // The title is copied here because the handle is dead once the film is over.
      GetWindowTextA(g_seen.video.owner, title, sizeof title);
      g_seen.title = title;
      return 0;
    }
    case k_complete:
      film_graph_seam::CompleteTestFilms();
      return 0;
    default:
      return DefWindowProcA(_window, _message, _wparam, _lparam);
  }
}

class Films : public ::testing::Test {
 protected:
  void SetUp() override {
    win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
    win32_window_seam::Reset();
    win32_display_seam::SetDesktop({1024, 768, 32, 60});
    film_graph_seam::Use(film_graph_seam::graph_e::test);
    // g_seen is global and would otherwise carry the previous test's snapshot into this one.
    g_seen = seen_t{};
    WNDCLASSEXA window_class{};
    window_class.lpfnWndProc = &TestProc;
    window_class.lpszClassName = "Films test";
    ASSERT_NE(RegisterClassExA(&window_class), 0);
    window_ = CreateWindowExA(0, "Films test", "", WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    film_graph_seam::Use(film_graph_seam::graph_e::standard);
    win32_com_seam::SetInitializeFails(false);
    EXPECT_EQ(film_graph_seam::LiveGraphs(), 0);
    EXPECT_EQ(win32_com_seam::OpenInitializations(), 0);
    // A message left in the queue, such as a quit, would reach the next film's loop and could end
    // it early. PM_NOREMOVE looks without taking the message.
    MSG left;
    EXPECT_FALSE(PeekMessageA(&left, nullptr, 0, 0, PM_NOREMOVE)) << "message left: " << left.message;
    win32_display_seam::Restore();
    win32_window_seam::Reset();
  }
  void Post(UINT _message, WPARAM _wparam = 0, LPARAM _lparam = 0) {
    PostMessageA(window_, _message, _wparam, _lparam);
  }

  HWND window_ = nullptr;
};

TEST_F(Films, AFilmThatCompletesEndsItsWindow) {
  Post(k_record);
  Post(k_complete);
  EXPECT_TRUE(PlayMovie("movies\\m01_open.mpg", window_));
  ASSERT_TRUE(g_seen.recorded);
  EXPECT_EQ(g_seen.live_graphs, 1);
  EXPECT_EQ(g_seen.title, "Video Window");
  EXPECT_EQ(static_cast<uint32_t>(g_seen.video.style), 0x46000000u);
  EXPECT_EQ(g_seen.video.drain, g_seen.video.owner);
  EXPECT_EQ(g_seen.video.full_screen, OATRUE);
  EXPECT_EQ(g_seen.video.width, 1024);
  EXPECT_EQ(g_seen.video.height, 768);
  // The video had a window of its own, separate from window_, and it must be destroyed by the time
  // PlayMovie returns.
  EXPECT_FALSE(IsWindow(g_seen.video.owner));
  // The class went with the film.
  EXPECT_FALSE(UnregisterClassA("Video Window", GetModuleHandleA(nullptr)));
}

TEST_F(Films, KeysAndButtonsThatEndAFilm) {
  // One film per row. For the key A, the loop delivers k_forward with WM_KEYDOWN and 'A', TestProc
  // sends that key to the video window, and k_record then finds 1 live graph because the film goes
  // on. With VK_ESCAPE the graph is already gone and the record finds 0.
  struct case_t {
    UINT message;
    WPARAM key;
    bool ends;
  } const cases[] = {
      {WM_KEYDOWN, VK_ESCAPE, true}, {WM_KEYDOWN, VK_SPACE, true},   {WM_SYSKEYDOWN, VK_RETURN, true},
      {WM_KEYDOWN, 'A', false},      {WM_SYSKEYDOWN, VK_F1, false},  {WM_KEYUP, VK_ESCAPE, false},
      {WM_LBUTTONDOWN, 0, true},     {WM_RBUTTONDOWN, 0, true},      {WM_MBUTTONDOWN, 0, true},
      {WM_LBUTTONUP, 0, false},      {WM_SYSKEYUP, VK_SPACE, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "message " << c.message << " key " << c.key);
    g_seen = seen_t{};
    Post(k_forward, c.message, static_cast<LPARAM>(c.key));
    Post(k_record);
    // Needed for the rows whose input does not end the film; without it their loop would go on
    // waiting.
    Post(k_complete);
    EXPECT_TRUE(PlayMovie("movies\\m01_open.mpg", window_));
    ASSERT_TRUE(g_seen.recorded);
    EXPECT_EQ(g_seen.live_graphs, c.ends ? 0 : 1);
  }
}

}  // namespace

namespace {

TEST_F(Films, NoCursorOverTheFilm) {
  const std::string file = test_support::ScratchDir() + "/select.cur";
  ASSERT_EQ(test_support::RunPython(WIN32_CURSOR_WRITER, {"palette", file}), 0);
  HCURSOR cursor = LoadCursorFromFileA(file.c_str());
  ASSERT_NE(cursor, nullptr);
  // A real cursor is set first, so the null cursor after the film shows that the film removed it
  // and not that there was none.
  SetCursor(cursor);
  Post(k_forward, WM_SETCURSOR);
  Post(k_complete);
  EXPECT_TRUE(PlayMovie("movies\\m01_open.mpg", window_));
  // TRUE tells Windows that the message was handled, which stops default processing from putting a
  // cursor back.
  EXPECT_EQ(g_seen.answer, TRUE);
  EXPECT_EQ(GetCursor(), nullptr);
  DestroyCursor(cursor);
}

TEST_F(Films, FilmsThatCannotBePlayed) {
  // The result does not say whether a film was shown: a missing file or a graph that cannot be
  // made still gives true, while a failed COM start or a failed window class gives false.
  struct case_t {
    const char* name;
    film_graph_seam::graph_e graph;
    bool com_fails, class_taken, result;
  } const cases[] = {
      {"missing file", film_graph_seam::graph_e::standard, false, false, true},
      {"graph not made", film_graph_seam::graph_e::failing, false, false, true},
      {"COM fails", film_graph_seam::graph_e::test, true, false, false},
      {"class taken", film_graph_seam::graph_e::test, false, true, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    film_graph_seam::Use(c.graph);
    win32_com_seam::SetInitializeFails(c.com_fails);
    WNDCLASSEXA taken{};
    taken.lpfnWndProc = &DefWindowProcA;
    taken.lpszClassName = "Video Window";
    // Holding the class name beforehand makes the film's own registration fail. It is given up
    // again at the end of the row.
    if (c.class_taken) {
      ASSERT_NE(RegisterClassExA(&taken), 0);
    }
    EXPECT_EQ(PlayMovie("movies\\none.mpg", window_), c.result);  // returns at once: nothing completes the film
    // A failure at any of these stages must still balance the COM initializations.
    EXPECT_EQ(win32_com_seam::OpenInitializations(), 0);
    if (c.class_taken) UnregisterClassA("Video Window", nullptr);
    win32_com_seam::SetInitializeFails(false);
  }
}

TEST_F(Films, TheWindowPlayerReturnsTheWindowItsProcedure) {
  // The player replaces the window's procedure in its constructor and puts it back in its
  // destructor, so the inner scope has to close before the procedure is compared again.
  const intptr_t own = GetWindowLongPtrA(window_, GWLP_WNDPROC);
  {
    film_window_player_c player(window_);
    EXPECT_NE(GetWindowLongPtrA(window_, GWLP_WNDPROC), own);
    EXPECT_EQ(win32_com_seam::OpenInitializations(), 1);
  }
  EXPECT_EQ(GetWindowLongPtrA(window_, GWLP_WNDPROC), own);
  win32_com_seam::SetInitializeFails(true);
  try {
    // No destructor runs for an object whose constructor throws, so the constructor itself must
    // leave the window's procedure as it was.
    film_window_player_c player(window_);
    FAIL() << "no error";
  } catch (const std::runtime_error& _error) {
    EXPECT_STREQ(_error.what(), "Cannot initialize COM");
  }
  EXPECT_EQ(GetWindowLongPtrA(window_, GWLP_WNDPROC), own);
}

// A second window that drives the film while the player holds the first.
class WindowPlayer : public Films {
 protected:
  // The base goes first because it registers the class the helper uses. Record and completion
  // messages go to the helper, whose procedure is still TestProc, while the player has replaced
  // the one of window_.
  void SetUp() override {
    Films::SetUp();
    helper_ = CreateWindowExA(0, "Films test", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(helper_, nullptr);
  }
  void Help(UINT _message) { PostMessageA(helper_, _message, 0, 0); }
  HWND helper_ = nullptr;
};

TEST_F(WindowPlayer, PlaysUntilTheFilmCompletes) {
  film_window_player_c player(window_);
  // None of these three may stop the film; the graph still counted at k_record shows that.
  Post(WM_KEYDOWN, 'X');
  Post(WM_LBUTTONUP);
  Post(WM_SYSCOMMAND, SC_SCREENSAVE);
  Help(k_record);
  Help(k_complete);
  EXPECT_TRUE(player.Play("movies\\any.mpg"));
  EXPECT_EQ(g_seen.live_graphs, 1);  // nothing before the completion stopped it
  EXPECT_EQ(g_seen.video.owner, window_);
  EXPECT_EQ(g_seen.video.drain, window_);
  EXPECT_EQ(static_cast<uint32_t>(g_seen.video.style), 0x46000000u);
  EXPECT_EQ(g_seen.video.full_screen, OATRUE);
}

TEST_F(WindowPlayer, AButtonPressStopsIt) {
  film_window_player_c player(window_);
  // No completion is posted here: the press alone has to end Play, and it does so before k_record
  // counts the graphs.
  Post(WM_RBUTTONDOWN);
  Help(k_record);
  EXPECT_TRUE(player.Play("movies\\any.mpg"));
  EXPECT_EQ(g_seen.live_graphs, 0);
}

TEST_F(WindowPlayer, AFilmThatCannotBeRenderedGivesFalseAtOnce) {
  film_graph_seam::Use(film_graph_seam::graph_e::standard);  // headless, and the file is missing
  film_window_player_c player(window_);
  EXPECT_FALSE(player.Play("movies\\any.mpg"));
  EXPECT_FALSE(player.Play("movies\\any.mpg"));  // the next Play is not ended by a quit left behind
}

}  // namespace
