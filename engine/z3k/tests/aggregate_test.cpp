/*
 * Exercises an aggregate as owner, sorter, saver and query target of child objects, lights and
 * cameras. The tests build small trees, change links or flags, and compare the outcome with
 * hand-worked values, a Python model or the bytes of a second save. File tests write records into
 * an ofs_file_c and read them back through Input, some with records the readers must skip.
 * Collection and ray tests share frame_fixture_t, whose probes record what the aggregate passed to
 * them. Tests that replace the import hooks put the saved ones back, since the hooks are shared by
 * the whole process.
 */
#include "saved_bytes.h"
#include "z3k/aggregate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "support.h"
#include "z3k/record.h"
#include "z3k/testing/recording_renderer.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"

namespace {

// A drawable stand-in: a unit box, collected and ray-tested as itself, counting its animations.
class probe_c : public null_object_c {
 public:
  // The default of FLT_MAX makes a probe that no ray hits; other values are returned as the
  // distance of every hit.
  explicit probe_c(const char* _name, float _hit = FLT_MAX) : null_object_c(_name), hit_distance(_hit) {
    render_flags = k_render_drawn | k_render_ray_test;
    box.Set(vector3_c(-1, -1, -1), vector3_c(1, 1, 1));
  }
  null_object_c* Clone() const override { return new probe_c(*this); }
  float Animate(float _time) override {
    ++animations;
    return null_object_c::Animate(_time);
  }
  const bounding_box_c& GetBoundingBox() const override { return box; }
  // Notes the mask the aggregate handed down, so a test can compare it with the aggregate's own.
  // Only the first of the four lists is used.
  bool Collect(object_list_t _lists[4], scene_c*, uint32_t _clip_mask) override {
    if (!(render_flags & k_render_drawn)) return false;
    given_mask = _clip_mask;
    _lists[0].push_back(this);
    return true;
  }
  // Depends on the shadow flag alone and ignores the camera, so whatever filtering a test sees
  // beyond that comes from the aggregate.
  bool CollectShadowCaster(object_list_t& _list, const camera_c*) override {
    if (!(render_flags & k_render_shadow)) return false;
    _list.push_back(this);
    return true;
  }
  bool CollectByGroup(object_list_t& _list, uint32_t _group) override {
    if (!(group_mask & _group)) return false;
    _list.push_back(this);
    return true;
  }
  // Answers whatever the maximum: keeping answers within it is the caller's job.
  bool RayTest(hit_t& _hit, const ray_t&, bool, bool, float) override {
    // Returns before touching _hit, so a miss leaves the caller's record as it was.
    if (hit_distance == FLT_MAX) return false;
    _hit.distance = hit_distance;
    _hit.object = this;
    return true;
  }

  bounding_box_c box;
  float hit_distance;
  int animations = 0;
  // Starts at a value that no test expects as a mask, so a probe that was never collected can't
  // pass for one that was.
  uint32_t given_mask = 0xDEAD;
};

// The u32 values at byte _offset.
uint32_t Dword(const std::vector<uint8_t>& _b, size_t _offset) { return GetLe32(_b.data() + _offset); }

// Every (tag, first, second) link record in _b, in file order: the tag, a block length of 8 and two values.
std::vector<std::vector<uint32_t>> LinkRecords(const std::vector<uint8_t>& _b) {
  std::vector<std::vector<uint32_t>> found;
  // Steps in fours without following the nesting of records, so links inside nested aggregates are
  // found too. A link takes 16 bytes, hence the bound: in a 20-byte buffer only offsets 0 and 4
  // are tried.
  for (size_t i = 0; i + 16 <= _b.size(); i += 4) {
    uint32_t tag = Dword(_b, i);
    // Checking the length as well as the tag keeps most chance matches inside other data out of
    // the result.
    if ((tag == RecordTag("prnt") || tag == RecordTag("trgt")) && Dword(_b, i + 4) == 8)
      found.push_back({tag, Dword(_b, i + 8), Dword(_b, i + 12)});
  }
  return found;
}

ifs_file_c Input(const ofs_file_c& _out) { return ifs_file_c(ifs_file_c(_out.GetData(), _out.GetSize()), true); }

}  // namespace

// A link id holds the kind of child in its top four bits (1 object, 2 light, 3 camera) and the
// child's index within that kind below them, so the second object is 0x10000001.
TEST(Aggregate, DefaultsLinkIdsAndAdding) {
  aggregate_c a("a", nullptr), other("other", nullptr);
  EXPECT_EQ(a.GetFlags(), 0x17u);
  EXPECT_STREQ(a.GetClassName(), "aggregate_c");
  EXPECT_FALSE(a.GetBoundingBox().IsValid());

  null_object_c* o1 = a.AddObject(new null_object_c("o1"));
  null_object_c* o2 = a.AddObject(new null_object_c("o2"));
  light_c* l = a.AddLight(new light_c("l"));
  camera_c* c = a.AddCamera(new camera_c("c"));
  ASSERT_TRUE(o1 && o2 && l && c);
  EXPECT_EQ(o1->GetAggregate(), &a);
  null_object_c* stranger = other.AddObject(new null_object_c("s"));

  // The last two rows give the answer for an entity that isn't a direct child and for null:
  // 0xFFFFFFFF, which FindByLinkId in turn maps to null.
  const struct {
    const entity_c* entity;
    uint32_t id;
  } ids[] = {{o1, 0x10000000}, {o2, 0x10000001},       {l, 0x20000000},
             {c, 0x30000000},  {stranger, 0xFFFFFFFF}, {nullptr, 0xFFFFFFFF}};
  for (const auto& t : ids) {
    EXPECT_EQ(a.GetLinkId(t.entity), t.id);
    if (t.entity && t.id != 0xFFFFFFFF) {
      EXPECT_EQ(a.FindByLinkId(t.id), t.entity);
    }
  }
  // The first three ids have a valid kind but an index past the end: with two objects, 0x10000005
  // names nothing. The others have a kind that no child uses.
  for (uint32_t id : {0x10000005u, 0x20000001u, 0x30000001u, 0x00000000u, 0x40000000u, 0xFFFFFFFFu})
    EXPECT_EQ(a.FindByLinkId(id), nullptr) << std::hex << id;

  // Refused: null, twice, another aggregate's, the aggregate itself and an aggregate that holds it.
  EXPECT_EQ(a.AddObject(nullptr), nullptr);
  EXPECT_EQ(a.AddObject(o1), nullptr);
  EXPECT_EQ(a.AddObject(stranger), nullptr);
  EXPECT_EQ(a.AddLight(l), nullptr);
  EXPECT_EQ(other.AddCamera(c), nullptr);
  EXPECT_EQ(a.AddObject(&a), nullptr);
  // Nesting a inside its own child would make each hold the other, so the call must fail even
  // though a has no aggregate yet.
  aggregate_c* inner = new aggregate_c("inner", nullptr);
  a.AddObject(inner);
  EXPECT_EQ(inner->AddObject(&a), nullptr);
  // The three are o1, o2 and inner: a refused call adds nothing.
  EXPECT_EQ(a.GetObjectCount(), 3u);
  // Asking the wrong aggregate to remove a child returns null and leaves the child with its owner.
  EXPECT_EQ(a.RemoveObject(stranger), nullptr);
  EXPECT_EQ(stranger->GetAggregate(), &other);

  // A child added at local time 7 starts its animation then.
  a.Animate(7.0f);
  EXPECT_EQ(a.GetLocalTime(), 7.0f);
  EXPECT_EQ(a.AddObject(new null_object_c("late"))->GetTimeOffset(), 7.0f);
}

