/*
 * Implements the filter graph as one object behind four COM interfaces, plus a process-wide
 * registry of live graphs that the test seam uses. A caller renders a file, runs the graph, and
 * learns of the end through an event queue and an optional posted message. A standard graph queues
 * EC_COMPLETE as soon as it runs; a test graph waits for CompleteTestFilms. The registry and each
 * graph have their own mutex; where both are held the registry's is taken first, and that order
 * must stay or the two can deadlock.
 */
#include "film/filter_graph.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "crt/codepage.h"
#include "crt/file_io.h"

namespace {

class filter_graph_c;

// live holds plain pointers in creation order and owns nothing: the constructor adds a graph and
// the destructor removes it. kind applies to graphs made later, not to those already alive.
struct graphs_t {
  std::mutex mutex;
  std::vector<filter_graph_c*> live;
  film_graph_seam::graph_e kind = film_graph_seam::graph_e::standard;
};

graphs_t& Graphs() {
  static graphs_t graphs;
  return graphs;
}

bool HasDisplay() { return win32_window_seam::CurrentMode() == win32_window_seam::mode_e::sdl; }

class filter_graph_c final : public IGraphBuilder,
                             public IMediaControl,
                             public IMediaEventEx,
                             public IVideoWindow,
                             ref_counted_c {
 public:
  explicit filter_graph_c(bool _test) : test_(_test) {
    graphs_t& g = Graphs();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.live.push_back(this);
  }

  HRESULT QueryInterface(const GUID& _iid, void** _object) override {
    if (!_object) return E_POINTER;
    // IUnknown is answered with the IGraphBuilder base, so the object has one identity whichever
    // interface is asked. The casts matter, because each base sits at its own address inside the
    // object.
    if (_iid == IID_IUnknown || _iid == IID_IGraphBuilder) {
      *_object = static_cast<IGraphBuilder*>(this);
    } else if (_iid == IID_IMediaControl) {
      *_object = static_cast<IMediaControl*>(this);
    } else if (_iid == IID_IMediaEventEx) {
      *_object = static_cast<IMediaEventEx*>(this);
    } else if (_iid == IID_IVideoWindow) {
      *_object = static_cast<IVideoWindow*>(this);
    } else {
      *_object = nullptr;
      return E_NOINTERFACE;
    }
    AddReference();
    return S_OK;
  }
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override {
    const ULONG left = DropReference();
    if (left == 0) delete this;
    return left;
  }

  HRESULT RenderFile(const char16_t* _file, const char16_t*) override {
    if (!_file) return E_POINTER;
    // A test graph accepts the path unseen, so neither a file nor a display is needed.
    if (test_) return Rendered();
    char path[1024];
    // The conversion fails when the name and its terminator need more than 1024 bytes.
    if (!WideCharToMultiByte(CP_ACP, 0, _file, -1, path, sizeof path, nullptr, nullptr)) return E_INVALIDARG;
    std::error_code error;
    // The overload with an error code answers false for an unreadable path instead of throwing.
    if (!std::filesystem::is_regular_file(crt_host_path(path), error)) {
      std::fprintf(stderr, "film: \"%s\" cannot be rendered: the file is missing\n", path);
      return VFW_E_NOT_FOUND;
    }
    if (!HasDisplay()) {
      std::fprintf(stderr, "film: \"%s\" cannot be rendered: there is no display\n", path);
      return VFW_E_CANNOT_RENDER;
    }
    std::fprintf(stderr, "film: \"%s\" is not decoded; it completes at once\n", path);
    return Rendered();
  }

  HRESULT Run() override {
    {
      // The inner block releases mutex_ before Queue locks it again; the mutex is not recursive.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!rendered_) return VFW_E_WRONG_STATE;
      running_ = true;
    }
    if (!test_) Queue(EC_COMPLETE);
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    return S_OK;
  }

  // Does not wait, whatever the timeout: an empty queue gives E_ABORT at once and leaves the
  // outputs alone. The parameters are 0, so FreeEventParams has nothing to free.
  HRESULT GetEvent(LONG* _code, LONG_PTR* _param1, LONG_PTR* _param2, LONG) override {
    if (!_code || !_param1 || !_param2) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.empty()) return E_ABORT;
    *_code = events_.front();
    *_param1 = *_param2 = 0;
    events_.pop_front();
    return S_OK;
  }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetNotifyWindow(OAHWND _window, LONG _message, LONG_PTR _instance) override {
    std::lock_guard<std::mutex> lock(mutex_);
    notify_window_ = reinterpret_cast<HWND>(_window);
    notify_message_ = static_cast<UINT>(_message);
    notify_instance_ = _instance;
    return S_OK;
  }

