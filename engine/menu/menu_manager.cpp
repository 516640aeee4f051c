/*
 * Loads a set of menu pages from a script and moves between them, with one dialog on top.
 * ShowPage, SwitchPage and ShowDialog only start a transition; Process carries it on each frame
 * and settles current, next and dialog when its time is up. A page's transition value runs from 0,
 * fully shown, to 1, gone. The three pointers refer to pages owned by the pages list, so they hold
 * only until Unload. While a dialog is set, it alone gets clicks and keys.
 */
#include "menu/menu_manager.h"

#include <algorithm>

#include "core/ifs_file.h"
#include "core/script_loader.h"
#include "menu/any_menu.h"
#include "menu/list_error.h"
#include "z3k/scene.h"

namespace {

// A page change of no length of its own takes the caller's time.
float OrDefault(float _time, float _default) { return _time != 0.0f ? _time : _default; }

// How far a transition has run, from 0 on; one of no length has run its course.
float Fraction(float _time, float _start, float _length) { return _length > 0.0f ? (_time - _start) / _length : 1.0f; }

}  // namespace

menu_manager_c::menu_manager_c(renderer_c* _renderer, sound_system_c* _sound_system)
    : renderer(_renderer), sound_system(_sound_system) {}

menu_manager_c::~menu_manager_c() = default;

// Loading.

float menu_manager_c::Load(const char* _file, int _step, const local_strings_c& _texts) {
  // The first call counts the commands with a reader of its own and opens a second one for the
  // loading. Later calls carry on with that reader whatever _file they pass, until Unload drops
  // it.
  if (!set_reader) {
    int count = 0;
    {
      script_loader_c counter(_file);
      while (counter.ReadCommand()) ++count;
    }
    command_count = count;
    commands_begun = 0;
    set_reader = std::make_unique<script_loader_c>(_file);
    set_done_ = false;
    read_next = true;
  }
  // A set without commands is loaded as it is.
  if (command_count == 0) return 1.0f;
  if (_step != 0) {
    float r = LoadStep(_texts);
    // LoadStep returns 0 for a finished command, which counts as whole. With 4 commands, the
    // second one half done gives (0.5 + 2 - 1) / 4 = 0.375, and finished it gives 0.5.
    if (r == 0.0f) r = 1.0f;
    return (r + static_cast<float>(commands_begun) - 1.0f) / static_cast<float>(command_count);
  }
  // commands_begun reaches the count when the last command has only begun, so read_next is needed
  // to show that it's finished too.
  do {
    LoadStep(_texts);
  } while (!(read_next && (set_done_ || commands_begun >= command_count)));
  return 1.0f;
}

float menu_manager_c::LoadStep(const local_strings_c& _texts) {
  if (read_next) {
    // The end is tested only when a new command is due, so the last page is read to its end. The reader's own end
    // is the test: its progress counts this file only, and reaches 1 while the file included last is still read.
    if (set_done_ || !set_reader->ReadCommand()) {
      set_done_ = true;
      return 0.0f;
    }
    ++commands_begun;
    read_next = false;
  }
  script_loader_c& line = *set_reader;
  const char* command = line.GetCommand();
  if (CompareNoCase(command, "AddMenu") == 0) {
    const char* name = line.GetParameter(1u);
    const char* file = line.GetParameter(2u);
    // A page that takes several steps is found again here, as is one named by an earlier AddMenu.
    any_menu_c* page = FindMenu(name);
    if (!page) {
      pages.push_back(std::make_unique<any_menu_c>(name, renderer, sound_system));
      page = pages.back().get();
    }
    const float r = page->LoadDescription(file, 1, _texts);
    // read_next stays false, so the next step goes on with the same command.
    if (r < 1.0f) return r;
    page->Show(false);
  } else if (CompareNoCase(command, "BackgroundScene") == 0) {
    LoadBackgroundScene(line.GetParameter(1u));
  }
  // Any other command is skipped.
  read_next = true;
  return 0.0f;
}

void menu_manager_c::LoadBackgroundScene(const char* _file) {
  ifs_file_c file(_file);
  background.reset(scene_c::Load(file, renderer));
}