// Children keep the order in which they were added, except that whatever an entity depends on is
// moved ahead of it.
TEST(Aggregate, EntityListIsInDependencyOrder) {
  aggregate_c a("a", nullptr);
  null_object_c* o1 = a.AddObject(new null_object_c("o1"));
  null_object_c* o2 = a.AddObject(new null_object_c("o2"));
  null_object_c* o3 = a.AddObject(new null_object_c("o3"));
  o1->SetParent(o3);
  a.UpdateAll();
  // o1 comes first by insertion but needs its parent, so o3 is placed before it; o2 has no links
  // and stays last.
  EXPECT_EQ(a.GetEntityList(), (entity_list_t{o3, o1, o2}));
  o3->SetTarget(o2);
  a.UpdateAll();
  // Dependencies chain: o1 needs o3, which now needs its target o2, giving o2, o3, o1.
  EXPECT_EQ(a.GetEntityList(), (entity_list_t{o2, o3, o1}));

  // Random acyclic links among objects, lights and cameras: every entity follows its parent and its target.
  std::mt19937 rng(5);
  // Each round starts with a new aggregate, so links from one round can't affect the next.
  for (int round = 0; round < 20; ++round) {
    aggregate_c b("b", nullptr);
    std::vector<entity_c*> all;
    for (int i = 0; i < 60; ++i) {
      // Values 2 to 4 all make objects, so about three in five entities are objects and the rest
      // are split between lights and cameras.
      const int kind = int(rng() % 5);
      string_c name(std::to_string(i).c_str());
      if (kind == 0)
        all.push_back(b.AddLight(new light_c(name)));
      else if (kind == 1)
        all.push_back(b.AddCamera(new camera_c(name)));
      else
        all.push_back(b.AddObject(new null_object_c(name)));
    }
    // Links only to entities earlier in a random ranking, so none closes a cycle.
    std::vector<entity_c*> ranked = all;
    std::shuffle(ranked.begin(), ranked.end(), rng);
    // Starts at 1 because the first in the ranking has nothing before it, and rng() % 0 would be
    // undefined. About two in three get a parent and half a target; both may be the same entity.
    for (size_t i = 1; i < ranked.size(); ++i) {
      if (rng() % 3) ranked[i]->SetParent(ranked[rng() % i]);
      if (rng() % 2) ranked[i]->SetTarget(ranked[rng() % i]);
    }
    b.UpdateAll();
    const entity_list_t& list = b.GetEntityList();
    // Must hold before the order is checked, so that an entity left out or listed twice shows up
    // as a wrong size.
    ASSERT_EQ(list.size(), all.size());
    // An entity that isn't in the list gets the position list.size(), so a missing parent or
    // target fails the comparison below.
    auto at = [&](const entity_c* _e) { return std::find(list.begin(), list.end(), _e) - list.begin(); };
    for (entity_c* e : all) {
      if (e->GetParent()) {
        EXPECT_LT(at(e->GetParent()), at(e));
      }
      if (e->GetTarget()) {
        EXPECT_LT(at(e->GetTarget()), at(e));
      }
    }
  }
}

// Parent and target links count alike when looking for a cycle, and a refused link leaves the
// entity's old value, here null.
TEST(Aggregate, CyclesAreRefusedInCodeAndInFiles) {
  aggregate_c a("a", nullptr);
  null_object_c* x = a.AddObject(new null_object_c("x"));
  null_object_c* y = a.AddObject(new null_object_c("y"));
  light_c* l = a.AddLight(new light_c("l"));
  x->SetParent(y);
  y->SetTarget(l);
  l->SetParent(x);  // x -> y -> l -> x
  EXPECT_EQ(l->GetParent(), nullptr);
  // Closes the shorter loop x -> y -> x, which has no target link in it.
  y->SetParent(x);
  EXPECT_EQ(y->GetParent(), nullptr);
  a.UpdateAll();
  // x was added first but needs y, and y needs l, so the light leads the list although it is of
  // another kind.
  EXPECT_EQ(a.GetEntityList(), (entity_list_t{l, y, x}));

  // A file whose links close a cycle: the closing link is dropped and the list still sorts.
  ofs_file_c body;
  // The body is put together by hand, because links that close a cycle can't be set on live
  // entities and then saved.
  a.SaveNullBody(body);
  x->Save(body);
  y->Save(body);
  // The first id is the entity that gets the link, the second is what it points to: x gets y as
  // its parent. The next two pairs would each lead from y back to x.
  WriteTaggedPair(body, RecordTag("prnt"), 0x10000000, 0x10000001);
  WriteTaggedPair(body, RecordTag("trgt"), 0x10000001, 0x10000000);
  WriteTaggedPair(body, RecordTag("prnt"), 0x10000001, 0x10000000);
  ofs_file_c file;
  WriteRecord(file, aggregate_c::k_tag, aggregate_c::k_version, body);
  ifs_file_c in = Input(file);
  aggregate_c* loaded = aggregate_c::Load(in, nullptr);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetObjectCount(), 2u);
  // Links are taken in file order, so the first one stands and the two that come after it are
  // dropped.
  EXPECT_EQ(loaded->GetObject(0)->GetParent(), loaded->GetObject(1));
  EXPECT_EQ(loaded->GetObject(1)->GetTarget(), nullptr);
  EXPECT_EQ(loaded->GetObject(1)->GetParent(), nullptr);
  loaded->UpdateAll();
  EXPECT_EQ(loaded->GetEntityList(), (entity_list_t{loaded->GetObject(1), loaded->GetObject(0)}));
  delete loaded;
}

