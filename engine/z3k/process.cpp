/*
 * Gives processes a save block holding only the name, hooks that do nothing unless overridden, and
 * a destructor that unlinks them from their scene.
 */
#include "z3k/process.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/scene.h"

process_c::process_c(const string_c& _name) : name_c(_name) {}

// Only the name is copied; scene keeps its null initializer.
process_c::process_c(const process_c& _other) : name_c(_other) {}

process_c::~process_c() {
  if (scene) scene->RemoveProcess(this);
}

void process_c::SetRenderer(renderer_c*) {}

void process_c::Process(float) {}

void process_c::Prepare() {}

void process_c::SaveBody(ofs_file_c& _file) const {
  ofs_file_c block;
  block << name;
  _file << block;
}

void process_c::LoadBody(ifs_file_c& _file) {
  ifs_file_c block;
  _file >> block;
  block >> name;
}

process_c* LoadProcess(ifs_file_c&) { return nullptr; }
