/*
 * Pairs an AI aircraft with other objects, such as a threat, a bomb site, a homing rocket or the
 * HUD's class lookup, and checks what its flight tracker makes of them. Most tests push commands
 * on the tracker, advance the time and read the command stack back; the last entry is the current
 * command. Time is shared through level, so a test sets level_time before it updates the tracker.
 * Where a target dies, most tests run one more update before they expect the stack to change.
 */
#include <string>

#include "ai2_fixture.h"
#include "units/rocket.h"
#include "z3k/material.h"
#include "z3k/scene.h"

namespace {

using command_t = flight_command_t;

class plane_ai2_pairing_test_c : public ai2_test_c {
 protected:
  // Flies _ai's tracker until its current command is no longer _type or _frames ran out; the frames flown.
  int FlyWhile(game_object_plane_ai2_c* _ai, int32_t _type, int _frames) {
    // Only the tracker is updated here, not the whole aircraft frame, so the aircraft's own choice
    // of state cannot replace the command under test.
    flight_tracker_c* tracker = _ai->GetTracker();
    for (int n = 1; n <= _frames; ++n) {
      // Time is set from n and not added up, so each call starts again at 1/60 s. A run of 240
      // frames ends at 4 s.
      level.level_time = float(n) / 60.0f;
      tracker->Update(level.level_time);
      // The empty check must come first, since back() on an empty container is undefined. The
      // count returned includes the frame in which the command went away.
      if (tracker->GetCommands().empty() || tracker->GetCommands().back().type != _type) return n;
    }
    return _frames;
  }
};

}  // namespace

TEST_F(plane_ai2_pairing_test_c, EscapeFleesUntilBeyondItsDistance) {
  game_object_plane_ai2_c* ai = Ai("", vector3_c(0, 500, 0));
  test_plane_c* threat = Target(vector3_c(0, 500, -60));
  // The threat starts 60 behind, well inside the 200 to be reached, so the command cannot be done
  // at once.
  ai->GetTracker()->Escape(threat, flight_tracker_c::k_push, 200.0f);
  ASSERT_EQ(ai->GetTracker()->GetCommands().back().type, command_t::k_escape);
  const std::string text = ai->GetTracker()->GetCommandText().GetData();
  // rfind with position 0 can match only at the start, which makes this a prefix test. What
  // follows 0x is left open.
  EXPECT_EQ(text.rfind("ESCAPE: 0x", 0), 0u) << text;
  const int frames = FlyWhile(ai, command_t::k_escape, 60 * 60);
  // Strictly less, because FlyWhile returns the limit itself when the command never ended within
  // the 60 seconds.
  ASSERT_LT(frames, 60 * 60);
  // Popped in the frame it got out of reach, not before.
  EXPECT_GT((ai->GetPosition() - threat->GetPosition()).Length(), 200.0f);
  EXPECT_LT((ai->GetPosition() - threat->GetPosition()).Length(), 230.0f);
}

TEST_F(plane_ai2_pairing_test_c, BombSeeksAboveTheTargetUntilItIsDestroyed) {
  game_object_plane_ai2_c* ai = Ai("", vector3_c(0, 300, 0));
  test_plane_c* site = Target(vector3_c(0, 10, 900));
  flight_tracker_c* tracker = ai->GetTracker();
  tracker->Bomb(site, flight_tracker_c::k_push);
  // 290 in height and 900 along z give about 946, so after four seconds the aircraft must be
  // closer than about 896.
  const float before = (ai->GetPosition() - site->GetPosition()).Length();
  EXPECT_EQ(FlyWhile(ai, command_t::k_bomb, 240), 240);
  EXPECT_LT((ai->GetPosition() - site->GetPosition()).Length(), before - 50.0f);
  const std::string text = tracker->GetCommandText().GetData();
  EXPECT_EQ(text.rfind("BOMB: 0x", 0), 0u) << text;
  // The kill alone does not touch the stack; the update one frame later has to notice it.
  Kill(site);
  level.level_time += 1.0f / 60.0f;
  tracker->Update(level.level_time);
  EXPECT_TRUE(tracker->GetCommands().empty() || tracker->GetCommands().back().type != command_t::k_bomb);
}