// Links are refused before they close a cycle; should one exist all the same, sorting still ends.
TEST(Aggregate, SortingEndsEvenOverACycle) {
  // Writes the inherited link fields directly, which skips the checks in SetParent and SetTarget
  // and so allows a real cycle.
  struct rogue_c : null_object_c {
    using null_object_c::null_object_c;
    void Force(entity_c* _parent, entity_c* _target) {
      parent = _parent;
      target = _target;
    }
  };
  aggregate_c a("a", nullptr);
  rogue_c* r[4];
  for (rogue_c*& e : r) e = static_cast<rogue_c*>(a.AddObject(new rogue_c("r")));
  // Builds r0 -> r1 -> r2 -> r0 from two parent links and a target link, with r3 hanging off the
  // loop as the target of r1.
  r[0]->Force(r[1], nullptr);
  r[1]->Force(r[2], r[3]);
  r[2]->Force(nullptr, r[0]);
  // Force bypasses the setters, so the test itself has to mark the list as out of date.
  a.InvalidateEntityList();
  a.UpdateAll();
  entity_list_t list = a.GetEntityList();
  // No order can satisfy a cycle, so both lists are sorted by address and compared as sets: each
  // entity must appear exactly once.
  std::sort(list.begin(), list.end());
  entity_list_t want(r, r + 4);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(list, want);
  // Breaks the loop before the aggregate goes out of scope, so that destruction doesn't have to
  // deal with it.
  for (rogue_c* e : r) e->Force(nullptr, nullptr);
}

// Parent and target transforms of 1,000 random cases against an independent numpy model.
TEST(Aggregate, LinkedTransformsAgreeWithTheModel) {
  // A case is 75 doubles: 48 of input, then 12 for the matrix, 12 for the inverse and 3 for the
  // angles. This has to match what the script writes.
  const int count = 1000, stride = 75;
  const std::string path = test_support::ScratchDir() + "/links.bin";
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/link_model.py", {path, std::to_string(count), "7"}),
            0);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(path);
  // 1000 cases of 75 doubles make 600,000 bytes; any other size means the layout differs and the
  // offsets below would read the wrong values.
  ASSERT_EQ(bytes.size(), size_t(count) * stride * 8);
  std::vector<double> all(bytes.size() / 8);
  // Copies the bytes rather than casting the pointer, since a byte buffer can't be read as doubles
  // directly. The values must be in this machine's byte order.
  std::memcpy(all.data(), bytes.data(), bytes.size());

  // The tolerance grows with the largest expected value but never falls below 1e-5: if that value
  // is 50, each element may be off by 5e-4. The negated <= also makes a NaN fail, which a plain >
  // would let through.
  auto close = [](const float* _got, const double* _want, int _n) {
    double scale = 1.0;
    for (int i = 0; i < _n; ++i) scale = std::max(scale, std::fabs(_want[i]));
    for (int i = 0; i < _n; ++i)
      if (!(std::fabs(_got[i] - _want[i]) <= 1e-5 * scale)) return false;
    return true;
  };
  int nested_cases = 0;
  for (int i = 0; i < count; ++i) {
    const double* c = &all[size_t(i) * stride];
    auto v = [&](int k) { return vector3_c(float(c[k]), float(c[k + 1]), float(c[k + 2])); };
    auto e = [&](int k) { return euler_c(float(c[k]), float(c[k + 1]), float(c[k + 2])); };
    // Input starts with this flag, then the holder's position, rotation and scale at 1, 4 and 7.
    // Those nine values are used only when the flag is set.
    const bool nested = c[0] != 0;
    nested_cases += nested;

    aggregate_c root("root", nullptr);
    // Without nesting the entities go straight into root, so the same code below serves both kinds
    // of case.
    aggregate_c* holder = &root;
    if (nested) {
      holder = new aggregate_c("n", nullptr);
      holder->SetPosition(v(1));
      holder->SetRotation(e(4));
      holder->SetScale(v(7));
      root.AddObject(holder);
    }
    // Added child first, so the list has to be sorted before the child can be updated.
    null_object_c* child = holder->AddObject(new null_object_c("c"));
    null_object_c* target = holder->AddObject(new null_object_c("t"));
    null_object_c* parent = holder->AddObject(new null_object_c("p"));
    parent->SetPosition(v(10));
    parent->SetRotation(e(13));
    parent->SetScale(v(16));
    parent->SetPivotPosition(v(19));
    parent->SetPivotRotation(e(22));
    // In these cases the target moves with the same parent as the child, so its own position alone
    // doesn't say where it is.
    if (c[25] != 0) target->SetParent(parent);
    target->SetPosition(v(26));
    target->SetRotation(e(29));
    // One value serves all three axes, so the target's scale is uniform, unlike the parent's and
    // the child's.
    target->SetScale(vector3_c(float(c[32]), float(c[32]), float(c[32])));
    child->SetPosition(v(33));
    child->SetRotation(e(36));
    child->SetScale(v(39));
    child->SetPivotPosition(v(42));
    child->SetPivotRotation(e(45));
    child->SetParent(parent);
    child->SetTarget(target);
    ASSERT_EQ(child->GetParent(), parent);
    ASSERT_EQ(child->GetTarget(), target);

    // The outer aggregate goes first, because the children's matrices build on the holder's, which
    // belongs to root's entities.
    root.UpdateAll();
    if (nested) holder->UpdateAll();
    // Expected values follow the 48 inputs: matrix at 0, inverse at 12, heading, pitch and bank at
    // 24 to 26.
    const double* r = c + 48;
    const euler_c& rot = child->GetRotation();
    // The matrix is compared as 12 consecutive floats, four rows of three.
    ASSERT_TRUE(close(&child->GetMatrix().m[0][0], r, 12)) << "matrix, case " << i;
    ASSERT_TRUE(close(&child->GetInverseMatrix().m[0][0], r + 12, 12)) << "inverse, case " << i;
    ASSERT_NEAR(rot.heading, r[24], 1e-5) << "case " << i;
    ASSERT_NEAR(rot.pitch, r[25], 1e-5) << "case " << i;
    // Bank has no tolerance: it must equal the model's value once that is rounded to float.
    ASSERT_EQ(rot.bank, float(r[26])) << "case " << i;
  }
  // Guards against input that hardly tests nesting: more than 250 of the 1000 cases must use a
  // holder.
  EXPECT_GT(nested_cases, count / 4);
}

