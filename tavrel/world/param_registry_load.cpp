// Parameter type files: "type" sections of "param" and "param_defaults" blocks of typed value lines.
#include <stdexcept>

#include "core/script_loader.h"
#include "world/param_registry.h"
#include "world/resource_registry.h"
#include "world/world_systems.h"

namespace {

// Keywords match in any letter case: "Type" opens a section just as "type" does.
bool Is(const char* _word, const char* _keyword) { return CompareNoCase(_word, _keyword) == 0; }

[[noreturn]] void SyntaxError() { throw std::runtime_error("Syntax error"); }

}  // namespace

// Works as a small state machine: a type line picks the type and closes the open block, param or
// param_defaults opens a set, and value lines add to it. An existing set is reopened, not
// replaced, so loading the same file twice throws at the first repeated value.
void param_registry_c::Load(const char* _file_name) {
  script_loader_c reader(_file_name);
  class_id_t type = 0, set_id = 0;
  // The defaults set has id 0 as well, so this flag tells an open defaults block from no block at
  // all.
  bool defaults = false;
  param_set_c* set = nullptr;
  const auto open_set = [&]() -> param_set_c& {
    // Without this check a value line would go through a null set before the first block, or into
    // the former type's set after a new type line.
    if (set_id == 0 && !defaults) SyntaxError();
    return *set;
  };
  // A command that matches no branch is skipped without an error.
  while (const char* word = reader.ReadCommand()) {
    if (Is(word, "type")) {
      type = MakeClassId(reader.GetParameter(1u));
      set_id = 0;
      defaults = false;
    } else if (Is(word, "param_defaults")) {
      if (type == 0) SyntaxError();
      set = GetDefaults(type);
      set_id = 0;
      defaults = true;
    } else if (Is(word, "param")) {
      if (type == 0) SyntaxError();
      const class_id_t id = MakeClassId(reader.GetParameter(1u));
      set = GetParams(type, id);
      set_id = id;
      defaults = false;
    } else if (Is(word, "string")) {
      param_set_c& target = open_set();
      target.AddString(MakeClassId(reader.GetParameter(1u)), reader.GetParameter(2u));
    } else if (Is(word, "int")) {
      param_set_c& target = open_set();
      target.AddInt(MakeClassId(reader.GetParameter(1u)), reader.GetInt(2u));
    } else if (Is(word, "float")) {
      param_set_c& target = open_set();
      target.AddFloat(MakeClassId(reader.GetParameter(1u)), reader.GetFloat(2u));
    } else if (Is(word, "vector")) {
      param_set_c& target = open_set();
      target.AddVector(MakeClassId(reader.GetParameter(1u)), reader.GetVector3(2u));
    } else if (Is(word, "euler")) {
      param_set_c& target = open_set();
      const vector3_c angles = reader.GetVector3(2u);
      target.AddEuler(MakeClassId(reader.GetParameter(1u)), euler_c(angles.x, angles.y, angles.z));
    } else if (Is(word, "color")) {
      param_set_c& target = open_set();
      target.AddColor(MakeClassId(reader.GetParameter(1u)), reader.GetColor(2u));
    } else if (Is(word, "dist")) {
      param_set_c& target = open_set();
      // The keyword doubles as the parameter id: "dist 5" stores what "float dist 5" would.
      target.AddFloat(MakeClassId("dist"), reader.GetFloat(1u));
    } else if (Is(word, "geom")) {
      param_set_c& target = open_set();
      const char* file = reader.GetParameter(1u);
      // Without the game's systems (tools, tests of the parameters alone) there is nothing to reserve in.
      if (world_systems_c* systems = GetWorldSystems())
        systems->GetResources().ReserveNullObject(file, systems->GetRenderer(), 0);
      // Filed as an ordinary string, so a "string geom" line in the same set clashes with it.
      target.AddString(MakeClassId("geom"), file);
    } else if (Is(word, "scr")) {
      param_set_c& target = open_set();
      target.AddString(MakeClassId("scr"), reader.GetParameter(1u));
    }
  }
}
