/*
 * Checks the objects that a level places in the world: their transform envelopes, creation by type
 * id, clones, the control point's hit test and marker, and the sim object with its height area and
 * water display. A placed object keeps its own position and parameters, while its entity is the
 * z3k object shown in the world, so several tests compare the two sides. The sim object tests use
 * the shared fixture for its scratch folder and recording renderer; the others build what they
 * need in place. Entities and display objects are raw pointers here, and the tests that create
 * them also delete them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "image/image.h"
#include "level/control_point_object.h"
#include "level/parameter_object.h"
#include "level/parameter_scene.h"
#include "level/simcity_geom_object.h"
#include "level/vob_object.h"
#include "level_fixture.h"
#include "z3k/aggregate.h"
#include "z3k/channel_controller.h"
#include "z3k/surface.h"

namespace {

// Counts the envelope changes it is told of.
class counting_object_c : public parameter_object_c {
 public:
  // Forwards to the base after counting, so the object still reacts to the change as it normally
  // would.
  void OnParameterChanged(int _index) override {
    ++changes;
    parameter_object_c::OnParameterChanged(_index);
  }
  int changes = 0;
};

// Replaces the envelope's keys with the given time and value pairs, in the order given. The count
// is set first because GetKey needs the slots to exist, and the index advances only in the last
// assignment, after time and value have used it.
void SetLinearKeys(envelope_c& _envelope, std::initializer_list<std::pair<float, float>> _keys) {
  _envelope.SetKeyCount(uint32_t(_keys.size()));
  uint32_t i = 0;
  for (const auto& key : _keys) {
    _envelope.GetKey(i).time = key.first;
    _envelope.GetKey(i).value = key.second;
    _envelope.GetKey(i++).shape = envelope_shape_linear;
  }
}

}  // namespace

// Follows one object from fresh envelopes through animation, attachment to an entity, and copying.
// The steps build on each other: the two keys set on envelope 0 are used by all the later ones.
TEST(PlacedObjectTest, TransformEnvelopes) {
  counting_object_c object;
  object.name = "crane";
  object.position = vector3_c(3, 4, 5);
  object.CreateEnvelopes();
  ASSERT_EQ(object.envelopes.size(), 9u);
  const char* suffixes[] = {".Position.X", ".Position.Y", ".Position.Z", ".Rotation.H", ".Rotation.P",
                            ".Rotation.B", ".Scale.X",    ".Scale.Y",    ".Scale.Z"};
  for (size_t i = 0; i < 9; ++i) {
    const parameter_envelope_c& envelope = *object.envelopes[i];
    EXPECT_STREQ(envelope.full_name.GetData(), (std::string("crane") + suffixes[i]).c_str());
    EXPECT_STREQ(envelope.GetName().GetData(), "dummy_name");
    // The nine envelopes come in groups of three: i / 3 + 1 gives the kind (1 position, 2
    // rotation, 3 scale) and i % 3 the axis. Index 5, for example, is kind 2, component 2,
    // ".Rotation.B".
    EXPECT_EQ(envelope.channel_kind, i / 3 + 1);
    EXPECT_EQ(envelope.component, i % 3);
    ASSERT_EQ(envelope.GetKeyCount(), 1u);
    EXPECT_EQ(envelope.key_flags.size(), 1u);
    // The factor is compared bit for bit, as a float comparison with a rounded decimal could hide
    // a difference in the last digit. memcpy reads the bits without breaking the aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &envelope.factors[0], 4);
    EXPECT_EQ(bits, i / 3 == 1 ? 0x404BB8BBu : 0x3F800000u);
    EXPECT_EQ(envelope.factors[1], 1.0f);
  }
  EXPECT_EQ(object.envelopes[1]->GetKey(0).value, 4.0f);
  EXPECT_EQ(object.envelopes[6]->GetKey(0).value, 1.0f);

  object.entity = new null_object_c(string_c("shown"));
  SetLinearKeys(*object.envelopes[0], {{0.0f, 0.0f}, {1.0f, 10.0f}});
  // Halfway between the keys 0 and 10 gives 5. Only x differs from its old value, 3, so one change
  // is reported, and the entity follows with all its coordinates, y = 4 included.
  object.Animate(0.5f);
  EXPECT_FLOAT_EQ(object.position.x, 5.0f);
  EXPECT_FLOAT_EQ(object.entity->GetPosition().x, 5.0f);
  EXPECT_FLOAT_EQ(object.entity->GetPosition().y, 4.0f);
  EXPECT_EQ(object.changes, 1);
  // The argument is a time step, not a point in time: a step of 0 leaves x at 5, so nothing is
  // reported. Read as a time, 0 would have moved x back to 0.
  object.Animate(0.0f);
  EXPECT_EQ(object.changes, 1);
  // A value that is not a number counts as changed every time.
  object.envelopes[7]->GetKey(0).value = std::numeric_limits<float>::quiet_NaN();
  object.Animate(0.0f);
  object.Animate(0.0f);
  EXPECT_EQ(object.changes, 3);

  // Only envelopes of more than one key animate the entity.
  object.AttachEnvelopes(object.entity);
  // Envelope 0 alone has two keys. The other eight hold a constant and make no channel.
  ASSERT_EQ(object.entity->GetChannels().size(), 1u);
  // The entity runs on its own clock, starting at 0, so a step of 0.25 gives 2.5 whatever time the
  // object itself has reached.
  object.entity->Animate(0.25f);
  EXPECT_FLOAT_EQ(object.entity->GetPosition().x, 2.5f);

  // First keys before 0.01 take the field's value.
  object.position.x = 8.0f;
  // Carries an edited position back into the envelope, which would otherwise overwrite it at the
  // next Animate. The key at time 0 takes 8; the one at time 1 is left at 10.
  object.SyncFirstKeys();
  EXPECT_EQ(object.envelopes[0]->GetKey(0).value, 8.0f);
  EXPECT_EQ(object.envelopes[0]->GetKey(1).value, 10.0f);

  parameter_envelope_c copy;
  // Flags that are not zero show that CopyEnvelope resets them: the copy has one flag for each
  // key, but all are 0.
  object.envelopes[0]->key_flags.assign(2, 7);
  CopyEnvelope(*object.envelopes[0], copy);
  EXPECT_EQ(copy.GetKeyCount(), 2u);
  EXPECT_EQ(copy.key_flags, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(copy.channel_kind, uint32_t(k_channel_kind_position));
  delete object.entity;
}

TEST(PlacedObjectTest, FactoryAndClones) {
  for (uint32_t id : {0u, 8u, 10u}) EXPECT_EQ(CreateParameterObject(id), nullptr);
  struct type_t {
    uint32_t id;
    const char* name;
  };
  for (const type_t& type : {type_t{1, "Walk Path"}, type_t{6, "VOB"}, type_t{7, "Control Point"}}) {
    std::unique_ptr<parameter_object_c> object(CreateParameterObject(type.id));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetTypeId(), type.id);
    EXPECT_STREQ(object->GetTypeName(), type.name);
  }
  parameter_object_c base;
  EXPECT_STREQ(base.GetTypeName(), "Unknown");
  // The base class has no type of its own to create, so cloning it gives null; callers have to
  // allow for that.
  EXPECT_EQ(base.Clone(), nullptr);

  control_point_object_c point;
  point.name = "gate";
  point.size = 12.0f;
  point.script = "door.lua";
  point.position = vector3_c(1, 2, 3);
  // Clone returns a new object that the caller owns, typed as the base class, hence the cast.
  std::unique_ptr<control_point_object_c> clone(static_cast<control_point_object_c*>(point.Clone()));
  EXPECT_STREQ(clone->name.GetData(), "gate");
  EXPECT_EQ(clone->size, 12.0f);
  EXPECT_STREQ(clone->script.GetData(), "door.lua");
  EXPECT_EQ(clone->position.z, 3.0f);

  vob_object_c vob;
  vob.name = "crate";
  vob.file_name = "crate.z3k";
  vob.visible_to_rays = false;
  vob.entity = new null_object_c(string_c("crate"));
  vob.entity->SetPosition(vector3_c(4, 5, 6));
  // Declared before cloning, so that the copy's two parameters show that the list is cloned as
  // well.
  vob.CreateParameters(vob.parameters, false);
  std::unique_ptr<vob_object_c> instance(static_cast<vob_object_c*>(vob.Clone()));
  ASSERT_NE(instance->entity, nullptr);
  EXPECT_NE(instance->entity, vob.entity);
  // The test places the entity and never sets vob.position, so the 5 found here was taken from the
  // entity.
  EXPECT_EQ(instance->position.y, 5.0f);
  EXPECT_EQ(instance->entity->GetPosition().z, 6.0f);
  EXPECT_STREQ(instance->file_name.GetData(), "crate.z3k");
  EXPECT_FALSE(instance->visible_to_rays);
  EXPECT_EQ(instance->parameters.size(), 2u);
  // The clone has an entity of its own, so there are two to free.
  delete vob.entity;
  delete instance->entity;
}

// Each case gives a shape type, a size, two points relative to the control point, and the expected
// answer. Sphere and cylinder limits are exclusive: (6, 0, 8) lies exactly 10 away and is outside
// a sphere of 10. The cylinder ignores height, so y = 5000 still counts. The ring looks at the
// step between both points: it has to cross the plane from positive to negative z, within the
// radius; starting on the plane does not count. A size that is not a number and an unknown type
// give false.
TEST(ControlPointTest, IsInside) {
  struct case_t {
    uint32_t type;
    float size;
    vector3_c p, q;
    bool inside;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const case_t cases[] = {
      {k_control_point_sphere, 10.0f, {6, 0, 8}, {0, 0, 0}, false},
      {k_control_point_sphere, 10.0f, {6, 0, 7.9f}, {0, 0, 0}, true},
      {k_control_point_sphere, 1.0f, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, true},
      {k_control_point_sphere, 1.0f, {1.0f, 0.0f, 0.1f}, {0, 0, 0}, false},
      {k_control_point_sphere, nan, {0, 0, 0}, {0, 0, 0}, false},
      {k_control_point_cylinder, 5.1f, {3, 5000, 4}, {0, 0, 0}, true},
      {k_control_point_cylinder, 5.0f, {3, 0, 4}, {0, 0, 0}, false},
      {k_control_point_ring, 0.001f, {0, 0, 2}, {0, 0, -2}, true},
      {k_control_point_ring, 3.0f, {0, 0, -2}, {0, 0, 2}, false},
      {k_control_point_ring, 3.0f, {0, 0, 0}, {0, 0, -2}, false},
      {k_control_point_ring, 3.0f, {2.9f, 0, 1}, {2.9f, 0, -1}, true},
      {k_control_point_ring, 3.0f, {3.1f, 0, 1}, {3.1f, 0, -1}, false},
      {5, 100.0f, {0, 0, 0}, {0, 0, 0}, false},
  };
  for (const case_t& c : cases) {
    control_point_object_c point;
    point.shape_type = c.type;
    point.size = c.size;
    // Placing the point away from the origin, with p and q moved along, shows that the test works
    // relative to its position.
    point.position = vector3_c(100, 50, -20);
    const vector3_c offset = point.position;
    EXPECT_EQ(point.IsInside(c.p + offset, c.q + offset), c.inside)
        << c.type << " " << c.size << " " << c.p.x << " " << c.p.y << " " << c.p.z;
  }
  // A ring turned a quarter round faces +x.
  control_point_object_c ring;
  ring.shape_type = k_control_point_ring;
  ring.size = 2.0f;
  ring.rotation = euler_c(1.5707964f, 0.0f, 0.0f);
  // Just one direction of crossing may count. After the turn the ring's plane holds the z axis, so
  // the step along z below runs within the plane and never crosses it.
  EXPECT_NE(ring.IsInside(vector3_c(1, 0, 0), vector3_c(-1, 0, 0)),
            ring.IsInside(vector3_c(-1, 0, 0), vector3_c(1, 0, 0)));
  EXPECT_FALSE(ring.IsInside(vector3_c(0, 0, 1), vector3_c(0, 0, -1)));
}

TEST(ControlPointTest, MarkersPerShapeRebuiltInPlace) {
  // Declared before the aggregate that is given its address, so it is destroyed after it.
  recording_renderer_c renderer;
  aggregate_c world(string_c("world"), &renderer);
  control_point_object_c point;
  point.name = "cp";
  point.position = vector3_c(1, 2, 3);
  point.BuildMarkers(&world, &renderer);
  geom_object_c* shown = dynamic_cast<geom_object_c*>(point.entity);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(world.GetObjectCount(), 1u);
  EXPECT_STREQ(shown->GetName().GetData(), "cp");
  EXPECT_STREQ(shown->GetMeshByIndex(0)->GetName().GetData(), "cp_msh");
  EXPECT_STREQ(shown->GetSurfaceByIndex(0)->GetName().GetData(), "cp_mat");
  EXPECT_EQ(shown->GetPosition().z, 3.0f);
  // Looks the mesh up again at each call, because a change of shape replaces the geometry.
  auto lines = [&] { return shown->GetMeshByIndex(0)->GetGeometryDef().parts[0]->GetPrimitiveCount(0); };
  EXPECT_EQ(lines(), 49u);
  parameter_list_t list;
  point.CreateParameters(list, false);
  // Applying a new shape type rebuilds the marker's lines inside the same entity, so pointers to
  // it stay usable. The last pair goes back to the sphere and its 49 lines.
  for (const auto& shape : {std::make_pair(1, 25u), std::make_pair(2, 44u), std::make_pair(0, 49u)}) {
    static_cast<parameter_enum_c*>(list[0])->value = shape.first;
    point.CreateParameters(list, true);
    EXPECT_EQ(point.entity, shown);
    EXPECT_EQ(lines(), shape.second) << shape.first;
  }
  ClearParameterList(list);
  delete point.entity;
}

using SimObjectTest = level_test_c;

TEST_F(SimObjectTest, AreaCellsAndHeights) {
  sim_object_t sim;
  sim.position = vector3_c(10, 0, 20);
  sim.scale = vector3_c(4, 1, 2);
  sim.area_width = 4;
  sim.area_height = 2;
  // Each cell holds its own index, so a returned value tells which cell was read: row 1, column 3
  // of a width of 4 is 1 * 4 + 3 = 7.
  for (int i = 0; i < 8; ++i) sim.area.push_back(float(i));
  // x 11.5 lies in column trunc((11.5 - 8) / 4 * 4) = 3, z 20.5 in row trunc((20.5 - 19) / 2 * 2) = 1.
  EXPECT_EQ(sim.GetAreaValue(11.5f, 20.5f), 7.0f);
  EXPECT_EQ(sim.GetAreaValue(8.1f, 19.1f), 0.0f);
  // The area spans x 8 to 12 and z 19 to 21. Points exactly on its edge already count as outside,
  // like z = 25 well beyond it, and give the same value that BuildArea stores for a black cell.
  for (const auto& border : {std::make_pair(8.0f, 20.0f), std::make_pair(12.0f, 20.0f), std::make_pair(10.0f, 19.0f),
                             std::make_pair(10.0f, 25.0f)})
    EXPECT_EQ(sim.GetAreaValue(border.first, border.second), 16777216.0f);

  // A 2x2 map, one cell black, over a plane at y = 3.
  image_c map(2, 2, grayscale);
  map.Data()[0] = 0;
  map.Data()[1] = 255;
  // Rows start Pitch() bytes apart, which can be more than the width, so the second row is not
  // simply at index 2.
  map.Data()[map.Pitch()] = 128;
  map.Data()[map.Pitch() + 1] = 9;
  const std::string map_path = dir + "/map.bmp";
  map.Save(map_path.c_str(), image_c::bmp);
  sim.map_name = map_path.c_str();
  std::unique_ptr<geom_object_c> ground(PlaneObject("ground", 3.0f, 100.0f));
  ground->UpdateTransform();
  // The map sets the cell count, replacing the 4 by 2 area above. Only the black pixel is blocked;
  // 255, 128 and 9 all take the ground's height, 3.
  sim.BuildArea(ground.get());
  ASSERT_EQ(sim.area_width, 2u);
  ASSERT_EQ(sim.area_height, 2u);
  EXPECT_EQ(sim.area[0], 16777216.0f);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(sim.area[size_t(i)], 3.0f, 1e-2) << i;

  parameter_list_t list;
  sim.CreateParameters(list, false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->name, "SimCity map");
  EXPECT_EQ(list[0]->GetTypeId(), uint32_t(k_parameter_string));
  ClearParameterList(list);
}

// Writes the water display object as a block and reads it into an empty one, checking fields,
// position, mesh and parameters.
TEST_F(SimObjectTest, WaterObjectBlockRoundTrips) {
  sim_object_t sim;
  sim.name = "bay";
  sim.scale = vector3_c(8, 1, 6);
  sim.position = vector3_c(1, 2, 3);
  sim.CreateDisplayObject(&renderer);
  simcity_geom_object_c& water = *sim.display;
  EXPECT_EQ(water.GetMeshCount(), 1u);
  EXPECT_EQ(water.GetPosition().z, 3.0f);
  water.waves[1].amplitude = 0.75f;
  water.reflection_map = "sky.png";
  water.visibility_range = 500.0f;
  water.grid = 16;
  // Declared after the fields are set, because a new parameter takes the field's current value:
  // "Visibility range" has to show 500.
  water.CreateParameters(water.parameters, false);
  EXPECT_NE(FindParameter(water.parameters, "Caustic map#multi"), nullptr);
  EXPECT_EQ(static_cast<parameter_float_c*>(FindParameter(water.parameters, "Visibility range"))->value, 500.0f);

  CChunkSaver out;
  out.Open(CChunkSaver::k_write, nullptr, 0);
  water.SerializeBlock(out);
  std::vector<uint8_t> bytes(out.GetOutputFile()->GetData(),
                             out.GetOutputFile()->GetData() + out.GetOutputFile()->GetSize());
  CChunkSaver in;
  ASSERT_TRUE(in.Open(CChunkSaver::k_read, bytes.data(), uint32_t(bytes.size())));
  // Starts without a name or parameters, so what is checked below can only come from the block.
  simcity_geom_object_c read(string_c(""), &renderer);
  read.SerializeBlock(in);
  EXPECT_STREQ(read.GetName().GetData(), "bay");
  EXPECT_EQ(read.waves[1].amplitude, 0.75f);
  EXPECT_STREQ(read.reflection_map.GetData(), "sky.png");
  EXPECT_EQ(read.visibility_range, 500.0f);
  EXPECT_EQ(read.grid, 16);
  EXPECT_EQ(read.GetPosition().y, 2.0f);
  EXPECT_EQ(read.GetMeshCount(), 1u);
  EXPECT_EQ(read.parameters.size(), water.parameters.size());
  // water refers to this object, so it has to go last.
  delete sim.display;
}