// Links must be cleared whichever way an entity leaves, for all kinds of child and for both parent
// and target links.
TEST(Aggregate, RemovingOrDestroyingAnEntityClearsLinksToIt) {
  aggregate_c a("a", nullptr);
  probe_c* p = new probe_c("p");
  probe_c* q = new probe_c("q");
  a.AddObject(p);
  a.AddObject(q);
  p->SetPosition(vector3_c(-10, 0, 0));
  null_object_c* child = a.AddObject(new null_object_c("child"));
  null_object_c* watcher = a.AddObject(new null_object_c("watcher"));
  light_c* l = a.AddLight(new light_c("l"));
  camera_c* cam = a.AddCamera(new camera_c("cam"));
  child->SetParent(p);
  watcher->SetTarget(p);
  l->SetParent(p);
  cam->SetTarget(p);
  p->SetParent(q);
  // p's box reaches 1 to the left of its position at -10. Asking now also gets the box computed
  // before the removal, so the later request shows that it is worked out again.
  EXPECT_FLOAT_EQ(a.GetBoundingBox().GetMin().x, -11.0f);

  // Clears links in both directions: those that name p, and p's own link to q, which stays behind.
  EXPECT_EQ(a.RemoveObject(p), p);
  EXPECT_EQ(p->GetAggregate(), nullptr);
  EXPECT_EQ(p->GetParent(), nullptr);
  for (entity_c* e : std::vector<entity_c*>{child, l}) EXPECT_EQ(e->GetParent(), nullptr);
  for (entity_c* e : std::vector<entity_c*>{watcher, cam}) EXPECT_EQ(e->GetTarget(), nullptr);
  EXPECT_EQ(a.GetObjectCount(), 3u);
  // The box follows on the next request: only q is left.
  EXPECT_FLOAT_EQ(a.GetBoundingBox().GetMin().x, -1.0f);
  // A removed entity is no longer the aggregate's, so the test has to delete it.
  delete p;

  // Destroying: the destructor leaves the aggregate, and no link may keep pointing at it.
  watcher->SetTarget(q);
  cam->SetParent(q);
  delete q;
  EXPECT_EQ(a.GetObjectCount(), 2u);
  EXPECT_EQ(watcher->GetTarget(), nullptr);
  EXPECT_EQ(cam->GetParent(), nullptr);
  a.UpdateAll();  // would read the destroyed entity otherwise
  // Left are child, watcher, the light and the camera; the list covers all three kinds.
  EXPECT_EQ(a.GetEntityList().size(), 4u);

  delete l;
  EXPECT_EQ(a.GetLightCount(), 0u);
  EXPECT_EQ(a.RemoveCamera(cam), cam);
  // The camera has already left, so a second removal finds nothing and returns null.
  EXPECT_EQ(a.RemoveCamera(cam), nullptr);
  delete cam;
  EXPECT_EQ(a.GetCameraCount(), 0u);
}

// A link between children must end up on the copy's own child at the same index, not on the
// source's.
TEST(Aggregate, CopiesCloneChildrenAndRelinkThem) {
  aggregate_c a("a", nullptr);
  null_object_c* o = a.AddObject(new null_object_c("o"));
  aggregate_c* inner = new aggregate_c("inner", nullptr);
  a.AddObject(inner);
  null_object_c* deep = inner->AddObject(new null_object_c("deep"));
  light_c* l = inner->AddLight(new light_c("il"));
  // This link lies wholly inside the nested aggregate, so it is right only if the nested copy
  // relinks its children too.
  l->SetParent(deep);
  camera_c* cam = a.AddCamera(new camera_c("cam"));
  cam->SetTarget(o);
  // The parent is the nested aggregate itself, which is object 1 of a and must map to object 1 of
  // the copy.
  cam->SetParent(inner);
  // Builds the source's list before cloning; the size check on the copy's list depends on it.
  a.UpdateAll();

  aggregate_c* copy = static_cast<aggregate_c*>(a.Clone());
  ASSERT_EQ(copy->GetObjectCount(), 2u);
  ASSERT_EQ(copy->GetCameraCount(), 1u);
  camera_c* ccam = copy->GetCamera(0);
  EXPECT_NE(ccam, cam);
  EXPECT_EQ(ccam->GetAggregate(), copy);
  EXPECT_EQ(ccam->GetTarget(), copy->GetObject(0));
  EXPECT_EQ(ccam->GetParent(), copy->GetObject(1));
  aggregate_c* cinner = dynamic_cast<aggregate_c*>(copy->GetObject(1));
  ASSERT_NE(cinner, nullptr);
  EXPECT_NE(cinner, inner);
  EXPECT_EQ(cinner->GetLight(0)->GetParent(), cinner->GetObject(0));
  EXPECT_EQ(cinner->GetObject(0)->GetName(), string_c("deep"));
  // The source's list was built, so the copy's is too.
  EXPECT_EQ(copy->GetEntityList().size(), 3u);
  EXPECT_EQ(copy->GetEntityList().front(), copy->GetObject(0));
  delete copy;
  // Deleting the copy must leave the source's links alone.
  EXPECT_EQ(cam->GetTarget(), o);
}

