// A named hook of a scene: called with the scene time when the scene is processed and once more after it is
// prepared. Nothing derives from it yet, so scenes keep their process lists empty.
#pragma once

#include "core/string.h"
#include "z3k/channel_animation.h"

class ifs_file_c;
class ofs_file_c;
class renderer_c;
class scene_c;

class process_c : public name_c {
 public:
  explicit process_c(const string_c& _name);
  // The copy belongs to no scene.
  process_c(const process_c& _other);
  process_c& operator=(const process_c&) = delete;
  // A process of a scene leaves the scene's list first.
  virtual ~process_c();

  virtual process_c* Clone() const = 0;
  virtual void Save(ofs_file_c& _file) const = 0;
  virtual void SetRenderer(renderer_c* _renderer);
  virtual void Process(float _scene_time);
  virtual void Prepare();

  scene_c* GetScene() const { return scene; }
  // Set by the scene only, as it adds or removes the process.
  void SetScene(scene_c* _scene) { scene = _scene; }

  // The process block: the name alone.
  void SaveBody(ofs_file_c& _file) const;
  void LoadBody(ifs_file_c& _file);

 protected:
  scene_c* scene = nullptr;
};

// The process reader: no kind of process exists, so it reads nothing and gives null.
process_c* LoadProcess(ifs_file_c& _file);
