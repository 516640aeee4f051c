// The game's named actions over the devices: each bound to one key, button or axis of one device, with a value
// from -1 to 1 recomputed every frame; bindings are captured from the player's input and stored as a chunk stream
// ("actions.accfg" for the defaults, a registry value for the player's own).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/chunk_saver.h"
#include "core/string.h"
#include "input/input_device_manager.h"

struct input_action_t {
  string_c name;
  GUID device_guid{};
  string_c object_name;
  controller_device_c* device = nullptr;  // not owned
  uint32_t object_id = 0;
  float max_time = 0.0f;
  float centre_time = 0.0f;
  bool connected = false;
  float value = 0.0f;
  float input = 0.0f;
};

class controllers_c {
 public:
  // A stored stream holding more actions than this, or a registry value longer than k_max_store, is refused.
  static constexpr uint32_t k_max_actions = 4096;
  static constexpr uint32_t k_max_store = 1u << 20;
  static constexpr float k_default_mouse_scale = 500.0f;

  explicit controllers_c(HWND _window);
  ~controllers_c();
  controllers_c(const controllers_c&) = delete;
  controllers_c& operator=(const controllers_c&) = delete;

  void Update(float _dt);
  void ResetActions(int _action);
  bool DetectInput();
  // Reading answers false when the stream holds no "acac" chunk or does not parse; the actions are then as they
  // were. Writing always answers true.
  bool Serialize(CChunkSaver& _saver);
  bool LoadFromRegistry(const char* _maker, const char* _product, const char* _name, uint32_t _least_version);
  void SaveToRegistry(const char* _maker, const char* _product, const char* _name, uint32_t _version);
  bool LoadFromFile(const char* _name);

  int GetActionCount() const { return int(actions.size()); }
  // The index of the action with that name (letter case ignored), or -1.
  int FindAction(const char* _name) const;
  float GetValue(int _action) const;
  const input_action_t& GetAction(int _action) const { return actions[size_t(_action)]; }
  std::vector<input_action_t>& Actions() { return actions; }

  float GetMouseScale() const { return mouse_scale; }
  void SetMouseScale(float _scale) { mouse_scale = _scale; }
  input_device_manager_c& DeviceManager() { return *device_manager; }

 private:
  void BindStored(input_action_t& _action) const;
  bool Conflicts(controller_device_c* _device, uint32_t _id, bool _axis) const;

  int capture_action = -1;
  std::unique_ptr<input_device_manager_c> device_manager;
  std::vector<input_action_t> actions;
  float mouse_scale = k_default_mouse_scale;
};