TEST_F(plane_ai2_pairing_test_c, ATracePushedOverATraceGivesWayToItWhenItsTargetDies) {
  game_object_plane_ai2_c* ai = Ai("", vector3_c(0, 500, 0));
  test_plane_c* first = Target(vector3_c(0, 500, 800), -1, "t1");
  test_plane_c* second = Target(vector3_c(300, 500, 600), -1, "t2");
  flight_tracker_c* tracker = ai->GetTracker();
  // Starts from an empty stack, so that exactly two entries can be expected below.
  tracker->ClearCommands();
  tracker->Trace(first, flight_tracker_c::k_push);
  tracker->Trace(second, flight_tracker_c::k_push);
  ASSERT_EQ(tracker->GetCommands().size(), 2u);
  EXPECT_TRUE(tracker->GetCommands().back().object.Refers(second));
  EXPECT_TRUE(tracker->GetCommands().front().object.Refers(first));
  // For half a second the upper trace stays current while both targets live.
  EXPECT_EQ(FlyWhile(ai, command_t::k_trace, 30), 30);
  EXPECT_TRUE(tracker->GetCommands().back().object.Refers(second));
  Kill(second);
  level.level_time += 1.0f / 60.0f;
  tracker->Update(level.level_time);
  // One update removes the dead upper trace, and the lower one is current again with its own
  // target intact.
  ASSERT_EQ(tracker->GetCommands().size(), 1u);
  EXPECT_EQ(tracker->GetCommands().back().type, command_t::k_trace);
  EXPECT_EQ(tracker->GetCommands().back().object.Get(), first);
}

TEST_F(plane_ai2_pairing_test_c, EachTrackerDrawsOneNamedRaysObjectInTheDebugScene) {
  // Scene and debug flag are in place before either aircraft is created.
  level.debug_scene = new scene_c(string_c("debug_scene"), nullptr);
  level.ai_debug = true;
  game_object_plane_ai2_c* a = Ai("", vector3_c(0, 500, 0), 0.0f, "a1");
  game_object_plane_ai2_c* b = Ai("", vector3_c(200, 500, 0), 0.0f, "a2");
  geom_object_c* rays_a = a->GetTracker()->GetRaysObject();
  geom_object_c* rays_b = b->GetTracker()->GetRaysObject();
  ASSERT_NE(rays_a, nullptr);
  ASSERT_NE(rays_b, nullptr);
  EXPECT_EQ(level.debug_scene->GetObjects().size(), 2u);
  // The number is read from the first name instead of being assumed, so trackers made earlier do
  // not matter. If the first aircraft has 4, its mesh, geometry, material and object must all
  // carry 4, and the second aircraft's object 5.
  unsigned number = 0;
  ASSERT_EQ(std::sscanf(rays_a->GetName().GetData(), "collision_rays_%u_obj", &number), 1);
  const std::string prefix = "collision_rays_" + std::to_string(number);
  EXPECT_EQ(std::string(rays_a->GetName().GetData()), prefix + "_obj");
  EXPECT_EQ(std::string(rays_b->GetName().GetData()), "collision_rays_" + std::to_string(number + 1) + "_obj");
  const mesh_c* mesh = rays_a->GetCurrentMesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(std::string(mesh->GetName().GetData()), prefix + "_msh");
  EXPECT_EQ(std::string(mesh->GetGeometryDef().name.GetData()), prefix + "_geom");
  auto* material = dynamic_cast<material_c*>(mesh->GetSurface(0));
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(std::string(material->GetName().GetData()), prefix + "_mat");
  // Of these three bits only 0x08 may be set; the other flags are not looked at.
  EXPECT_EQ(material->GetFlags() & (0x20u | 0x80u | 0x08u), 0x08u);
  // Two points per ray, each ray its own index pair, all green until probed.
  const mesh_data_c& lines = *mesh->GetGeometryDef().parts[0];
  const size_t rays = a->GetTracker()->GetProbeRays().size();
  ASSERT_EQ(lines.points.size(), 2 * rays);
  // Ray i owns points 2i and 2i + 1, so ray 3 uses indices 6 and 7 and no point is shared between
  // rays.
  for (uint32_t i = 0; i < 2 * rays; ++i) EXPECT_EQ(lines.indices[i], i);
  for (uint32_t colour : lines.colors[0]) EXPECT_EQ(colour, 0xff00ff00u);
  level.planet = nullptr;
  // The aircraft go before the scene is deleted, because their rays objects stand in it. The
  // pointer is then cleared so that level does not keep the address of a freed scene.
  manager->RemoveAllGameObjects();
  delete level.debug_scene;
  level.debug_scene = nullptr;
}