void menu_manager_c::Unload() {
  set_reader.reset();
  background.reset();
  pages.clear();
  current = next = dialog = nullptr;
  page_transition = dialog_transition = k_idle;
  transition_time = transition_start = dialog_start = dialog_time = 0.0f;
  read_next = true;
  set_done_ = false;
  command_count = commands_begun = 0;
}

// Pages.

any_menu_c* menu_manager_c::FindMenu(const char* _name) const {
  if (!_name) return nullptr;
  for (const std::unique_ptr<any_menu_c>& page : pages)
    if (CompareNoCase(page->name.GetData(), _name) == 0) return page.get();
  return nullptr;
}

any_menu_c* menu_manager_c::Require(const char* _name) const {
  any_menu_c* page = FindMenu(_name);
  if (!page) throw list_error_c(_name);
  return page;
}

void menu_manager_c::ShowPage(const char* _name, float _default_time) {
  // An unknown name throws here, before anything has changed.
  any_menu_c* page = _name ? Require(_name) : nullptr;
  // A change still running is cut off: every page is hidden and current becomes null, so the new
  // page comes in at once without the old one going out.
  if (page_transition != k_idle) ActivateMenu(nullptr);
  next = page;
  transition_start = now;
  if (current) {
    page_transition = next ? k_out_then_in : k_out;
    transition_time = OrDefault(current->GetGoOutTime(), _default_time);
    current->GoOut();
  } else if (next) {
    page_transition = k_in;
    next->Show(true);
    transition_time = OrDefault(next->GetGoInTime(), _default_time);
    next->GoIn();
  }
}

void menu_manager_c::SwitchPage(const char* _name, float _default_time) {
  any_menu_c* page = _name ? Require(_name) : nullptr;
  if (page_transition != k_idle) ActivateMenu(nullptr);
  transition_start = now;
  if (page) next = page;
  // A cross needs a page on each side. A null name also ends up here, since next is null while no
  // change is running.
  if (!current || !next) {
    ShowPage(_name, _default_time);
    return;
  }
  page_transition = k_cross;
  transition_time = OrDefault(std::max(current->GetGoOutTime(), next->GetGoOutTime()), _default_time);
  current->GoOut();
  next->Show(true);
  next->GoIn();
}

void menu_manager_c::ShowDialog(const char* _name, float _default_time) {
  if (_name) {
    dialog = Require(_name);
    dialog->Show(true);
    dialog_transition = k_in;
    dialog_start = now;
    dialog_time = OrDefault(dialog->GetGoInTime(), _default_time);
    dialog->GoIn();
    return;
  }
  // The dialog stays set until its go-out has run in Process, and takes the input until then.
  if (dialog) {
    dialog_transition = k_out;
    dialog_start = now;
    dialog_time = OrDefault(dialog->GetGoOutTime(), _default_time);
    dialog->GoOut();
  }
  // MouseMove gave the pages behind the dialog -1, -1, so the current page gets the real position
  // back.
  if (current) current->MouseMove(mouse_x, mouse_y, 0, 0);
}

void menu_manager_c::ActivateMenu(const char* _name) {
  // Switches without any animation. A null or unknown name hides every page.
  current = nullptr;
  for (const std::unique_ptr<any_menu_c>& page : pages) {
    if (_name && CompareNoCase(page->name.GetData(), _name) == 0) {
      page->Show(true);
      page->SetTransition(0.0f);
      page->MouseMove(mouse_x, mouse_y, 0, 0);
      current = page.get();
    } else {
      page->Show(false);
    }
  }
  next = nullptr;
  page_transition = k_idle;
}

// Frame.

bool menu_manager_c::BackgroundCovered() const {
  // current stays set after k_out has hidden its page, so visibility is tested as well. During a
  // page change next must be full screen too, because the background can show while one page gives
  // way to the other.
  if (!current || !current->IsVisible() || !current->full_screen) return false;
  return page_transition == k_idle || (next && next->full_screen);
}

