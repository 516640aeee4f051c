/*
 * Builds a menu from a text description and then runs it. The controls sit in a ring-shaped list
 * that the menu owns, and dialog chains hold further menus as pages. LoadDescription reads
 * commands, in portions if asked, and ReadLine turns them into controls, items or pages. After
 * that Process advances pages and controls and copies the controls' states into snapshots, Render
 * draws them, and the input methods pass events on. Reading a state by name uses the snapshots
 * while setting one goes straight to the control, so a change reaches the getters with the next
 * Process.
 */
#include "menu/any_menu.h"

#include <algorithm>

#include "core/file_path.h"
#include "core/script_loader.h"
#include "menu/board_control.h"
#include "menu/button_control.h"
#include "menu/check_box_control.h"
#include "menu/combo_box_control.h"
#include "menu/dialog_chain.h"
#include "menu/drag_item_control.h"
#include "menu/drag_square_control.h"
#include "menu/gfx_button_control.h"
#include "menu/list_box_control.h"
#include "menu/local_strings.h"
#include "menu/menu_rect.h"
#include "menu/progress_bar_control.h"
#include "menu/slider_control.h"
#include "menu/slider_horizontal_control.h"
#include "menu/tab_control.h"
#include "menu/text_box_control.h"
#include "menu/text_window_control.h"
#include "menu/tool_tip.h"
#include "win32/window_api.h"
#include "z3k/renderer.h"

namespace {

// MessageBoxA returns only when the user closes the box, so a complaint holds up the load or frame
// that raised it.
void Complain(const char* _text) { MessageBoxA(nullptr, _text, nullptr, MB_OK); }

void Complain(const char* _name, const char* _text) {
  string_c message(_name);
  message += _text;
  Complain(message.GetData());
}

// These texts start with a space because Complain joins them directly to the control's name.
const char* const k_not_found_disable = " Not found! - void any_menu_c::ControlDisable(char *ControlName, bool dis)";
const char* const k_not_found_is_disabled = " Not found! - bool any_menu_c::ControlIsDisabled(char *ControlName)";
const char* const k_not_found_set_state =
    " Not found! - void any_menu_c::ControlSetState(char *ControlName, menu_ret_c *Ret)";

// The rectangle of a control line: the place-and-size form, then the corner form over it; without either the
// control keeps its own.
template <typename control_t>
void PlaceFromLine(const script_command_c& _line, control_t& _control) {
  menu_rect_t rect;
  vector2_c size;
  bool placed = ReadPlaceAndSize(_line, rect, size);
  // ReadCorners stands to the left of the || so that it runs even when the first form was found;
  // swapped, the corner form could no longer override it.
  placed = ReadCorners(_line, rect) || placed;
  if (placed) SetRect(_control, rect);
}

// Makers of the control kinds, from a line whose parameters 1 and 2 are the name and the description file; the
// localized texts are for kinds whose line names a text.
struct control_maker_t {
  const char* keyword;
  std::unique_ptr<any_menu_control_c> (*make)(const script_command_c& _line, renderer_c* _renderer,
                                              sound_system_c* _sound_system, const local_strings_c& _texts);
};

template <typename control_t>
std::unique_ptr<any_menu_control_c> MakePlaced(const script_command_c& _line, renderer_c* _renderer,
                                               sound_system_c* _sound_system, const local_strings_c&) {
  auto control = std::make_unique<control_t>(_line.GetParameter(1u), _line.GetParameter(2u), _renderer, _sound_system);
  PlaceFromLine(_line, *control);
  return control;
}

// For kinds that take nothing from the line beyond the two parameters; a rectangle written there
// is not read.
template <typename control_t>
std::unique_ptr<any_menu_control_c> MakeUnplaced(const script_command_c& _line, renderer_c* _renderer,
                                                 sound_system_c* _sound_system, const local_strings_c&) {
  return std::make_unique<control_t>(_line.GetParameter(1u), _line.GetParameter(2u), _renderer, _sound_system);
}

std::unique_ptr<any_menu_control_c> MakeCheckBox(const script_command_c& _line, renderer_c* _renderer,
                                                 sound_system_c* _sound_system, const local_strings_c&) {
  auto box =
      std::make_unique<check_box_control_c>(_line.GetParameter(1u), _line.GetParameter(2u), _renderer, _sound_system);
  // Only a place is taken from the line, no size.
  box->position = vector2_c(_line.GetFloat("x"), _line.GetFloat("y"));
  return box;
}

// With "text", the box starts with the localized text of that key.
std::unique_ptr<any_menu_control_c> MakeTextBox(const script_command_c& _line, renderer_c* _renderer,
                                                sound_system_c* _sound_system, const local_strings_c& _texts) {
  auto box =
      std::make_unique<text_box_control_c>(_line.GetParameter(1u), _line.GetParameter(2u), _renderer, _sound_system);
  PlaceFromLine(_line, *box);
  const char* key = _line.FindValue("text");
  // Without the key the text is set to empty, replacing anything the constructor left there.
  box->text = key ? _texts.Get(key) : u"";
  return box;
}

std::unique_ptr<any_menu_control_c> MakeDragSquare(const script_command_c& _line, renderer_c* _renderer,
                                                   sound_system_c* _sound_system, const local_strings_c&) {
  // This kind has no description file: the name is the only parameter it reads.
  auto square = std::make_unique<drag_square_control_c>(_line.GetParameter(1u), _renderer, _sound_system);
  PlaceFromLine(_line, *square);
  return square;
}

std::unique_ptr<any_menu_control_c> MakeTab(const script_command_c& _line, renderer_c* _renderer,
                                            sound_system_c* _sound_system, const local_strings_c&) {
  auto tab = std::make_unique<tab_control_c>(_line.GetParameter(1u), _line.GetParameter(2u), _renderer, _sound_system);
  tab->base = {_line.GetFloat("x"), _line.GetFloat("y"), _line.GetFloat("w"), _line.GetFloat("h")};
  return tab;
}

// In the order the reader tests the keywords.
const control_maker_t k_control_makers[] = {
    {"TextWindowControl", MakePlaced<text_window_control_c>},
    {"GfxButtonControl", MakeUnplaced<gfx_button_control_c>},
    {"CheckBoxControl", MakeCheckBox},
    {"SliderControl", MakePlaced<slider_control_c>},
    {"SliderHorizontalControl", MakePlaced<slider_horizontal_control_c>},
    {"TextBoxControl", MakeTextBox},
    {"ComboBoxControl", MakePlaced<combo_box_control_c>},
    {"ListBoxControl", MakePlaced<list_box_control_c>},
    {"BoardControl", MakeUnplaced<board_control_c>},
    {"ProgressBarControl", MakePlaced<progress_bar_control_c>},
    {"ButtonControl", MakePlaced<button_control_c>},
    {"DragSquareControl", MakeDragSquare},
    {"DragItemControl", MakePlaced<drag_item_control_c>},
    {"TabControl", MakeTab},
};

}  // namespace

