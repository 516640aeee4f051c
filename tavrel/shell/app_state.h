// The base of the application's states: an id, the application, and the frames run since the state was entered.
#pragma once

#include <cstdint>

class application_c;

class app_state_c {
 public:
  static constexpr int32_t k_max_frames = 100;

  // Registers with the application of the moment; without one the state stands alone.
  explicit app_state_c(uint32_t _id);
  // A base destructor cannot reach a derived Leave: every derived destructor calls Unregister first.
  virtual ~app_state_c();
  app_state_c(const app_state_c&) = delete;
  app_state_c& operator=(const app_state_c&) = delete;

  virtual void Enter(const char* _argument);
  virtual void Leave();
  // Counts the frame, up to 100.
  virtual void Tick(float _time);
  virtual void Pause(bool _paused);

  uint32_t id;
  application_c* application;
  int32_t frames_since_enter = -1;  // -1 while not entered

 protected:
  // Leaves the state when it is current and takes it off the application's list; later calls do nothing.
  void Unregister();

 private:
  bool registered_ = false;
};
