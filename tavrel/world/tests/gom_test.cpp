#include "world/gom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_text.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/octree.h"
#include "world/testing/recording_world_systems.h"

namespace {

const class_id_t k_probe = MakeClassId("tgom");
const class_id_t k_generated = MakeClassId("tggn");
const class_id_t k_plain = MakeClassId("tgpl");
const class_id_t k_set_a = MakeClassId("seta");
const class_id_t k_set_b = MakeClassId("setb");

// Counts the live probes, so that a test sees every one deleted.
int g_live_probes = 0;

// A game object whose init and process steps the test sets; it records what it saw.
class probe_c : public game_object_c {
 public:
  probe_c() { ++g_live_probes; }
  ~probe_c() override { --g_live_probes; }

  float Process(float _time) override {
    ++processed;
    if (on_process) on_process(*this, _time);
    return 0.0f;
  }
  void ReserveResources(uint32_t _count) override { reserved += int(_count); }

  // Set before an add: what the next probe runs in OnInitFromParams.
  static std::function<void(probe_c&, const object_init_t&)> next_init;

  std::function<void(probe_c&, float)> on_process;
  int processed = 0;
  int inits = 0;
  int reserved = 0;
  float init_scale = 0.0f;
  int32_t id_at_init = -1;

 protected:
  void OnInitFromParams(const object_init_t* _init) override {
    game_object_c::OnInitFromParams(_init);
    ++inits;
    init_scale = _init->scale;
    id_at_init = GetObjectId();
    if (next_init) next_init(*this, *_init);
  }
};
std::function<void(probe_c&, const object_init_t&)> probe_c::next_init;

// Not a game object, as weapons are.
class plain_c : public basic_game_object_c {};

// The test's own factory, so that the program's stays as the game registers it.
const class_registry_t& Probes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(k_probe, {CreateGameObject<probe_c>, 2});
    r.RegisterClass(k_generated, {CreateGameObject<probe_c>, 0});
    r.RegisterClass(k_plain, {CreateGameObject<plain_c>, 2});
    return r;
  }();
  return registry;
}

game_object_desc_t Desc(class_id_t _class_id, class_id_t _params_id = k_set_a) {
  game_object_desc_t desc;
  desc.class_id = _class_id;
  desc.params_id = _params_id;
  return desc;
}

struct manager_t {
  manager_t() : gom(Probes()) {
    probe_c::next_init = nullptr;
    gom.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 3);
  }
  ~manager_t() { probe_c::next_init = nullptr; }
  probe_c* Probe(int32_t _id) { return static_cast<probe_c*>(gom.GetGameObject(_id)); }
  int32_t Add(class_id_t _params_id = k_set_a) { return gom.AddGameObject(Desc(k_probe, _params_id), 0); }

  recording_world_systems_c systems;
  gom_c gom;
};

TEST(Gom, AddRefusals) {
  manager_t m;
  gom_c bare(Probes());
  struct {
    std::function<void()> call;
    const char* text;
  } const cases[] = {
      {[&] { bare.AddGameObject(Desc(k_probe), 0); }, "gom_c::AddGameObject() octree == 0"},
      // Refused before the class is looked at, also where the generator would take it.
      {[&] { bare.AddGameObject(Desc(k_generated), 0); }, "gom_c::AddGameObject() octree == 0"},
      {[&] { m.gom.AddGameObject(Desc(MakeClassId("none")), 0); }, "Cannot add object of class with ID: none"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.call), c.text);
  EXPECT_EQ(bare.GetObjectCount(), 0u);
  EXPECT_EQ(m.gom.GetObjectCount(), 0u);
  EXPECT_EQ(m.Add(), 1);
}