any_menu_c::any_menu_c(const char* _name, renderer_c* _renderer, sound_system_c* _sound_system)
    : name(_name), renderer(_renderer), sound_system(_sound_system), controls_("", nullptr, nullptr, nullptr) {
  // The head is itself a control and never a real entry. A list whose head points at itself is
  // empty, so adding and walking need no null checks.
  controls_.previous = controls_.next = &controls_;
}

any_menu_c::~any_menu_c() {
  // Must come before the head is unlinked, since Clear finds the controls through it.
  Clear();
  controls_.Unlink();
}

// Links the control in just before the head, which is the end of the ring, so walking from
// controls_.next gives the order of adding. The menu owns the control from here on, and Clear
// deletes it.
void any_menu_c::AddControl(any_menu_control_c* _control) {
  _control->previous = controls_.previous;
  _control->next = &controls_;
  controls_.previous->next = _control;
  controls_.previous = _control;
}

void any_menu_c::Clear() {
  // Each control leaves the list as it is deleted, and with it every control it owns.
  while (controls_.next != &controls_) delete controls_.next;
  dialog_chains.clear();
  tool_tip.reset();
  description.reset();
}

// Visits only the pages of this menu's own chains. Deeper pages are reached because the page
// methods called from here visit their own pages in turn.
template <typename visit_t>
void any_menu_c::ForEachChainPage(visit_t _visit) {
  for (const std::unique_ptr<dialog_chain_c>& chain : dialog_chains)
    for (const std::unique_ptr<any_menu_c>& page : chain->pages) _visit(*page);
}

