// Placed-object scenes over arbitrary bytes, through the mission command that turns them into game objects: the
// input is served as "fuzz.sce", beside it three engine scene files with their description files (a robot, a
// building, a big plane) and a script file; everything else is missing. A mission on a small level runs the
// command, hands a walk path of the scene to what it made, and steps the host so its control points are tested.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "buildings/big_plane.h"
#include "buildings/building.h"
#include "core/core_startup.h"
#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ofs_file.h"
#include "mission/mission_script.h"
#include "shell/testing/test_level.h"
#include "units/robot.h"
#include "world/class_registry.h"
#include "world/gom.h"
#include "z3k/flare.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"
#include "z3k/z3k_startup.h"

namespace {

// The classes without their parameter sets and models.
template <class T>
class light_c : public T {
 protected:
  void OnInitFromParams(const object_init_t* _init) override { game_object_c::OnInitFromParams(_init); }
};

const class_registry_t& Classes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(MakeClassId("buil"), {CreateGameObject<light_c<building_c>>, 2});
    r.RegisterClass(MakeClassId("robo"), {CreateGameObject<light_c<robot_c>>, 2});
    r.RegisterClass(MakeClassId("bigp"), {CreateGameObject<light_c<big_plane_c>>, 2});
    r.RegisterClass(MakeClassId("aipl"), {CreateGameObject<game_object_c>, 2});
    return r;
  }();
  return registry;
}

const char k_mission[] =
    "t = CreateObjectsFromSce('fuzz.sce')\n"
    "if t then for name, id in pairs(t) do SetWalkPath(id, 'road', 1, 0.5, true) end end\n"
    "Wait(1)\n";

// Files by their base name, lower case.
class fuzz_files_c : public file_loader_c {
 public:
  uint32_t GetSize(const char* _path) override { return static_cast<uint32_t>(Find(_path).size()); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const std::string& file = Find(_path);
    const size_t n = file.size() < _buffer_size ? file.size() : _buffer_size;
    if (n) std::memcpy(_buffer, file.data(), n);
    return static_cast<uint32_t>(n);
  }
  std::map<std::string, std::string> files;

 private:
  const std::string& Find(const char* _path) const {
    std::string name(_path);
    const size_t folder = name.find_last_of("\\/");
    if (folder != std::string::npos) name.erase(0, folder + 1);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto it = files.find(name);
    if (it == files.end()) throw file_error_c(_path, 2);
    return it->second;
  }
};

// An engine scene file holding one object of the name, as bytes.
std::string SavedObject(const char* _name) {
  char path[] = "/tmp/fuzz_sce_objects_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  {
    null_object_c object{string_c(_name)};
    ofs_file_c file(path);
    object.Save(file);
    file.Close();
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  return bytes;
}

fuzz_files_c* g_files = nullptr;

// The main scene takes what the scene hands to the level, as the game's does.
class level_c : public test_level_c {
 public:
  level_c() { main_scene = new scene_c("game_main_scene", nullptr); }
  ~level_c() override { delete main_scene; }
  void AddToMainScene(null_object_c* _object) override { main_scene->AddObject(_object); }
  void CreateMergedVisual(flare_c* _flare) override { main_scene->AddObject(_flare); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  g_files = new fuzz_files_c();
  for (const char* name : {"rover", "hut", "carrier"}) g_files->files[std::string(name) + ".z3k"] = SavedObject(name);
  g_files->files["rover.txt"] = "class robo_t\n";
  g_files->files["hut.txt"] = "energy 3\n";
  g_files->files["carrier.txt"] = "class bigp\n";
  g_files->files["script.txt"] = "class buil\n";
  g_files->files["mission.lua"] = k_mission;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  g_files->files["fuzz.sce"].assign(reinterpret_cast<const char*>(_data), _size);

  level_c level;
  gom_c gom(Classes());
  gom.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 2);
  level.object_manager = &gom;
  {
    mission_script_holder_c holder(&level);
    try {
      holder.CreateMissionScript("mission.lua");
      for (int step = 1; step <= 3; ++step) {
        level.level_time = static_cast<float>(step);
        holder.BeginMissionFrame();
        holder.RunMissionScript(level.level_time);
      }
    } catch (const std::exception&) {  // file_error_c, the parameter reader's and the commands' errors
    }
  }
  level.object_manager = nullptr;
  gom.RemoveAllGameObjects();
  return 0;
}