void menu_manager_c::Process(float _time) {
  now = _time;
  if (background && !BackgroundCovered()) {
    background->Process(_time, true);
    background->Prepare();
  }
  // A change begun at 10 and 0.5 long has f = 0.5 at 10.25. f isn't clamped and can pass 1 on the
  // frame that ends the change, where the branches below hide the page that leaves.
  const float f = Fraction(_time, transition_start, transition_time);
  const bool done = transition_start + transition_time < _time;
  switch (page_transition) {
    case k_cross:
      current->SetTransition(f);
      next->SetTransition(1.0f - f);
      if (done) {
        current->Show(false);
        current = next;
        next = nullptr;
        current->SetTransition(0.0f);
        page_transition = k_idle;
      }
      break;
    case k_out:
      current->SetTransition(f);
      if (done) {
        current->SetTransition(0.0f);
        current->Show(false);
        page_transition = k_idle;
      }
      break;
    case k_out_then_in:
      current->SetTransition(f);
      if (!done) break;
      current->Show(false);
      current = nullptr;
      transition_start = _time;
      // If the new page has no go-in time, it takes as long to come in as the old one took to go
      // out.
      transition_time = OrDefault(next->GetGoInTime(), transition_time);
      page_transition = k_in;
      next->Show(true);
      next->GoIn();
      break;
    default:
      break;
  }
  // Entered just now from k_out_then_in too.
  if (page_transition == k_in) {
    // The fraction is worked out anew because transition_start and transition_time may have been
    // replaced above.
    next->SetTransition(1.0f - Fraction(_time, transition_start, transition_time));
    if (transition_start + transition_time < _time) {
      current = next;
      next = nullptr;
      current->SetTransition(0.0f);
      page_transition = k_idle;
    }
  }

  // The dialog has its own start and length, so it can run alongside a page change.
  const float g = Fraction(_time, dialog_start, dialog_time);
  const bool dialog_done = dialog_start + dialog_time < _time;
  if (dialog_transition == k_in) {
    dialog->SetTransition(1.0f - g);
    if (dialog_done) dialog_transition = k_idle;
  }
  if (dialog_transition == k_out) {
    dialog->SetTransition(g);
    if (dialog_done) {
      dialog_transition = k_idle;
      dialog->Show(false);
      dialog = nullptr;
    }
  }
  // Pages run after the transitions so that they see this frame's values; hidden ones are called
  // too.
  for (const std::unique_ptr<any_menu_c>& page : pages) page->Process(_time);
}

void menu_manager_c::Render(bool _with_dialog) {
  if (background && !BackgroundCovered()) background->Render();
  // The dialog is left to the end so that it's drawn over the pages; without _with_dialog it isn't
  // drawn at all.
  for (const std::unique_ptr<any_menu_c>& page : pages)
    if (page.get() != dialog) page->Render();
  if (_with_dialog && dialog) dialog->Render();
}

void menu_manager_c::SetVolume(float _decibels) {
  for (const std::unique_ptr<any_menu_c>& page : pages) page->SetVolume(_decibels);
}

// Input.

template <typename event_t>
void menu_manager_c::Forward(event_t _event) {
  // A dialog takes the event alone; otherwise each page gets it, shown or hidden.
  if (dialog) {
    _event(*dialog);
    return;
  }
  for (const std::unique_ptr<any_menu_c>& page : pages) _event(*page);
}

void menu_manager_c::MouseMove(float _x, float _y, int _a, int _b) {
  mouse_x = _x;
  mouse_y = _y;
  Forward([=](any_menu_c& _page) { _page.MouseMove(_x, _y, _a, _b); });
  if (!dialog) return;
  // Nothing behind the dialog stays highlighted.
  for (const std::unique_ptr<any_menu_c>& page : pages)
    if (page.get() != dialog) page->MouseMove(-1.0f, -1.0f, 0, 0);
}

void menu_manager_c::MouseDown() {
  Forward([](any_menu_c& _page) { _page.MouseDown(); });
}
void menu_manager_c::MouseUp() {
  Forward([](any_menu_c& _page) { _page.MouseUp(); });
}
void menu_manager_c::MouseClick() {
  Forward([](any_menu_c& _page) { _page.MouseClick(); });
}
void menu_manager_c::KeyDown(int _key) {
  Forward([_key](any_menu_c& _page) { _page.KeyDown(_key); });
}
void menu_manager_c::KeyUp(int _key) {
  Forward([_key](any_menu_c& _page) { _page.KeyUp(_key); });
}
void menu_manager_c::KeyChar(int _key) {
  Forward([_key](any_menu_c& _page) { _page.KeyChar(_key); });
}