  HRESULT put_Owner(OAHWND _owner) override { return Set(&video_.owner, reinterpret_cast<HWND>(_owner)); }
  HRESULT put_WindowStyle(LONG _style) override { return Set(&video_.style, _style); }
  HRESULT SetWindowPosition(LONG _left, LONG _top, LONG _width, LONG _height) override {
    std::lock_guard<std::mutex> lock(mutex_);
    video_.left = _left;
    video_.top = _top;
    video_.width = _width;
    video_.height = _height;
    return S_OK;
  }
  HRESULT put_MessageDrain(OAHWND _drain) override { return Set(&video_.drain, reinterpret_cast<HWND>(_drain)); }
  HRESULT put_FullScreenMode(LONG _mode) override { return Set(&video_.full_screen, _mode); }
  HRESULT get_FullScreenMode(LONG* _mode) override {
    if (!_mode) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *_mode = video_.full_screen;
    return S_OK;
  }
  HRESULT put_Visible(LONG _visible) override { return Set(&visible_, _visible); }
  HRESULT NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // Queues an event and tells the notify window, as the graph's own threads would.
  void Queue(LONG _code) {
    // The lock keeps window, message and lParam together while posting. PostMessageA returns
    // without waiting for the window procedure, so the lock is not held through a handler.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(_code);
    if (notify_window_) PostMessageA(notify_window_, notify_message_, 0, notify_instance_);
  }
  bool TestRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    return test_ && running_;
  }
  film_graph_seam::video_t Video() {
    std::lock_guard<std::mutex> lock(mutex_);
    return video_;
  }

 private:
  // Private, so that Release is what destroys a graph. Taking the registry lock here also means a
  // graph cannot vanish while CompleteTestFilms or Video uses the list.
  ~filter_graph_c() {
    graphs_t& g = Graphs();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.live.erase(std::find(g.live.begin(), g.live.end(), this));
  }

  HRESULT Rendered() {
    std::lock_guard<std::mutex> lock(mutex_);
    rendered_ = true;
    return S_OK;
  }
  template <typename value_t>
  HRESULT Set(value_t* _field, value_t _value) {
    std::lock_guard<std::mutex> lock(mutex_);
    *_field = _value;
    return S_OK;
  }

  const bool test_;
  std::mutex mutex_;
  bool rendered_ = false;
  bool running_ = false;
  std::deque<LONG> events_;
  HWND notify_window_ = nullptr;
  UINT notify_message_ = 0;
  LONG_PTR notify_instance_ = 0;
  film_graph_seam::video_t video_;
  LONG visible_ = OATRUE;
};

HRESULT MakeFilterGraph(const GUID& _iid, void** _object) {
  film_graph_seam::graph_e kind;
  {
    // The kind is copied and the lock dropped first, because the constructor locks the same mutex.
    graphs_t& g = Graphs();
    std::lock_guard<std::mutex> lock(g.mutex);
    kind = g.kind;
  }
  if (kind == film_graph_seam::graph_e::failing) return REGDB_E_CLASSNOTREG;
  auto* graph = new filter_graph_c(kind == film_graph_seam::graph_e::test);
  const HRESULT result = graph->QueryInterface(_iid, _object);
  // Drops the creating reference: after a successful query the caller's remains, after an unknown
  // interface the graph is deleted here.
  graph->Release();
  return result;
}

}  // namespace

void RegisterFilterGraphClass() { RegisterComClass(CLSID_FilterGraph, &MakeFilterGraph); }

namespace film_graph_seam {

void Use(graph_e _graph) {
  std::lock_guard<std::mutex> lock(Graphs().mutex);
  Graphs().kind = _graph;
}

void CompleteTestFilms() {
  std::lock_guard<std::mutex> lock(Graphs().mutex);
  // A film that is not running gets no event, and the call is not remembered for a later Run.
  for (filter_graph_c* graph : Graphs().live)
    if (graph->TestRunning()) graph->Queue(EC_COMPLETE);
}

int LiveGraphs() {
  std::lock_guard<std::mutex> lock(Graphs().mutex);
  return static_cast<int>(Graphs().live.size());
}

video_t Video() {
  std::lock_guard<std::mutex> lock(Graphs().mutex);
  return Graphs().live.empty() ? video_t{} : Graphs().live.back()->Video();
}

}  // namespace film_graph_seam