TEST(Gom, IdsAndLifetime) {
  manager_t m;
  EXPECT_EQ(m.Add(), 1);
  EXPECT_EQ(m.Add(), 2);
  EXPECT_EQ(m.gom.GetGameObject(0), nullptr);
  EXPECT_EQ(m.gom.GetGameObject(3), nullptr);
  // New objects initialise before they have their id, so no one finds them half-made.
  EXPECT_EQ(m.Probe(1)->id_at_init, 0);

  // Generation policy 0 goes to the generator: records, no objects.
  const int live = g_live_probes;
  EXPECT_EQ(m.gom.AddGameObject(Desc(k_generated), 0), -1);
  EXPECT_EQ(m.gom.AddGameObject(Desc(k_generated), 0), -2);
  EXPECT_EQ(g_live_probes, live);
  EXPECT_EQ(m.gom.GetGenerator().GetRecords().size(), 2u);

  // Killed before the frame: still found until the frame's end. Both neighbours leave together.
  probe_c* first = m.Probe(1);
  probe_c* second = m.Probe(2);
  first->Kill();
  second->Kill();
  EXPECT_EQ(m.gom.GetGameObject(1), first);
  m.gom.Process(1.0f);
  EXPECT_EQ(first->processed, 0);
  EXPECT_EQ(m.gom.GetGameObject(1), nullptr);
  EXPECT_EQ(m.gom.GetGameObject(2), nullptr);
  EXPECT_EQ(m.gom.GetPool().GetCount(), 2u);

  // The pool gives them back first in, first out, with new ids, initialised again; another set makes a new one.
  EXPECT_EQ(m.Add(), 3);
  EXPECT_EQ(m.Probe(3), first);
  EXPECT_EQ(first->inits, 2);
  EXPECT_EQ(first->id_at_init, 3);
  EXPECT_FALSE(first->IsDead());
  const int32_t other = m.Add(k_set_b);
  EXPECT_NE(m.Probe(other), second);
  EXPECT_EQ(m.Add(), 5);
  EXPECT_EQ(m.Probe(5), second);

  // After the level ends nothing is added until a new octree; the ids go on.
  m.gom.RemoveAllGameObjects();
  EXPECT_EQ(m.gom.GetOctree(), nullptr);
  EXPECT_EQ(m.gom.GetGenerator().GetRecords().size(), 0u);
  EXPECT_EQ(g_live_probes, 0);
  EXPECT_EQ(ErrorText([&] { m.Add(); }), "gom_c::AddGameObject() octree == 0");
  m.gom.CreateOctree(vector3_c(-1, -1, -1), vector3_c(1, 1, 1), 2);
  EXPECT_EQ(m.Add(), 6);
}

TEST(Gom, ReserveObjects) {
  manager_t m;
  std::vector<int> modes;
  probe_c::next_init = [&](probe_c&, const object_init_t&) { modes.push_back(m.systems.resources.GetMode()); };
  m.gom.ReserveObjects(k_probe, k_set_a, 3);
  EXPECT_EQ(modes, std::vector<int>({0, 0, 0}));
  EXPECT_EQ(m.systems.resources.GetMode(), 2);
  ASSERT_EQ(m.gom.GetPool().GetCount(), 3u);
  std::vector<probe_c*> reserved;
  for (basic_game_object_c* object : m.gom.GetPool().classes[k_probe][k_set_a])
    reserved.push_back(static_cast<probe_c*>(object));
  for (probe_c* probe : reserved) {
    EXPECT_TRUE(probe->IsDead());
    EXPECT_EQ(probe->init_scale, -1.0f);
    EXPECT_EQ(probe->GetObjectId(), 0);
  }
  // Only the last reserve copy reserves the class's resources.
  EXPECT_EQ(reserved[0]->reserved + reserved[1]->reserved + reserved[2]->reserved, 1);
  EXPECT_EQ(reserved[2]->reserved, 1);
  for (probe_c* probe : reserved) EXPECT_EQ(m.Probe(m.Add()), probe);

  m.systems.resources.SetMode(1);
  m.gom.ReserveObjects(k_probe, k_set_a, 0);
  EXPECT_EQ(m.systems.resources.GetMode(), 2);
  EXPECT_EQ(m.gom.GetPool().GetCount(), 0u);

  // A copy counts as reserved until an add takes it; killed later, it waits in the pool as any dead object does.
  m.gom.ReserveObjects(k_probe, k_set_a, 2);
  EXPECT_EQ(m.gom.GetPool().GetReservedCount(), 2u);
  const int32_t taken = m.Add();
  EXPECT_EQ(m.gom.GetPool().GetReservedCount(), 1u);
  m.gom.GetGameObject(taken)->Kill();
  m.gom.Process(0.0f);
  EXPECT_EQ(m.gom.GetPool().GetCount(), 2u);
  EXPECT_EQ(m.gom.GetPool().GetReservedCount(), 1u);
  m.gom.RemoveAllGameObjects();
  EXPECT_EQ(m.gom.GetPool().GetReservedCount(), 0u);
}

