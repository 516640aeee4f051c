/*
 * Drives the graph as a caller would, through CoCreateInstance and the interfaces it hands out, in
 * its standard, test and failing kinds. The fixture resets the window layer to headless around
 * each test and puts the standard kind back, since both settings outlast a test. The tests must
 * release what they query: the teardown checks that no graph is left alive.
 */
#include "film/filter_graph.h"

#include <gtest/gtest.h>

#include "film/outside_player.h"
#include "support.h"

namespace {

class FilterGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
    win32_window_seam::Reset();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    RegisterFilterGraphClass();
  }
  void TearDown() override {
    film_graph_seam::Use(film_graph_seam::graph_e::standard);
    win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
    win32_window_seam::Reset();
    CoUninitialize();
    EXPECT_EQ(film_graph_seam::LiveGraphs(), 0);
  }
  static IGraphBuilder* Graph() {
    void* graph = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph), S_OK);
    return static_cast<IGraphBuilder*>(graph);
  }
  // Widens each char by itself, so the path must be ASCII.
  static std::u16string Wide(const std::string& _path) { return std::u16string(_path.begin(), _path.end()); }
  // The events waiting in the graph.
  static std::vector<LONG> Events(IMediaEventEx* _events) {
    // Stops at the first call that yields no event and removes what it reads, so a second call
    // shows just the newer events.
    std::vector<LONG> codes;
    LONG code;
    LONG_PTR p1, p2;
    while (_events->GetEvent(&code, &p1, &p2, 0) == S_OK) codes.push_back(code);
    return codes;
  }
  // Empties the thread's message queue, for any window, so an exact comparison also catches
  // unwanted messages.
  static std::vector<UINT> Posted() {
    std::vector<UINT> messages;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) messages.push_back(message.message);
    return messages;
  }
};

TEST_F(FilterGraph, RendersOnlyAnExistingFileOnADisplay) {
  const std::string film = test_support::ScratchDir() + "/intro.mpg";
  test_support::WriteText(film, "not decoded");
  IGraphBuilder* graph = Graph();
  ASSERT_NE(graph, nullptr);
  // The missing file is reported before the missing display, so these two errors also pin the
  // order of the checks.
  EXPECT_EQ(graph->RenderFile(Wide(film + ".missing").c_str(), nullptr), VFW_E_NOT_FOUND);
  EXPECT_EQ(graph->RenderFile(Wide(film).c_str(), nullptr), VFW_E_CANNOT_RENDER);  // headless
  void* control = nullptr;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, &control), S_OK);
  // Both renders failed, so there is nothing to run.
  EXPECT_EQ(static_cast<IMediaControl*>(control)->Run(), VFW_E_WRONG_STATE);

  WNDCLASSEXA window_class{};
  window_class.lpfnWndProc = &DefWindowProcA;
  window_class.lpszClassName = "film test";
  ASSERT_NE(RegisterClassExA(&window_class), 0);
  // The window is made while the mode is still headless; it is there to receive the graph's
  // message.
  HWND window = CreateWindowExA(0, "film test", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  win32_window_seam::SetMode(win32_window_seam::mode_e::sdl);  // a display, as far as the graph asks
  EXPECT_EQ(graph->RenderFile(Wide(film).c_str(), nullptr), S_OK);
  void* events = nullptr;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, &events), S_OK);
  static_cast<IMediaEventEx*>(events)->SetNotifyWindow(reinterpret_cast<OAHWND>(window), WM_USER + 3, 7);
  EXPECT_EQ(static_cast<IMediaControl*>(control)->Run(), S_OK);
  EXPECT_EQ(Events(static_cast<IMediaEventEx*>(events)), std::vector<LONG>{EC_COMPLETE});  // not decoded
  EXPECT_EQ(Posted(), std::vector<UINT>{WM_USER + 3});
  static_cast<IMediaEventEx*>(events)->Release();
  static_cast<IMediaControl*>(control)->Release();
  // Three references were held, from creation and two queries; the last one keeps the graph alive.
  EXPECT_EQ(film_graph_seam::LiveGraphs(), 1);
  graph->Release();
}

TEST_F(FilterGraph, TheTestGraphRendersAnyPathAndCompletesWhenTold) {
  film_graph_seam::Use(film_graph_seam::graph_e::test);
  IGraphBuilder* graph = Graph();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->RenderFile(u"movies\\nowhere.mpg", nullptr), S_OK);
  void* control = nullptr;
  void* events = nullptr;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, &control), S_OK);
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, &events), S_OK);
  auto* e = static_cast<IMediaEventEx*>(events);
  film_graph_seam::CompleteTestFilms();  // not running yet
  EXPECT_TRUE(Events(e).empty());
  // The earlier CompleteTestFilms left nothing behind, and running a test film queues nothing by
  // itself.
  ASSERT_EQ(static_cast<IMediaControl*>(control)->Run(), S_OK);
  EXPECT_TRUE(Events(e).empty());
  film_graph_seam::CompleteTestFilms();
  EXPECT_EQ(Events(e), std::vector<LONG>{EC_COMPLETE});
  e->Release();
  static_cast<IMediaControl*>(control)->Release();
  graph->Release();
}

TEST_F(FilterGraph, CreationFailures) {
  void* object = nullptr;
  film_graph_seam::Use(film_graph_seam::graph_e::failing);
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  film_graph_seam::Use(film_graph_seam::graph_e::standard);
  const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // The class is found and a graph made, but it lacks this interface, so it is destroyed again
  // before the call returns.
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, other, &object), E_NOINTERFACE);
  EXPECT_EQ(film_graph_seam::LiveGraphs(), 0);
}

TEST(OutsidePlayer, ReturnsAtOnce) { EXPECT_FALSE(play("movies\\cs000.mpg", nullptr)); }

}  // namespace