// Uses values that differ from one another and links of each kind, so that a dropped or swapped
// field shows when the saved bytes are compared.
TEST(Aggregate, RecordsRoundTripWithLinksAndNestedAggregates) {
  aggregate_c a("root", nullptr);
  null_object_c* n1 = a.AddObject(new null_object_c("n1"));
  n1->SetPosition(vector3_c(1, 2, 3));
  aggregate_c* inner = new aggregate_c("inner", nullptr);
  a.AddObject(inner);
  null_object_c* m1 = inner->AddObject(new null_object_c("m1"));
  light_c* il = inner->AddLight(new light_c("il"));
  il->SetParent(m1);
  inner->SetGroupMask(5);
  null_object_c* n2 = a.AddObject(new null_object_c("n2"));
  n2->SetDistanceDissolve(3, 9);
  light_c* l1 = a.AddLight(new light_c("l1"));
  l1->SetColor(vector3_c(1, 0.5f, 0.25f));
  l1->SetType(k_light_spot);
  l1->SetConeAngles(0.2f, 0.7f);
  l1->SetParent(n1);
  camera_c* c1 = a.AddCamera(new camera_c("c1"));
  c1->SetZoom(2.0f);
  c1->SetParent(inner);
  c1->SetTarget(n2);

  ofs_file_c first;
  a.Save(first);
  const std::vector<uint8_t> bytes = Bytes(first);
  EXPECT_EQ(Dword(bytes, 0), RecordTag("AGGR"));
  EXPECT_EQ(Dword(bytes, 4), 6u);
  // The header is 12 bytes: tag, version and body length, and the length doesn't count the header
  // itself.
  EXPECT_EQ(Dword(bytes, 8), bytes.size() - 12);
  // Links of the nested aggregate come inside its own body, before the outer ones: cameras, then lights.
  const std::vector<std::vector<uint32_t>> links = LinkRecords(bytes);
  // Ids are relative to the aggregate whose body holds the link. So il -> m1 and l1 -> n1 give
  // identical records, one from inner's body and one from the root's.
  const std::vector<std::vector<uint32_t>> want = {{RecordTag("prnt"), 0x20000000, 0x10000000},
                                                   {RecordTag("prnt"), 0x30000000, 0x10000001},
                                                   {RecordTag("trgt"), 0x30000000, 0x10000002},
                                                   {RecordTag("prnt"), 0x20000000, 0x10000000}};
  EXPECT_EQ(links, want);

  ifs_file_c in = Input(first);
  aggregate_c* loaded = aggregate_c::Load(in, nullptr);
  ASSERT_NE(loaded, nullptr);
  // The reader must stop exactly at the end of its record, or whatever follows in a stream would
  // be misread.
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_EQ(loaded->GetName(), string_c("root"));
  ASSERT_EQ(loaded->GetObjectCount(), 3u);
  ASSERT_EQ(loaded->GetLightCount(), 1u);
  ASSERT_EQ(loaded->GetCameraCount(), 1u);
  aggregate_c* linner = dynamic_cast<aggregate_c*>(loaded->GetObject(1));
  ASSERT_NE(linner, nullptr);
  EXPECT_EQ(linner->GetGroupMask(), 5u);
  ASSERT_EQ(linner->GetLightCount(), 1u);
  EXPECT_EQ(linner->GetLight(0)->GetParent(), linner->GetObject(0));
  EXPECT_EQ(loaded->GetLight(0)->GetParent(), loaded->GetObject(0));
  EXPECT_EQ(loaded->GetLight(0)->GetType(), k_light_spot);
  EXPECT_EQ(loaded->GetCamera(0)->GetParent(), linner);
  EXPECT_EQ(loaded->GetCamera(0)->GetTarget(), loaded->GetObject(2));
  EXPECT_EQ(loaded->GetCamera(0)->GetZoom(), 2.0f);

  ofs_file_c second;
  loaded->Save(second);
  // Saving what was loaded must give the same bytes, which also covers fields not checked one by
  // one, such as the dissolve distances.
  EXPECT_EQ(Bytes(second), bytes);
  delete loaded;

  // WriteBody is the record's body block alone, as the scene body embeds it.
  ofs_file_c body;
  a.WriteBody(body);
  // Skipping 8 bytes drops the tag and the version but keeps the length, so the block begins with
  // its own size.
  EXPECT_EQ(Bytes(body), std::vector<uint8_t>(bytes.begin() + 8, bytes.end()));
}

// A record with an unknown version must be stepped over by its length, leaving the reader at the
// next record whatever kind that is.
TEST(Aggregate, ReadingRecoversAfterChildrenOfUnknownVersions) {
  aggregate_c a("a", nullptr);
  // Eight bytes of payload that no reader should interpret; only the length written in front of
  // them matters.
  ofs_file_c junk;
  junk << 1.0f << 2.0f;
  ofs_file_c body;
  a.SaveNullBody(body);
  WriteRecord(body, null_object_c::k_tag, 4, junk);  // an object the readers skip
  camera_c("cam").Save(body);                        // read by the camera reader again, not as a link
  WriteRecord(body, light_c::k_tag, 6, junk);        // a skipped light
  null_object_c("obj").Save(body);
  WriteRecord(body, camera_c::k_tag, 3, junk);  // a skipped camera, then another camera
  camera_c("cam2").Save(body);
  // Ids count only the children that were loaded: the object with version 4 takes no index, so
  // 0x10000000 is "obj" and 0x30000000 is "cam".
  WriteTaggedPair(body, RecordTag("trgt"), 0x30000000, 0x10000000);
  WriteTaggedPair(body, RecordTag("prnt"), 0x10000007, 0x30000000);  // names no child: ignored
  WriteTaggedPair(body, RecordTag("xtra"), 1, 2);                    // unknown: skipped
  ofs_file_c file;
  WriteRecord(file, aggregate_c::k_tag, aggregate_c::k_version, body);
  // A whole aggregate of an unknown version, followed by a valid object that shows the stream is
  // still in step.
  WriteRecord(file, aggregate_c::k_tag, 5, junk);
  null_object_c("after").Save(file);

  ifs_file_c in = Input(file);
  // The version messages go to stdout, so the capture has to span all three loads.
  testing::internal::CaptureStdout();
  aggregate_c* loaded = aggregate_c::Load(in, nullptr);
  aggregate_c* old = aggregate_c::Load(in, nullptr);
  null_object_c* after = LoadObject(in, nullptr);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(old, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetName(), string_c("after"));
  size_t lines = 0;
  for (size_t at = log.find("Invalid version"); at != std::string::npos; at = log.find("Invalid version", at + 1))
    ++lines;
  // Three come from the skipped children and one from the aggregate with version 5.
  EXPECT_EQ(lines, 4u) << log;
  ASSERT_EQ(loaded->GetCameraCount(), 2u);
  ASSERT_EQ(loaded->GetObjectCount(), 1u);
  EXPECT_EQ(loaded->GetLightCount(), 0u);
  EXPECT_EQ(loaded->GetCamera(0)->GetName(), string_c("cam"));
  EXPECT_EQ(loaded->GetCamera(1)->GetName(), string_c("cam2"));
  EXPECT_EQ(loaded->GetCamera(0)->GetTarget(), loaded->GetObject(0));
  EXPECT_EQ(loaded->GetObject(0)->GetParent(), nullptr);
  delete loaded;
  delete after;

  // LoadObject reaches the AGGR reader for aggregates held in other records.
  ofs_file_c plain;
  aggregate_c("plain", nullptr).Save(plain);
  ifs_file_c pin = Input(plain);
  null_object_c* object = LoadObject(pin, nullptr);
  ASSERT_NE(dynamic_cast<aggregate_c*>(object), nullptr);
  EXPECT_EQ(object->GetName(), string_c("plain"));
  delete object;
}