// Description.

float any_menu_c::LoadDescription(const char* _file, int _max_commands, const local_strings_c& _texts) {
  // The loader lives on between calls, so _file matters only for the first one; the caller repeats
  // the call until it returns 1. With a limit of 3, a file of seven commands takes three calls,
  // reading 3, 3 and 1. A limit of 0 reads everything at once.
  if (!description) description = std::make_unique<script_loader_c>(_file);
  for (int read = 0;; ++read) {
    if (description->GetProgress() >= 1.0f) return FinishDescription();
    if (_max_commands != 0 && read == _max_commands) return description->GetProgress();
    // A file that ends in comments or blank lines, or holds no command at all, is finished by the read that finds
    // nothing more.
    const char* command = description->ReadCommand();
    if (!command) return FinishDescription();
    ReadLine(command, _texts);
    if (description->GetProgress() >= 1.0f) return FinishDescription();
  }
}

// Dropping the loader lets a later LoadDescription start a new file. The Process call fills the
// snapshots, so the getters find the controls before the first real frame.
float any_menu_c::FinishDescription() {
  description.reset();
  Process(0.0f);
  return 1.0f;
}

// Tries the fixed words, then the table of makers, then the commands that work on existing
// controls. Case is ignored, and a command that matches nothing is passed over without a message.
void any_menu_c::ReadLine(const char* _command, const local_strings_c& _texts) {
  script_loader_c& line = *description;
  auto is = [_command](const char* _word) { return CompareNoCase(_command, _word) == 0; };
  if (is("ToolTip")) {
    tool_tip = std::make_unique<tool_tip_c>(line.GetParameter(1u), renderer, sound_system);
    return;
  }
  if (is("FullScreenMenu")) {
    full_screen = true;
    return;
  }
  for (const control_maker_t& maker : k_control_makers) {
    if (!is(maker.keyword)) continue;
    std::unique_ptr<any_menu_control_c> control = maker.make(line, renderer, sound_system, _texts);
    control->SetToolTip(nullptr);
    // Until this release the unique_ptr holds the control, so an exception before it leaks
    // nothing.
    AddControl(control.release());
    return;
  }
  if (is("AddItemToDragSquare")) {
    // Only checked: no item is attached (see drag_item_control_c::SetSquare for what attaching would take).
    const char* item = line.GetParameter(1u);
    const char* square = line.GetParameter(2u);
    if (!FindControl(item)) Complain(item, " - item Not found - (AddItemToDragSquare)");
    if (!FindControl(square)) Complain(square, " - Square Not found - (AddItemToDragSquare)");
  } else if (is("AddItem")) {
    // Finds only controls made by earlier lines, so an item line has to follow the line of its
    // control.
    any_menu_control_c* control = FindControl(line.GetParameter(1u));
    const char16_t* text = _texts.Get(line.GetParameter(2u));
    if (control)
      control->AddItem(text);
    else
      Complain("Additem - zla nazwa kontrolik!");
  } else if (is("Disable")) {
    // The argument says whether the control is enabled, which is why the command that disables
    // passes false.
    if (any_menu_control_c* control = FindControl(line.GetParameter(1u)))
      control->Disable(false);
    else
      Complain("Disable - zla nazwa kontrolik!");
  } else if (is("AddDialogChain")) {
    const char* chain_name = line.GetParameter(1u);
    const char* page_name = line.GetParameter(2u);
    const char* page_file = line.GetParameter(3u);
    dialog_chain_c* chain = nullptr;
    // A known chain name, compared without case, adds a page to that chain; a new name starts
    // another chain.
    for (const std::unique_ptr<dialog_chain_c>& c : dialog_chains)
      if (CompareNoCase(c->name.GetData(), chain_name) == 0) chain = c.get();
    const file_path_c path = GetFullPath(page_file);
    // Goes up through the menus that are reading this one. If A loads page B and B names A's file
    // again, the walk from B meets A, still holding its loader, and throws; without it the two
    // would load each other without end.
    for (const any_menu_c* reader = this; reader; reader = reader->chain_reader_)
      if (reader->description && CompareNoCase(reader->description->GetFileName(), path.GetData()) == 0)
        throw command_error_c("AddDialogChain", page_file, "Recursive dialog chain!");
    auto page = std::make_unique<any_menu_c>(page_name, renderer, sound_system);
    page->chain_reader_ = this;
    // The limit of 0 loads the page completely before it joins the chain. Pages start hidden.
    page->LoadDescription(page_file, 0, _texts);
    page->Show(false);
    // The chain is created only after the page has loaded, so a page that throws leaves no empty
    // chain behind.
    if (!chain) {
      dialog_chains.push_back(std::make_unique<dialog_chain_c>(chain_name));
      chain = dialog_chains.back().get();
    }
    chain->pages.push_back(std::move(page));
  }
}

