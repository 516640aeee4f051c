/*
 * Ties a state to the application that exists when it is built and counts its frames between Enter
 * and Leave.
 */
#include "shell/app_state.h"

#include "shell/application.h"

app_state_c::app_state_c(uint32_t _id) : id(_id), application(g_application) {
  if (!application) return;
  application->AddState(this);
  registered_ = true;
}

app_state_c::~app_state_c() { Unregister(); }

void app_state_c::Unregister() {
  // The pointer is null if there was no application, or if it was destroyed first.
  if (!registered_ || !application) return;
  // Cleared first, so the base destructor's call after a derived one does nothing.
  registered_ = false;
  application->RemoveState(this);
}

void app_state_c::Enter(const char*) { frames_since_enter = 0; }

void app_state_c::Leave() { frames_since_enter = -1; }

void app_state_c::Tick(float) {
  if (frames_since_enter < k_max_frames) ++frames_since_enter;
}

void app_state_c::Pause(bool) {}