namespace {

// An aggregate of three probes in a scene whose camera looks along +z from the origin.
struct frame_fixture_t {
  scene_c scene{"scene", nullptr};
  camera_c* camera = nullptr;
  aggregate_c* aggregate = nullptr;
  probe_c* probes[3] = {};

  // The three probes stay at the aggregate's origin, so its position and scale alone decide where
  // the box lies.
  explicit frame_fixture_t(const vector3_c& _position, const vector3_c& _scale = vector3_c(1, 1, 1)) {
    camera = scene.AddCamera(new camera_c("camera"));
    aggregate = new aggregate_c("a", nullptr);
    aggregate->SetPosition(_position);
    aggregate->SetScale(_scale);
    scene.AddObject(aggregate);
    // The nearest answer is shared by probes 1 and 2, which lets the ray test check how a tie is
    // settled.
    const float hits[3] = {5, 3, 3};
    for (int i = 0; i < 3; ++i) probes[i] = static_cast<probe_c*>(aggregate->AddObject(new probe_c("p", hits[i])));
    // Matrices come first, then the bounding box that is built on them, so that each test starts
    // with both up to date.
    scene.UpdateAll();
    aggregate->GetBoundingBox();
    camera->SetProjection(640, 480, 1, 1, FLT_MAX);
  }
  int Animations() const { return probes[0]->animations; }
};

}  // namespace

TEST(Aggregate, CollectTestsItsBoxAndPassesTheMaskOn) {
  // A mask bit stands for a plane the box is known to be inside of, and 127 has all of them set.
  // Given 127, the aggregate skips its own test, which is why the third case is collected from
  // behind the camera. In the fourth the box spans x from -5.2 to -3.2 and crosses the left plane,
  // so only that bit is cleared and the children still test against it.
  const struct {
    const char* what;
    vector3_c position;
    uint32_t given, flags_off;
    float dissolve;
    bool collected;
    uint32_t mask;
  } cases[] = {
      {"wholly inside", {0, 0, 10}, 0, 0, 0, true, 127},
      {"behind the camera", {0, 0, -10}, 0, 0, 0, false, 0},
      {"caller inside: no test", {0, 0, -10}, 127, 0, 0, true, 127},
      {"across the left plane", {-4.2f, 0, 10}, 0, 0, 0, true, 127 & ~uint32_t(k_clip_left)},
      {"not drawn", {0, 0, 10}, 127, k_render_drawn, 0, false, 0},
      {"dissolved", {0, 0, 10}, 127, 0, 1, false, 0},
  };
  for (const auto& t : cases) {
    frame_fixture_t f(t.position);
    f.aggregate->ClearFlags(t.flags_off);
    f.aggregate->SetDissolve(t.dissolve);
    // No case expects 99, so a Collect that returns without writing the mask would be noticed.
    f.aggregate->SetClipMask(99);
    object_list_t lists[4];
    // Setting up may already have animated the probes, so only the change from here on counts.
    const int before = f.Animations();
    EXPECT_EQ(f.aggregate->Collect(lists, &f.scene, t.given), t.collected) << t.what;
    EXPECT_EQ(f.aggregate->GetClipMask(), t.mask) << t.what;
    EXPECT_EQ(lists[0].size(), t.collected ? 3u : 0u) << t.what;
    if (t.collected) {
      EXPECT_EQ(f.probes[2]->given_mask, t.mask) << t.what;
    }
    // Children are animated only when the aggregate is visible.
    EXPECT_EQ(f.Animations() > before, t.collected) << t.what;
  }
  // Without a current camera nothing can be collected.
  frame_fixture_t f({0, 0, 10});
  // Removal hands the camera back to the test, which then deletes it.
  f.scene.RemoveCamera(f.camera);
  delete f.camera;
  object_list_t lists[4];
  EXPECT_FALSE(f.aggregate->Collect(lists, &f.scene, 0));
}

// The aggregate checks the ray against its own bounds first, then asks its children and keeps the
// smallest distance within the maximum.
TEST(Aggregate, RayTestKeepsTheNearestAnswer) {
  frame_fixture_t f({0, 0, 10}, {2, 2, 2});
  const vector3_c ahead(0, 0, 1);
  // Scaled by 2 about z = 10, the box covers -2 to 2 in x and 8 to 12 in z. An origin at x = 1.5
  // therefore hits, though it would miss the unscaled box. The sphere around it has a radius of
  // about 3.46 and begins near z = 6.54, beyond a reach of 6. In the last case the ray starts
  // inside, but the probes' 3 exceeds 2.5.
  const struct {
    const char* what;
    vector3_c origin, direction;
    float max;
    bool hit;
  } cases[] = {
      {"straight in", {0, 0, 0}, ahead, FLT_MAX, true},
      {"through the scaled box", {1.5f, 0, 0}, ahead, FLT_MAX, true},
      {"past the scaled box", {2.5f, 0, 0}, ahead, FLT_MAX, false},
      {"away from it", {0, 0, 0}, {0, 0, -1}, FLT_MAX, false},
      {"sphere out of reach", {0, 0, 0}, ahead, 6.0f, false},
      {"from inside", {0, 0, 10}, {1, 0, 0}, FLT_MAX, true},
      {"answers beyond the maximum", {0, 0, 9}, ahead, 2.5f, false},
  };
  for (const auto& t : cases) {
    hit_t hit;
    // A distance no probe returns: it must still be there after a miss, as a failed test may not
    // alter the record.
    hit.distance = -1;
    EXPECT_EQ(f.aggregate->RayTest(hit, ray_t(t.origin, t.direction), false, false, t.max), t.hit) << t.what;
    if (t.hit) {
      EXPECT_EQ(hit.distance, 3.0f) << t.what;
      EXPECT_EQ(hit.object, f.probes[1]) << t.what;  // the first of two equal answers
    } else {
      EXPECT_EQ(hit.distance, -1.0f) << t.what;
    }
  }
  hit_t hit;
  // Without this flag the aggregate turns rays away for all its children, whatever their own flags
  // are.
  f.aggregate->ClearFlags(k_render_ray_test);
  EXPECT_FALSE(f.aggregate->RayTest(hit, ray_t({0, 0, 0}, ahead), false, false, FLT_MAX));
  // With no children there is no valid box, and the test must end in a miss.
  aggregate_c empty("empty", nullptr);
  EXPECT_FALSE(empty.RayTest(hit, ray_t({0, 0, 0}, ahead), false, false, FLT_MAX));
}