TEST(Gom, ProcessWalk) {
  manager_t m;
  const int32_t parent = m.Add();
  const int32_t late = m.Add();
  m.Probe(late)->SetNextProcessingTime(2.0f);
  int32_t child = 0;
  m.Probe(parent)->on_process = [&](probe_c&, float) {
    if (!child) child = m.Add();
  };
  m.gom.Process(1.0f);
  EXPECT_EQ(m.Probe(parent)->processed, 1);
  EXPECT_EQ(m.Probe(late)->processed, 0);
  ASSERT_EQ(child, 3);
  EXPECT_EQ(m.Probe(child)->processed, 1);
  // Due exactly at its time.
  m.gom.Process(2.0f);
  EXPECT_EQ(m.Probe(late)->processed, 1);

  // One killed during the walk is not processed after it, and leaves in that frame.
  probe_c* victim = m.Probe(late);
  m.Probe(parent)->on_process = [&](probe_c&, float) { victim->Kill(); };
  m.gom.Process(3.0f);
  m.Probe(parent)->on_process = nullptr;
  EXPECT_EQ(victim->processed, 1);
  EXPECT_EQ(m.gom.GetGameObject(late), nullptr);

  m.systems.blocks.clear();
  m.gom.Process(4.0f);
  EXPECT_EQ(m.systems.blocks, std::vector<std::string>({"Begin gom_c::Process()", "Begin game objects Process()", "End",
                                                        "Begin generated game objects Process()", "End",
                                                        "Begin throwing out generated game objects", "End",
                                                        "Begin throwing out game objects", "End", "End"}));
}

// Objects added and killed in the middle of the walk, one of them added from another's init: the walk still goes
// in ascending id, reaches what was added after the current object and skips what was killed before it got there.
TEST(Gom, WalkOrderWithAddsAndKillsMidWalk) {
  manager_t m;
  std::vector<int32_t> order;
  // What an object does the first time it is processed, after logging its id.
  std::map<int32_t, std::function<void()>> actions;
  const auto step = [&](probe_c& _probe, float) {
    order.push_back(_probe.GetObjectId());
    const auto it = actions.find(_probe.GetObjectId());
    if (it == actions.end()) return;
    const std::function<void()> action = it->second;
    actions.erase(it);
    action();
  };
  const auto add = [&] {
    const int32_t id = m.Add();
    if (probe_c* probe = m.Probe(id))
      probe->on_process = step;
    else
      ADD_FAILURE() << "object " << id << " not found";
    return id;
  };
  for (int i = 0; i < 5; ++i) add();
  const auto kill = [&](int32_t _id) {
    if (probe_c* probe = m.Probe(_id)) probe->Kill();
  };
  bool nested = false;
  actions[2] = [&] {
    kill(4);
    // The outer add takes id 6 before its init adds 7, which is therefore filed first.
    probe_c::next_init = [&](probe_c&, const object_init_t&) {
      if (nested) return;
      nested = true;
      EXPECT_EQ(add(), 7);
    };
    EXPECT_EQ(add(), 6);
  };
  actions[3] = [&] {
    kill(1);
    kill(3);
  };
  actions[5] = [&] {
    add();
    kill(add());
  };
  m.gom.Process(1.0f);
  EXPECT_EQ(order, std::vector<int32_t>({1, 2, 3, 5, 6, 7, 8}));

  std::vector<int32_t> ids;
  m.gom.GetObjectIdsOfClass(k_probe, ids);
  EXPECT_EQ(ids, std::vector<int32_t>({2, 5, 6, 7, 8}));
  for (int32_t id = 1; id <= 10; ++id) {
    basic_game_object_c* object = m.gom.GetGameObject(id);
    const bool kept = std::find(ids.begin(), ids.end(), id) != ids.end();
    EXPECT_EQ(object != nullptr, kept) << id;
    if (object) {
      EXPECT_EQ(object->GetObjectId(), id);
    }
  }
  order.clear();
  m.gom.Process(2.0f);
  EXPECT_EQ(order, ids);
}