// Frame.

void any_menu_c::Process(float _time) {
  // Visible pages are given the last known mouse place again each frame, so a page that has just
  // been shown reacts to a mouse that is not moving.
  ForEachChainPage([this](any_menu_c& _page) {
    if (_page.IsVisible()) _page.MouseMove(mouse_x, mouse_y, 0, 0);
  });
  ForEachChainPage([_time](any_menu_c& _page) { _page.Process(_time); });
  // _time is a clock reading, not the length of a frame: it becomes now, and the waiting times
  // below are differences from it.
  now = _time;
  ForEachControl([_time](any_menu_control_c& _control) {
    _control.now = _time;
    _control.Process(_time);
  });
  if (tool_tip) {
    // The tip of the control under the mouse, shown once the mouse has rested on it and no input came for the delay.
    float rest = 0.0f;
    const char16_t* text = nullptr;
    ForEachControl([&](any_menu_control_c& _control) {
      const char16_t* tip = _control.GetToolTip();
      // Leaves only this visit, so the search goes on with the next control. If several have a
      // tip, the last one in the list wins.
      if (!tip) return;
      text = tip;
      rest = std::min(now - _control.action_start, now - _control.hover_start);
      // Recent input starts the rest over, so it can grow only after a quiet spell as long as the
      // delay. With a delay of 0.5 and input at 10.2, frames before 10.7 move hover_start up to
      // now. Once the rest has reached the delay, new input no longer resets it here.
      if (rest < tool_tip->delay && now - last_input < tool_tip->delay) _control.hover_start = now;
    });
    // When no control has a tip, this gets a rest of 0 and the call below a null text.
    tool_tip->FadeFor(rest);
    tool_tip->Update(now, mouse_x, mouse_y, text);
  }
  // Taken after all controls have been processed, so the getters see states from one and the same
  // moment.
  snapshots.clear();
  ForEachControl([this](any_menu_control_c& _control) {
    snapshots.emplace_back(_control.name, menu_ret_c());
    _control.GetState(snapshots.back().second);
  });
}

void any_menu_c::Render() {
  if (hidden) return;
  if (renderer) {
    renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    renderer->Fill(vector3_c(0.0f, 0.0f, 0.0f), 0.0f, false, true, false);
  }
  // The first active control is drawn after the others, so whatever it opens lies over its
  // neighbours. Pages come over all of them and the tip goes on top.
  any_menu_control_c* active = nullptr;
  ForEachControl([&active](any_menu_control_c& _control) {
    if (!active && _control.state == k_menu_active) active = &_control;
  });
  ForEachControl([active](any_menu_control_c& _control) {
    if (&_control != active) _control.Render();
  });
  if (active) active->Render();
  ForEachChainPage([](any_menu_c& _page) { _page.Render(); });
  if (tool_tip) tool_tip->Render();
}

void any_menu_c::SetVolume(float _decibels) {
  ForEachControl([_decibels](any_menu_control_c& _control) { _control.SetVolume(_decibels); });
}

// The slowest of the menu's own controls decides: times of 0.2 and 0.5 give 0.5, and a menu
// without controls gives 0.
float any_menu_c::GetGoOutTime() {
  float longest = 0.0f;
  ForEachControl([&longest](any_menu_control_c& _control) { longest = std::max(longest, _control.GetGoOutTime()); });
  return longest;
}

float any_menu_c::GetGoInTime() {
  float longest = 0.0f;
  ForEachControl([&longest](any_menu_control_c& _control) { longest = std::max(longest, _control.GetGoInTime()); });
  return longest;
}