TEST(Aggregate, CollectByGroupAndShadowCasters) {
  frame_fixture_t f({0, 0, 10});
  // Groups are bits: probe 0 answers to 1 and probe 1 to 2. The aggregate's own mask is checked
  // before the children are asked.
  f.probes[0]->SetGroupMask(1);
  f.probes[1]->SetGroupMask(2);
  f.probes[2]->SetFlags(k_render_shadow);
  object_list_t list;
  EXPECT_FALSE(f.aggregate->CollectByGroup(list, 1));  // its own mask is 0
  f.aggregate->SetGroupMask(3);
  int before = f.Animations();
  // 3 & 2 is not zero, so the aggregate lets the request through, and of the probes only number 1
  // has that bit.
  EXPECT_TRUE(f.aggregate->CollectByGroup(list, 2));
  EXPECT_EQ(list, object_list_t{f.probes[1]});
  EXPECT_GT(f.Animations(), before);  // not collected this frame: caught up first
  list.clear();
  // 3 & 4 is zero, so the request stops at the aggregate.
  EXPECT_FALSE(f.aggregate->CollectByGroup(list, 4));

  // Probe 2 has the shadow flag but the aggregate doesn't, and the aggregate's flag decides first.
  EXPECT_FALSE(f.aggregate->CollectShadowCaster(list, f.camera));
  f.aggregate->SetFlags(k_render_shadow);
  list.clear();
  // A mask other than zero marks the aggregate as collected, so its children count as animated
  // already.
  f.aggregate->SetClipMask(127);  // collected this frame: no catch-up
  before = f.Animations();
  EXPECT_TRUE(f.aggregate->CollectShadowCaster(list, f.camera));
  EXPECT_EQ(list, object_list_t{f.probes[2]});
  EXPECT_EQ(f.Animations(), before);
}

TEST(Aggregate, EntityTreeFunctions) {
  aggregate_c root("root", nullptr);
  aggregate_c* nested = new aggregate_c("nested", nullptr);
  root.AddObject(nested);
  null_object_c* leaf = nested->AddObject(new null_object_c("leaf"));
  light_c* light = nested->AddLight(new light_c("light"));
  leaf->SetPosition(vector3_c(1, 0, 0));
  FreezeEntityTree(&root, true);
  for (entity_c* e : std::vector<entity_c*>{&root, nested, leaf}) EXPECT_TRUE(e->IsFrozen());
  EXPECT_FALSE(light->IsFrozen());  // lights are not part of the tree

  nested->SetPosition(vector3_c(0, 5, 0));
  UpdateEntityTree(&root);  // frozen: nothing moves
  // The leaf was frozen before its first update, so its matrix still has x = 0 although its
  // position says 1.
  EXPECT_EQ(leaf->GetMatrix().m[3][0], 0.0f);
  // Updates the matrices in spite of the freeze and leaves every entity frozen afterwards.
  RefreshFrozenEntityTree(&root);
  for (entity_c* e : std::vector<entity_c*>{&root, nested, leaf}) EXPECT_TRUE(e->IsFrozen());
  EXPECT_EQ(nested->GetMatrix().m[3][1], 5.0f);
  // The leaf's own offset gives x = 1 and its parent aggregate gives y = 5, so the refresh went
  // from the top down.
  EXPECT_EQ(leaf->GetMatrix().m[3][0], 1.0f);
  EXPECT_EQ(leaf->GetMatrix().m[3][1], 5.0f);

  UnfreezeEntityTree(&root);
  EXPECT_FALSE(leaf->IsFrozen());
  nested->SetPosition(vector3_c(0, 7, 0));
  UpdateEntityTreeIfAny(&root);
  EXPECT_EQ(leaf->GetMatrix().m[3][1], 7.0f);
  // Null must be accepted by each of these. FreezeEntityTree takes a second argument and so can't
  // be in the same list.
  for (auto f : {UpdateEntityTree, RefreshFrozenEntityTree, UpdateEntityTreeIfAny, UnfreezeEntityTree}) f(nullptr);
  FreezeEntityTree(nullptr, true);
}

TEST(Aggregate, PrepareRendererAndSymbols) {
  aggregate_c a("a", nullptr);
  probe_c* p = new probe_c("p");
  a.AddObject(p);
  p->SetPosition(vector3_c(0, 2, 0));
  aggregate_c* inner = new aggregate_c("inner", nullptr);
  a.AddObject(inner);
  inner->AddObject(new null_object_c("mark (SYMBOL)"));
  inner->AddObject(new null_object_c("kept"));
  a.AddObject(new null_object_c("x (Symbol)"));
  a.Prepare();
  // Counts p, inner and the symbol object; the two objects in inner belong to inner's list.
  EXPECT_EQ(a.GetEntityList().size(), 3u);
  EXPECT_FALSE(a.GetFlags(k_aggregate_bounds_dirty | k_aggregate_order_dirty | k_aggregate_list_dirty));
  // p sits at y = 2 and its box adds 1.
  EXPECT_EQ(a.GetBoundingBox().GetMax().y, 3.0f);

  recording_renderer_c renderer;
  a.SetRenderer(&renderer);
  EXPECT_EQ(a.GetRenderer(), &renderer);
  EXPECT_EQ(inner->GetRenderer(), &renderer);
  // The renderer is declared after a and so is destroyed before it; clearing the pointer keeps a
  // from holding a dead renderer.
  a.SetRenderer(nullptr);

  // The name match ignores case, since both "(SYMBOL)" and "(Symbol)" go, and it reaches into
  // nested aggregates.
  a.RemoveSymbols();
  EXPECT_EQ(a.GetObjectCount(), 2u);
  ASSERT_EQ(inner->GetObjectCount(), 1u);
  EXPECT_EQ(inner->GetObject(0)->GetName(), string_c("kept"));
}