TEST(Gom, ThrowingInitLeavesNothing) {
  manager_t m;
  probe_c::next_init = [](probe_c&, const object_init_t&) { throw std::runtime_error("bad"); };
  const std::string text = "Exception during OnInitFromParams() of type 'tgom' and params_id 'seta' (bad)";
  EXPECT_EQ(ErrorText([&] { m.Add(); }), text);
  EXPECT_EQ(g_live_probes, 0);

  probe_c::next_init = nullptr;
  m.Probe(m.Add())->Kill();
  m.gom.Process(0.0f);
  ASSERT_EQ(m.gom.GetPool().GetCount(), 1u);
  probe_c::next_init = [](probe_c&, const object_init_t&) { throw std::runtime_error("bad"); };
  EXPECT_EQ(ErrorText([&] { m.Add(); }), text);
  EXPECT_EQ(g_live_probes, 0);
  EXPECT_EQ(m.gom.GetPool().GetCount(), 0u);
  EXPECT_EQ(m.gom.GetObjectCount(), 0u);
  // Both failed adds used up their ids.
  probe_c::next_init = nullptr;
  EXPECT_EQ(m.Add(), 4);
}

TEST(Gom, NewOctreeUnfilesTheObjects) {
  manager_t m;
  game_object_c* object = m.Probe(m.Add());
  m.gom.GetOctree()->Insert(object, bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
  ASSERT_NE(object->GetOctreeNode(), nullptr);
  m.gom.CreateOctree(vector3_c(-10, -10, -10), vector3_c(10, 10, 10), 2);
  EXPECT_EQ(object->GetOctreeNode(), nullptr);
}

TEST(Gom, QueriesByClass) {
  manager_t m;
  m.Add();
  const int32_t plain = m.gom.AddGameObject(Desc(k_plain), 0);
  m.Add();
  m.Probe(1)->Kill();
  std::vector<int32_t> ids = {99};
  EXPECT_EQ(m.gom.GetObjectIdsOfClass(k_probe, ids), 2);
  EXPECT_EQ(ids, std::vector<int32_t>({99, 1, 3}));

  std::vector<game_object_c*> objects;
  EXPECT_EQ(m.gom.GetGameObjectsOfClass(k_plain, objects), 1);
  EXPECT_TRUE(objects.empty());
  EXPECT_EQ(m.gom.GetGameObjectsOfClass(k_probe, objects), 2);
  EXPECT_EQ(objects, std::vector<game_object_c*>({m.Probe(1), m.Probe(3)}));
  EXPECT_NE(GetGameObject(&m.gom, plain), nullptr);
  EXPECT_EQ(GetGameObject(nullptr, plain), nullptr);
}

}  // namespace

TEST(Gom, KillSeenByEveryManager) {
  manager_t a, b;
  const int32_t id = a.Add();
  b.Add();
  a.gom.Process(1.0f);
  b.gom.Process(1.0f);
  // Killed between frames; the other manager's frame comes first and finds nothing of its own to throw out.
  a.Probe(id)->Kill();
  b.gom.Process(2.0f);
  EXPECT_EQ(b.gom.GetObjectCount(), 1u);
  a.gom.Process(2.0f);
  EXPECT_EQ(a.gom.GetGameObject(id), nullptr);
  EXPECT_EQ(a.gom.GetPool().GetCount(), 1u);
}

TEST(ObjectPool, FirstInFirstOutPerSetWhileObjectsCycle) {
  // Objects cycle through the pool under two classes and three sets; the pool must agree with plain queues.
  object_pool_t pool;
  std::map<std::pair<class_id_t, class_id_t>, std::vector<basic_game_object_c*>> queues;
  std::vector<std::unique_ptr<plain_c>> objects;
  const class_id_t classes[2] = {k_probe, k_plain}, sets[3] = {k_set_a, k_set_b, k_generated};
  uint32_t seed = 7;
  for (int step = 0; step < 400; ++step) {
    seed = seed * 1664525u + 1013904223u;
    const class_id_t class_id = classes[(seed >> 8) & 1], params_id = sets[(seed >> 12) % 3];
    auto& queue = queues[{class_id, params_id}];
    if ((seed >> 20) % 3 != 0) {
      objects.emplace_back(new plain_c);
      pool.Put(objects.back().get(), class_id, params_id);
      queue.push_back(objects.back().get());
    } else {
      basic_game_object_c* taken = pool.Take(class_id, params_id);
      ASSERT_EQ(taken, queue.empty() ? nullptr : queue.front()) << "step " << step;
      if (!queue.empty()) queue.erase(queue.begin());
    }
  }
  size_t left = 0;
  for (const auto& queue : queues) left += queue.second.size();
  EXPECT_EQ(pool.GetCount(), left);
  // The pool owns what it holds.
  for (auto& set : pool.classes) set.second.clear();
}
