// The abstract appearance of a part of a mesh. Materials and shaders derive from it, so a geometry object keeps both
// kinds in one list and asks each, pass by pass, whether it takes part and then to draw itself.
#pragma once

#include <cstdint>

#include "z3k/channel_animation.h"

class geom_object_c;
class ifs_file_c;
class ofs_file_c;
class renderer_c;

class surface_c : public channel_animation_c, public name_c {
 public:
  // No owner, flags 0.
  explicit surface_c(const char* _name);
  // Copies the name, the channel bindings and the flags; the copy is unattached.
  surface_c(const surface_c& _other);
  surface_c& operator=(const surface_c&) = delete;
  // An attached surface first leaves its geometry object.
  ~surface_c() override;

  virtual surface_c* Clone() const = 0;
  // The whole record of the kind.
  virtual void Save(ofs_file_c& _file) const = 0;
  virtual void SetRenderer(renderer_c*) {}
  virtual bool IsInPass(int _pass, float _dissolve) const = 0;
  // Bit p set when IsInPass(p, _dissolve): the four answers at one ask.
  virtual uint32_t GetPasses(float _dissolve) const;
  virtual void Draw(int _pass, float _dissolve) = 0;
  // The lines drawing reads through the surface's own links (its maps), once its own lines are in.
  virtual void PrefetchDrawing() const {}

  geom_object_c* GetOwner() const { return owner; }
  // Set by the geometry object that holds the surface; never deletes anything.
  void SetOwner(geom_object_c* _owner) { owner = _owner; }
  uint32_t GetFlags() const { return flags; }
  void SetFlags(uint32_t _flags) { flags = _flags; }

  // The surface part of a body: one block with the name, the channel block and the flags. Reading leaves the
  // surface unattached.
  void SaveBody(ofs_file_c& _file) const;
  void LoadBody(ifs_file_c& _file);

 protected:
  geom_object_c* owner = nullptr;
  uint32_t flags = 0;
};

ofs_file_c& operator<<(ofs_file_c& _file, const surface_c& _surface);
ifs_file_c& operator>>(ifs_file_c& _file, surface_c& _surface);

// A material record, else a shader record; null when the next record is neither (nothing is read) or was skipped.
surface_c* LoadSurface(ifs_file_c& _file, renderer_c* _renderer);