TEST(Aggregate, SymbolsWithoutTheLayerReaderAreOnlyRemoved) {
  const import_hooks_t saved = GetImportHooks();
  import_hooks_t others;  // every reader but the one that builds the templates
  others.load_object = [](ifs_file_c&, renderer_c*) -> geom_object_c* { return nullptr; };
  others.load_aggregate = [](ifs_file_c&, renderer_c*) -> aggregate_c* { return nullptr; };
  // Runs once with no hooks at all and once with the two above, as both must lead to the same
  // result.
  for (const import_hooks_t& hooks : {import_hooks_t(), others}) {
    SetImportHooks(hooks);
    aggregate_c a("a", nullptr);
    a.AddObject(new null_object_c("Box"));
    a.AddObject(new null_object_c("Box (Symbol)"));
    a.AddLight(new light_c("Sun"));
    auto* inner = new aggregate_c("inner", nullptr);
    inner->AddCamera(new camera_c("Eye"));
    inner->AddObject(new null_object_c("Eye (Symbol)"));
    a.AddObject(inner);
    a.AddSymbols(2.0f);
    // Box and inner remain: the symbol is removed and nothing is put in its place. The light and
    // the nested camera gain nothing either.
    ASSERT_EQ(a.GetObjectCount(), 2u);
    EXPECT_EQ(a.GetObject(0)->GetName(), string_c("Box"));
    EXPECT_EQ(inner->GetObjectCount(), 0u);
    EXPECT_EQ(a.GetLights().size(), 1u);
    EXPECT_EQ(inner->GetCameras().size(), 1u);
  }
  SetImportHooks(saved);
}

TEST(Aggregate, NestingDeeperThanAnySceneIsCut) {
  aggregate_c outer("outer", nullptr);
  aggregate_c* at = &outer;
  // Each pass adds a level below the last, so with outer there are 301.
  for (int i = 0; i < 300; ++i) at = static_cast<aggregate_c*>(at->AddObject(new aggregate_c("n", nullptr)));
  ofs_file_c file;
  outer.Save(file);
  ifs_file_c in = Input(file);
  aggregate_c* loaded = aggregate_c::Load(in, nullptr);
  ASSERT_NE(loaded, nullptr);
  // The levels that are cut must still be read past, leaving the stream at the end of the outer
  // record.
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  int levels = 1;
  for (const aggregate_c* a = loaded; a->GetObjectCount(); a = static_cast<const aggregate_c*>(a->GetObject(0)))
    ++levels;
  // The loaded root and 128 levels below it; the count starts at 1 for the root.
  EXPECT_EQ(levels, 129);
  delete loaded;
}

TEST(Aggregate, ForeignInputGoesToTheImportHook) {
  const std::vector<uint8_t> bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', '2'};
  ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
  EXPECT_EQ(aggregate_c::Load(in, nullptr), nullptr);  // nothing registered: not recognised
  // Input that isn't recognised must be left unread, so that the same stream can be offered to the
  // hook below.
  EXPECT_EQ(in.GetPosition(), 0u);

  const import_hooks_t saved = GetImportHooks();
  import_hooks_t hooks = saved;
  hooks.load_aggregate = [](ifs_file_c& _file, renderer_c* _renderer) -> aggregate_c* {
    uint32_t magic = 0;
    // Peeks, so the position stays put when the hook declines the input.
    if (!_file.PeekDwordAligned(&magic) || magic != RecordTag("FORM")) return nullptr;
    // Moves to the end of the input, which the position check after the load confirms.
    _file.Seek(0, 2);
    aggregate_c* a = new aggregate_c("imported", _renderer);
    a->AddObject(new null_object_c("layer"));
    return a;
  };
  SetImportHooks(hooks);
  aggregate_c* imported = aggregate_c::Load(in, nullptr);
  // Restored before the first assertion on the result, so a failure there can't leave the hook in
  // place for later tests.
  SetImportHooks(saved);
  ASSERT_NE(imported, nullptr);
  EXPECT_EQ(imported->GetName(), string_c("imported"));
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  delete imported;
}

TEST(Aggregate, AFileCutShortLoadsWhatIsWholeAndSaysSo) {
  aggregate_c a("root", nullptr);
  std::vector<std::vector<uint8_t>> children;
  for (int i = 0; i < 6; ++i) {
    null_object_c* child = a.AddObject(new null_object_c(("n" + std::to_string(i)).c_str()));
    child->SetPosition(vector3_c(float(i), 0, 0));
    // Keeps the child's record as saved on its own, to be searched for in the aggregate's bytes.
    // Names and positions differ, so each search finds its own child.
    children.push_back(Saved(*child));
  }
  ofs_file_c out;
  a.Save(out);
  const std::vector<uint8_t> bytes = Bytes(out);
  // Where each child's record ends in the file.
  std::vector<size_t> ends;
  for (const std::vector<uint8_t>& child : children) {
    const auto at = std::search(bytes.begin(), bytes.end(), child.begin(), child.end());
    ASSERT_NE(at, bytes.end());
    ends.push_back(size_t(at - bytes.begin()) + child.size());
  }
  for (int k = 0; k < 20; ++k) {
    // Spreads 20 cuts evenly: k = 0 leaves just the 12-byte header and k = 19 everything but the
    // last byte. Multiplying before dividing keeps the steps even.
    const size_t cut = 12 + (bytes.size() - 13) * size_t(k) / 19;
    SCOPED_TRACE(cut);
    ifs_file_c in(bytes.data(), uint32_t(cut));
    testing::internal::CaptureStdout();
    std::unique_ptr<null_object_c> loaded(LoadObject(in, nullptr));
    const std::string log = testing::internal::GetCapturedStdout();
    auto* aggregate = dynamic_cast<aggregate_c*>(loaded.get());
    // Even the header alone must give an aggregate, if an empty one.
    ASSERT_NE(aggregate, nullptr);
    // Compares the entire output, so a cut inside a child must not add messages of its own.
    EXPECT_EQ(log, "[" + std::string(in.GetName().GetData()) + "] Record AGGR cut short\n");
    // A record that ends exactly at the cut is complete and counts as whole.
    const size_t whole = size_t(std::count_if(ends.begin(), ends.end(), [&](size_t _end) { return _end <= cut; }));
    // At least, not exactly: the child that the cut runs through may or may not be loaded, and the
    // test accepts both.
    ASSERT_GE(aggregate->GetObjectCount(), whole);
    for (size_t i = 0; i < whole; ++i) {
      EXPECT_EQ(aggregate->GetObject(uint32_t(i))->GetName(), string_c(("n" + std::to_string(i)).c_str()));
      EXPECT_EQ(aggregate->GetObject(uint32_t(i))->GetPosition().x, float(i));
    }
  }
  // The whole file says nothing.
  ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
  testing::internal::CaptureStdout();
  std::unique_ptr<null_object_c> loaded(LoadObject(in, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