TEST_F(plane_ai2_pairing_test_c, ACommandOnAnObjectThatDiedOrWasReusedCountsAsDone) {
  game_object_plane_ai2_c* ai = Ai("", vector3_c(0, 500, 0));
  test_plane_c* target = Target(vector3_c(0, 500, 800));
  flight_tracker_c* tracker = ai->GetTracker();
  tracker->ClearCommands();
  tracker->Guard(target, flight_tracker_c::k_push, 100.0f);
  ASSERT_FALSE(tracker->IsCommandDone());
  target->Kill();
  // Lets the manager deal with the killed object, so that the next AddGameObject of this class can
  // hand the same one out again.
  manager->Process(level.level_time);
  game_object_desc_t desc;
  desc.class_id = k_test_plane;
  desc.params_id = MakeClassId("t1");
  desc.position = vector3_c(0, 500, 800);
  game_object_c* next = dynamic_cast<game_object_c*>(manager->GetGameObject(manager->AddGameObject(desc, 0)));
  // The rest depends on this: the old address must hold a living object again, or the next check
  // would say nothing about reuse.
  EXPECT_EQ(next, target) << "the pool did not hand the object out again";
  // The address is valid and in use, yet the command's reference gives null. It must therefore
  // tell the old occupant from the new one and cannot rest on the pointer alone.
  EXPECT_EQ(tracker->GetCommands().back().object.Get(), nullptr);
  // No tracker update ran since the kill, so IsCommandDone has to find the lost object by itself.
  EXPECT_TRUE(tracker->IsCommandDone());
}

TEST_F(plane_ai2_pairing_test_c, AHomingRocketLeadsTheAircraftByItsPrediction) {
  constexpr class_id_t k_rocket = MakeClassId("rckt");
  GetClassRegistry().RegisterClass(k_rocket, {&CreateRocket, 2});
  // A heading of 1.6 radians is close to a quarter turn, so the aircraft crosses the rocket's path
  // and a lead differs clearly from its present position.
  game_object_plane_ai2_c* ai = Ai("", vector3_c(0, 500, 300), 1.6f);
  ai->GetTracker()->SetSteering(vector3_c(0, 30, 0));
  test_plane_c* owner = Target(vector3_c(0, 500, -50), 1, "t2");
  const std::string path = dir + "/rocket.txt";
  test_support::WriteText(path, "traditional 1\n");
  param_set_c* params = GetParamRegistry().GetParams(k_rocket, MakeClassId("r1"));
  params->AddString(MakeClassId("scr "), path.c_str());
  params->AddFloat(MakeClassId("powr"), 40.0f);
  params->AddString(MakeClassId("geom"), "box.z3k");
  params->AddVector(MakeClassId("scal"), vector3_c(1, 1, 1));
  game_object_desc_t desc;
  desc.class_id = k_rocket;
  desc.params_id = MakeClassId("r1");
  desc.position = vector3_c(0, 500, 0);
  auto* rocket = dynamic_cast<rocket_c*>(manager->GetGameObject(manager->AddGameObject(desc, 0)));
  ASSERT_NE(rocket, nullptr);
  rocket_launch_t launch;
  launch.owner = owner;
  launch.end_of_life = 5.0f;
  // Longer than the one second of lead expected below.
  launch.max_prediction_time = 3.0f;
  launch.target = ai;
  rocket->Launch(launch);
  // Taken after Launch, so that only the movement made by Process is measured.
  const vector3_c start = rocket->GetPosition();
  const float dt = 1.0f / 60.0f;
  // 300 away: a second ahead, and the aircraft's steering counts.
  const vector3_c lead = ai->PredictPosition(1.0f);
  // The steering of 30 adds half of 30 times one second squared, which is the 15 upwards.
  EXPECT_TRUE(VectorNear(lead, ai->GetPosition() + ai->GetVelocity() + vector3_c(0, 15, 0), 1e-3f));
  const vector3_c forward(0, 0, 1);
  // In one frame the rocket turns by a share of 50/60, about 0.83, of the way from its forward
  // direction to the lead, and the result is normalised again.
  const vector3_c turned = (forward + ((lead - start).Normalized() - forward) * (dt * 50.0f)).Normalized();
  rocket->Process(dt);
  EXPECT_TRUE(VectorNear(rocket->GetPosition(), start + turned * (dt * rocket_c::k_homing_speed), 1e-3f));
  // The aircraft flies level at the rocket's height, so a rise can come only from the steering
  // part of the prediction.
  EXPECT_GT(rocket->GetPosition().y - start.y, 0.02f);
}

TEST_F(plane_ai2_pairing_test_c, TheHudsClassLookupFindsTheAircraftAndItsDebugText) {
  game_object_plane_ai2_c* ai = Ai("", vector3_c(0, 500, 0));
  Target(vector3_c(0, 500, 300));
  // One frame is needed for the aircraft to take up its patrol, which the debug text must show.
  Frame(ai, 1);
  // The HUD's lock-on and label passes ask the manager for this class by its short name.
  std::vector<game_object_c*> found;
  // The test plane placed beside the aircraft belongs to another class and must not be counted.
  EXPECT_EQ(manager->GetGameObjectsOfClass(MakeClassId("aipl"), found), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], ai);
  const std::string text = found[0]->GetDebugText().GetData();
  EXPECT_EQ(text.rfind("Pos: ", 0), 0u) << text;
  EXPECT_NE(text.find("PATROL: "), std::string::npos) << text;
}