void any_menu_c::GoOut() {
  ForEachChainPage([](any_menu_c& _page) { _page.GoOut(); });
  ForEachControl([](any_menu_control_c& _control) { _control.GoOut(); });
}

void any_menu_c::GoIn() {
  ForEachChainPage([](any_menu_c& _page) { _page.GoIn(); });
  ForEachControl([](any_menu_control_c& _control) { _control.GoIn(); });
}

void any_menu_c::SetTransition(float _transition) {
  ForEachChainPage([_transition](any_menu_c& _page) { _page.SetTransition(_transition); });
  ForEachControl([_transition](any_menu_control_c& _control) { _control.SetTransition(_transition); });
}

// Controls by name.

any_menu_control_c* any_menu_c::FindControl(const char* _name) {
  for (any_menu_control_c* c = controls_.next; c != &controls_; c = c->next)
    if (CompareNoCase(c->name.GetData(), _name) == 0) return c;
  return nullptr;
}

// For callers that cannot go on without the control: a miss is shown to the user, and the null
// result lets them skip their work.
any_menu_control_c* any_menu_c::Require(const char* _name, const char* _message) {
  any_menu_control_c* control = FindControl(_name);
  if (!control) Complain(_name, _message);
  return control;
}

// The flag is passed on as it is, so true enables the control and false disables it, as the
// Disable command of a description does.
void any_menu_c::ControlDisable(const char* _name, bool _enable) {
  if (any_menu_control_c* control = Require(_name, k_not_found_disable)) control->Disable(_enable);
}

bool any_menu_c::ControlIsDisabled(const char* _name) {
  any_menu_control_c* control = Require(_name, k_not_found_is_disabled);
  // An unknown name is reported and then counts as not disabled.
  return control && control->IsDisabled();
}

// Answers from the last Process, not from the control itself. An unknown name gives a reset state
// without any message, unlike the setters.
void any_menu_c::ControlGetState(const char* _name, menu_ret_c& _ret) {
  for (const std::pair<string_c, menu_ret_c>& snapshot : snapshots) {
    if (CompareNoCase(snapshot.first.GetData(), _name) != 0) continue;
    _ret = snapshot.second;
    return;
  }
  _ret.Reset();
}

void any_menu_c::ControlSetState(const char* _name, menu_ret_c* _ret) {
  if (any_menu_control_c* control = Require(_name, k_not_found_set_state)) control->SetState(_ret);
}

// This and the next three fill one field of a fresh state and pass its address on, which selects
// the pointer overload and not one of these again.
void any_menu_c::ControlSetState(const char* _name, float _value) {
  menu_ret_c ret;
  ret.value = _value;
  ControlSetState(_name, &ret);
}

void any_menu_c::ControlSetState(const char* _name, int _index) {
  menu_ret_c ret;
  ret.index = _index;
  ControlSetState(_name, &ret);
}

// Text has to arrive as a string_c: a plain character pointer converts to bool by a built-in rule,
// which C++ prefers over building a string_c, so it would end up in the flag overload.
void any_menu_c::ControlSetState(const char* _name, const string_c& _text) {
  menu_ret_c ret;
  ret.text = _text;
  ControlSetState(_name, &ret);
}

void any_menu_c::ControlSetState(const char* _name, bool _flag) {
  menu_ret_c ret;
  ret.flag = _flag;
  ControlSetState(_name, &ret);
}

// Like the three getters after it, this picks one field of the snapshot; for an unknown name it is
// the value Reset leaves there.
float any_menu_c::ControlGetFloat(const char* _name) {
  menu_ret_c ret;
  ControlGetState(_name, ret);
  return ret.value;
}

int any_menu_c::ControlGetInt(const char* _name) {
  menu_ret_c ret;
  ControlGetState(_name, ret);
  return ret.index;
}

string_c any_menu_c::ControlGetText(const char* _name) {
  menu_ret_c ret;
  ControlGetState(_name, ret);
  return ret.text;
}

bool any_menu_c::ControlGetBool(const char* _name) {
  menu_ret_c ret;
  ControlGetState(_name, ret);
  return ret.flag;
}

// Input: ignored while hidden; the dialog chain pages get every event first.

