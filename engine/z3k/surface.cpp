/*
 * Carries what materials and shaders have in common: name, animation channels, flags and the link
 * to the object that lists them. A surface leaves that object when it is destroyed or read anew.
 */
#include "z3k/surface.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/destruction_hook.h"
#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/shader.h"

surface_c::surface_c(const char* _name) : name_c(string_c(_name)) {}

surface_c::surface_c(const surface_c& _other) : channel_animation_c(_other), name_c(_other), flags(_other.flags) {}

surface_c::~surface_c() {
  NotifyDestroyed(this);
  // Without this the object would go on listing a deleted surface.
  if (owner) owner->RemoveSurface(this);
}

uint32_t surface_c::GetPasses(float _dissolve) const {
  uint32_t passes = 0;
  // Each pass sets its own bit: a surface in passes 0 and 2 gives 1 + 4 = 5.
  for (int p = 0; p < 4; ++p)
    if (IsInPass(p, _dissolve)) passes |= 1u << p;
  return passes;
}

void surface_c::SaveBody(ofs_file_c& _file) const {
  ofs_file_c block;
  block << name;
  channel_animation_c::SaveBody(block);
  block << flags;
  _file << block;
}

void surface_c::LoadBody(ifs_file_c& _file) {
  // Read surfaces are unattached; one that was attached leaves its object, which would otherwise keep it listed.
  if (owner) owner->RemoveSurface(this);
  owner = nullptr;
  ifs_file_c block;
  _file >> block;
  block >> name;
  channel_animation_c::LoadBody(block);
  block >> flags;
}

ofs_file_c& operator<<(ofs_file_c& _file, const surface_c& _surface) {
  _surface.SaveBody(_file);
  return _file;
}

ifs_file_c& operator>>(ifs_file_c& _file, surface_c& _surface) {
  _surface.LoadBody(_file);
  return _file;
}

surface_c* LoadSurface(ifs_file_c& _file, renderer_c* _renderer) {
  // Trying one type after the other counts on material_c::Load leaving a shader's record unread
  // when it returns null.
  if (surface_c* material = material_c::Load(_file, _renderer)) return material;
  return shader_c::Load(_file, _renderer);
}
