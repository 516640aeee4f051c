// The scene graph's readers falling back on the LightWave importer, and the marker symbols it builds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "captured_logs.h"
#include "import_3ds_test.h"
#include "support.h"
#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/mesh.h"

namespace {

// Both interop tests read this file from the system's assimp models and depend on its being
// installed there. The symbol test below builds its own scene and does not.
const std::string k_hierarchy = "/usr/share/assimp/models/LWO/LWO2/hierarchy.lwo";

TEST(LwoHooksInteropTest, ObjectAndAggregateReaders) {
  ifs_file_c file(k_hierarchy.c_str());
  std::unique_ptr<geom_object_c> object;
  // The log is caught and dropped: these tests do not depend on what the importer says about this
  // file.
  Logged([&] { object.reset(geom_object_c::Load(file, nullptr)); });
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(object->GetName().GetData(), "hierarchy:ChildOfRoot1");  // layer 1, the lowest named one
  EXPECT_EQ(object->GetMeshCount(), 1u);
  // Only one layer became the object, but the position is at the end of the file: the reader takes
  // the file as a whole.
  EXPECT_EQ(file.GetPosition(), file.GetSize());

  // The first file stands at its end by now, so the second reader gets a fresh one.
  ifs_file_c again(k_hierarchy.c_str());
  std::unique_ptr<aggregate_c> aggregate;
  Logged([&] { aggregate.reset(aggregate_c::Load(again, nullptr)); });
  ASSERT_NE(aggregate, nullptr);
  EXPECT_STREQ(aggregate->GetName().GetData(), "hierarchy");
  EXPECT_EQ(aggregate->GetObjectCount(), 4u);
  EXPECT_EQ(again.GetPosition(), again.GetSize());

  // Not an object file: nothing read.
  const uint8_t other[] = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', 'B'};
  ifs_file_c lwob(other, sizeof(other));
  EXPECT_EQ(geom_object_c::Load(lwob, nullptr), nullptr);
  EXPECT_EQ(aggregate_c::Load(lwob, nullptr), nullptr);
  // Both readers refused the data and put the position back at 0. The second call depends on that,
  // as it starts where the first one left off.
  EXPECT_EQ(lwob.GetPosition(), 0u);
}

TEST(LwoHooksInteropTest, AnObjectFileInsideAnAggregateIsReadOnce) {
  ofs_file_c out;
  aggregate_c("Outer", nullptr).Save(out);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  const std::vector<uint8_t> lwo = test_support::ReadBytes(k_hierarchy);
  // The record is tag, version and one block (a u32 length, then the body): the object file ends the body.
  const uint32_t length = GetLe32(&bytes[8]) + uint32_t(lwo.size());
  // Tag, version and length are 4 bytes each, so the length is at offset 8 and the body starts at
  // 12. This makes sure that the body is the last thing in the record; only then does appending
  // bytes extend it.
  ASSERT_EQ(bytes.size(), 12 + GetLe32(&bytes[8]));
  // With the old length the appended file would lie behind the block instead of inside it.
  PutLe32(&bytes[8], length);
  bytes.insert(bytes.end(), lwo.begin(), lwo.end());
  ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
  std::unique_ptr<aggregate_c> outer;
  Logged([&] { outer.reset(aggregate_c::Load(file, nullptr)); });
  ASSERT_NE(outer, nullptr);
  // Read on its own as an aggregate the same file gives four objects; inside a body it counts as
  // one.
  ASSERT_EQ(outer->GetObjectCount(), 1u);
  EXPECT_EQ(file.GetPosition(), file.GetSize());
}

TEST(LwoHooksTest, SymbolsMarkObjectsLightsAndCameras) {
  aggregate_c scene("Scene", nullptr);
  scene.AddObject(new geom_object_c("Box", nullptr));
  auto* lamp = new light_c("Lamp");
  lamp->SetType(k_light_point);
  scene.AddLight(lamp);
  scene.AddLight(new light_c("Sun"));
  auto* group = new aggregate_c("Group", nullptr);
  group->AddCamera(new camera_c("Eye"));
  scene.AddObject(group);

  EXPECT_EQ(Logged([&] { scene.AddSymbols(2.0f); }).engine, "");
  // A symbol is put into the aggregate that holds what it marks, with the marked thing as its
  // parent, so Group's own symbol is in scene and Eye's in group. Object symbols have a mesh but
  // no triangles.
  struct {
    const aggregate_c* holder;
    const char* name;
    const char* parent;
    uint32_t triangles;
  } const symbols[] = {{&scene, "Box (Symbol)", "Box", 0},
                       {&scene, "Group (Symbol)", "Group", 0},
                       {&scene, "Lamp (Symbol)", "Lamp", 8},
                       {&scene, "Sun (Symbol)", "Sun", 2},
                       {group, "Eye (Symbol)", "Eye", 6}};
  for (const auto& s : symbols) {
    SCOPED_TRACE(s.name);
    const geom_object_c* symbol = nullptr;
    for (null_object_c* o : s.holder->GetObjects()) {
      if (o->GetName() == s.name) symbol = dynamic_cast<const geom_object_c*>(o);
    }
    ASSERT_NE(symbol, nullptr);
    // The size given to AddSymbols becomes the scale: 2 on three axes adds up to 6.
    EXPECT_EQ(symbol->GetScale().x + symbol->GetScale().y + symbol->GetScale().z, 6.0f);
    ASSERT_NE(symbol->GetParent(), nullptr);
    EXPECT_STREQ(symbol->GetParent()->GetName().GetData(), s.parent);
    ASSERT_EQ(symbol->GetMeshCount(), 1u);
    EXPECT_EQ(TriangleCount(*symbol), s.triangles);
  }
  // Box and Group, and symbols for Box, Group, Lamp and Sun. The lights themselves are not counted
  // as objects.
  EXPECT_EQ(scene.GetObjectCount(), 6u);
  EXPECT_EQ(group->GetObjectCount(), 1u);

  // Again: the old symbols make way for new ones; then they are taken away.
  scene.AddSymbols(1.0f);
  EXPECT_EQ(scene.GetObjectCount(), 6u);
  scene.RemoveSymbols();
  EXPECT_EQ(scene.GetObjectCount(), 2u);
  // The removal goes down into nested aggregates too.
  EXPECT_EQ(group->GetObjectCount(), 0u);
}

}  // namespace