void any_menu_c::MouseMove(float _x, float _y, int _a, int _b) {
  if (hidden) return;
  ForEachChainPage([=](any_menu_c& _page) { _page.MouseMove(_x, _y, _a, _b); });
  // Noting the time of input is what holds the tool tip back in Process.
  last_input = now;
  mouse_x = _x;
  mouse_y = _y;
  any_menu_control_c *hovered = nullptr, *active = nullptr;
  ForEachControl([&](any_menu_control_c& _control) {
    if (!hovered && _control.state == k_menu_mouse_over) hovered = &_control;
    if (!active && _control.state == k_menu_active) active = &_control;
  });
  // While the mouse is inside the active control, that control alone gets the move, so controls
  // lying under it do not react. Outside it, all of them are told.
  if (active && active->IsInside(_x, _y)) {
    // A place of -1, -1 tells the control still marked as hovered that the mouse has left it,
    // since it will not see the real move.
    if (hovered) hovered->MouseMove(-1.0f, -1.0f, 0, 0);
    active->MouseMove(_x, _y, _a, _b);
    return;
  }
  ForEachControl([=](any_menu_control_c& _control) { _control.MouseMove(_x, _y, _a, _b); });
}

// Takes two method pointers because pages are menus and get the menu's event, while controls have
// an event of their own. A hidden page drops the event by the same test as here.
void any_menu_c::Forward(void (any_menu_c::*_page_event)(), void (any_menu_control_c::*_control_event)()) {
  if (hidden) return;
  ForEachChainPage([_page_event](any_menu_c& _page) { (_page.*_page_event)(); });
  last_input = now;
  ForEachControl([_control_event](any_menu_control_c& _control) { (_control.*_control_event)(); });
}

void any_menu_c::Forward(void (any_menu_c::*_page_event)(int), void (any_menu_control_c::*_control_event)(int),
                         int _value, bool _active_only) {
  if (hidden) return;
  ForEachChainPage([=](any_menu_c& _page) { (_page.*_page_event)(_value); });
  last_input = now;
  ForEachControl([=](any_menu_control_c& _control) {
    // The filter applies to this menu's controls only. Pages get the value in any case and filter
    // their own controls when their method runs.
    if (!_active_only || _control.state == k_menu_active) (_control.*_control_event)(_value);
  });
}

using page_c = any_menu_c;
using control_c = any_menu_control_c;
void any_menu_c::MouseDown() { Forward(&page_c::MouseDown, &control_c::MouseDown); }
void any_menu_c::MouseUp() { Forward(&page_c::MouseUp, &control_c::MouseUp); }
void any_menu_c::MouseClick() { Forward(&page_c::MouseClick, &control_c::MouseClick); }
// The numbered events of a control are ten below the menu's, so 27 here goes to the control's
// Event17, while the control's Event27 is reached from Event37. The pairs must keep that distance.
void any_menu_c::Event27(int _value) { Forward(&page_c::Event27, &control_c::Event17, _value, false); }
void any_menu_c::Event31() { Forward(&page_c::Event31, &control_c::Event21); }
void any_menu_c::Event32() { Forward(&page_c::Event32, &control_c::Event22); }
void any_menu_c::Event33() { Forward(&page_c::Event33, &control_c::Event23); }
void any_menu_c::Event34() { Forward(&page_c::Event34, &control_c::Event24); }
void any_menu_c::Event35() { Forward(&page_c::Event35, &control_c::Event25); }
void any_menu_c::Event36() { Forward(&page_c::Event36, &control_c::Event26); }
void any_menu_c::Event37() { Forward(&page_c::Event37, &control_c::Event27); }
void any_menu_c::Event38() { Forward(&page_c::Event38, &control_c::Event28); }
void any_menu_c::Event39() { Forward(&page_c::Event39, &control_c::Event29); }
// Keys reach only the active controls.
void any_menu_c::KeyDown(int _key) { Forward(&page_c::KeyDown, &control_c::KeyDown, _key, true); }
void any_menu_c::KeyUp(int _key) { Forward(&page_c::KeyUp, &control_c::KeyUp, _key, true); }
// Filtered like the keys: if more than one control is active, all of them get it, whereas
// MouseMove and Render single out the first.
void any_menu_c::Event42(int _value) { Forward(&page_c::Event42, &control_c::Event32, _value, true); }
void any_menu_c::KeyChar(int _key) { Forward(&page_c::KeyChar, &control_c::KeyChar, _key, true); }
