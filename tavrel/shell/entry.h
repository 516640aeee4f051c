// The program's entry and its game window: the entry prepares the process, makes the window and drives the game by
// sending the window one WM_USER (the start) and then one WM_USER+2 (a tick) whenever the message queue is empty.
// Every exception nothing else catches ends in the entry's message box.
#pragma once

#include <cstdint>

#include "win32/window_api.h"

class app_state_c;
class application_c;
class state_game_c;

constexpr UINT k_message_start = WM_USER;
constexpr UINT k_message_tick = WM_USER + 2;
// Deletes the states and the application without quitting.
constexpr UINT k_message_delete = WM_USER + 3;
constexpr const char* k_game_window_class = "Vellorin_GameWindowClass";
constexpr const char* k_intro_film = "movies\\cs000.mpg";
constexpr const char* k_default_player = "<default player>";
// MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST
constexpr UINT k_error_box_type = 0x53010;

// The process's values; the window procedure reaches everything through them.
extern HINSTANCE g_instance;
extern uint32_t g_start_stamp;  // low 32 bits of the performance counter at start; seeds the level's generator
extern bool g_skip_films;       // "skipmovies" on the command line
extern bool g_quit_on_destroy;  // WM_DESTROY posts WM_QUIT
extern bool g_window_active;
extern application_c* g_game_application;
extern state_game_c* g_playing_state;
extern app_state_c* g_menu_state;

// The states the program makes on WM_USER, from the id of "level" and of "menu". A state without a maker is not
// made, so switching to it fails.
using level_maker_f = state_game_c* (*)(uint32_t _id);
using state_maker_f = app_state_c* (*)(uint32_t _id);
void SetStateMakers(level_maker_f _level, state_maker_f _menu);

// 0 after a normal end; 1 after an exception was shown, so that scripts see the failure. SIGTERM, SIGINT and SIGHUP
// end the run as the game's own quit does (status 0); the handlers found come back at the end. A "data.rlx" that is
// there but does not open is shown as the file exception it raised; without one, files come from the disk.
int WinMain(HINSTANCE _instance, HINSTANCE _previous, char* _command_line, int _show);
// std::runtime_error "Unable to register window class!" or "Unable to create main application window!".
HWND CreateGameWindow(HINSTANCE _instance);
// The new handler: allocation never answers null.
[[noreturn]] void ThrowBadAlloc();
LRESULT GameWindowProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam);

namespace entry_seam {
// The program path whose folder becomes the current directory, in place of the running program's; null goes back.
void SetProgramPath(const char* _path);
}  // namespace entry_seam
