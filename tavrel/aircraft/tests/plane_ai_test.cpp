/*
 * Checks how an AI aircraft turns its queue of orders into pilot commands. A test places a plane
 * from a short script, then calls its order methods, hands it events, deals it damage or runs
 * frames, and reads back the orders, the pilot's commands, the threats and the weapons. Orders are
 * the long-term plan and the front one is current; the pilot holds its own list of flying
 * commands, which orders, detected enemies and damage change. Sides decide who counts as an enemy,
 * so the other planes are given one explicitly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "aircraft/plane_ai.h"
#include "plane_ai_fixture.h"
#include "units/weapon.h"
#include "z3k/null_object.h"

namespace {

// Both weapons go on slot 0, and their order matters: the first added, b, becomes the primary
// weapon and the second, c, the secondary.
const char* const k_two_weapons = "weapon_slot 0 gun\nadd_weapon taiw b\nadd_weapon taiw c\n";

class PlaneAiTest : public plane_ai_test_c {
 protected:
  void SetUp() override {
    plane_ai_test_c::SetUp();
    // The two sets differ only in their number of charging stages. The shooting test relies on it:
    // one stage fires at once, two have to charge first.
    AiWeaponSet("b", "charging_stage 0.2 bull\n");
    AiWeaponSet("c", "charging_stage 0.2 bull\ncharging_stage 0.5 bull\n");
  }
  // The set name also names the script file that the plane is read from, so planes living in the
  // same test get different sets.
  test_plane_c* Other(const vector3_c& _position, int32_t _side, const char* _set) {
    test_plane_c* plane = Plane("geometry_model plane.z3k\n", _position, 1.0f, _set);
    plane->SetSide(_side);
    return plane;
  }
  // Calls OnEvent directly instead of going through the scheduler, so the reaction can be checked
  // on the next line without running a frame.
  static void Send(game_object_c* _to, int32_t _code, game_object_c* _sender = nullptr, float _value = 0.0f) {
    event_t event;
    event.code = _code;
    event.value = _value;
    event.sender = _sender;
    _to->OnEvent(event);
  }
};

TEST_F(PlaneAiTest, PlacedItPatrolsAroundItsPlacementOnItsTimers) {
  Ground(0.0f);
  recording_ai_plane_c* plane = AiPlane({100, 300, 200}, "stamina 0.7\ncurvable min=0.5 max=0.5\n");
  ASSERT_NE(plane, nullptr);
  EXPECT_FLOAT_EQ(plane->GetStamina(), 0.7f);
  // Equal bounds leave a single possible value, which makes the result exact.
  EXPECT_FLOAT_EQ(plane->GetPilot()->curvable, 0.5f);
  EXPECT_FLOAT_EQ(plane->GetPilot()->negated_stamina, -0.7f);
  EXPECT_EQ(plane->GetSide(), -1);
  EXPECT_FLOAT_EQ(plane->GetMinSpeed(), 10.0f);
  EXPECT_FLOAT_EQ(plane->GetMaxSpeed(), 30.0f);
  ASSERT_EQ(plane->GetOrders().size(), 1u);
  const ai_order_t& order = plane->GetOrders().front();
  EXPECT_EQ(order.type, k_order_patrol);
  EXPECT_TRUE(VectorNear(order.point, {100, 300, 200}, 1e-5f));
  EXPECT_FLOAT_EQ(order.radius, 250.0f);
  EXPECT_EQ(plane->GetPilot()->GetCurrentCommandType(), k_pilot_goto);
  // One timer for the look at the surroundings and one for the patrol check.
  EXPECT_EQ(level.scheduler->GetQueuedCount(), 2u);

  plane->SetVelocity({0, 0, 20});
  float farthest = 0.0f;
  // 35 s cover the slowest case of both timers. A first patrol check at 20 s puts the second at 30
  // s, and surroundings starting at 2 s and then coming 1 s apart still give more than 30 entries.
  for (int i = 0; i < 35 * 60; ++i) {
    Run(1);
    farthest = std::max(farthest, (plane->GetPosition() - order.point).Length());
  }
  // The patrol radius is 250; the rest is room for wide turns, so this catches a plane that flies
  // away, not one that overshoots.
  EXPECT_LT(farthest, 600.0f);
  // The surroundings first after 1 to 2 s, then every 0.1 to 1 s; the patrol check after 10 to 20 s, then every 10.
  std::vector<float> surroundings, patrols;
  // Id 0 is the patrol check; the other ids recorded here count as looks at the surroundings.
  for (const recording_ai_plane_c::timer_t& t : plane->timers)
    (t.id == 0.0f ? patrols : surroundings).push_back(t.time);
  ASSERT_GE(surroundings.size(), 30u);
  EXPECT_GE(surroundings[0], 1.0f);
  // The 0.02 s of slack covers one frame of about 0.0167 s, since a timer is noticed only when a
  // frame runs.
  EXPECT_LE(surroundings[0], 2.0f + 0.02f);
  for (size_t i = 1; i < surroundings.size(); ++i) {
    EXPECT_GE(surroundings[i] - surroundings[i - 1], 0.1f - 0.02f);
    EXPECT_LE(surroundings[i] - surroundings[i - 1], 1.0f + 0.02f);
  }
  ASSERT_GE(patrols.size(), 2u);
  EXPECT_GE(patrols[0], 10.0f);
  EXPECT_LE(patrols[0], 20.0f + 0.02f);
  EXPECT_NEAR(patrols[1] - patrols[0], 10.0f, 0.02f);
}

TEST_F(PlaneAiTest, EnemiesDetectedWhilePatrollingAreTraced) {
  recording_ai_plane_c* plane = AiPlane({0, 300, 0});
  test_plane_c* foe = Other({0, 300, 400}, 1, "e1");
  test_plane_c* second = Other({0, 300, -400}, 1, "e2");
  test_plane_c* friend_plane = Other({0, 300, 100}, -1, "f1");
  plane_ai_pilot_c& pilot = *plane->GetPilot();

  // The friend comes first, while the pilot still has its go-to; once a trace is running, an
  // ignored friend would prove nothing.
  Send(plane, k_event_enemy_detected, friend_plane, 100);
  EXPECT_EQ(pilot.GetCurrentCommandType(), k_pilot_goto);
  Send(plane, k_event_enemy_detected, foe, 400);
  // Still one command: the trace has taken the place of the patrol's go-to instead of being added
  // to it.
  ASSERT_EQ(pilot.GetCommands().size(), 1u);
  EXPECT_EQ(pilot.GetCurrentCommandType(), k_pilot_trace);
  EXPECT_EQ(pilot.GetCurrentCommand().object.Get(), foe);
  // Already tracing: the second foe changes nothing.
  Send(plane, k_event_enemy_detected, second, 400);
  EXPECT_EQ(pilot.GetCurrentCommand().object.Get(), foe);

  // The foe destroyed: the pilot pops, asks for orders, and the patrol flies to its point again.
  foe->TakeDamage(nullptr, 100.0f);
  // Drops the events recorded so far, so the count below covers just the one pilot update.
  plane->events.clear();
  pilot.Update(1.0f / 60.0f);
  EXPECT_EQ(plane->Count(k_event_need_some_orders), 1);
  ASSERT_EQ(pilot.GetCommands().size(), 1u);
  EXPECT_EQ(pilot.GetCurrentCommandType(), k_pilot_goto);
  EXPECT_TRUE(VectorNear(pilot.GetCurrentCommand().point, {0, 300, 0}, 1e-5f));
  EXPECT_EQ(plane->GetCurrentOrder().type, k_order_patrol);

  // Not patrolling, or attack disabled: nothing.
  plane->GoTo({0, 300, 5000}, true);
  // The go-to order was put in front of the patrol, so the current order is no longer a patrol and
  // the detection is ignored.
  Send(plane, k_event_enemy_detected, second, 400);
  EXPECT_EQ(pilot.GetCurrentCommandType(), k_pilot_goto);
  plane->PopOrder();
  plane->SetAttackEnabled(false);
  // With the patrol in front again and restarted, the disabled attack is the one thing left that
  // can hold back a trace.
  plane->StartOrder(plane->GetCurrentOrder());
  Send(plane, k_event_enemy_detected, second, 400);
  EXPECT_EQ(pilot.GetCurrentCommandType(), k_pilot_goto);
}

TEST_F(PlaneAiTest, OrderQueueEdgeCases) {
  recording_ai_plane_c* plane = AiPlane({0, 300, 0});
  test_plane_c* foe = Other({0, 300, 400}, 1, "e1");
  // Clearing the orders empties the pilot's commands as well.
  plane->ClearOrders();
  EXPECT_TRUE(plane->GetPilot()->GetCommands().empty());
  // Asking with an empty queue creates a patrol and stores it. Its point is the world's origin,
  // not the plane's place at height 300, and asking again adds no second one.
  const ai_order_t order = plane->GetCurrentOrder();
  EXPECT_EQ(order.type, k_order_patrol);
  EXPECT_TRUE(VectorNear(order.point, {0, 0, 0}, 1e-5f));
  EXPECT_FLOAT_EQ(order.radius, 250.0f);
  EXPECT_FALSE(order.target.IsSet());
  EXPECT_EQ(plane->GetOrders().size(), 1u);
  plane->GetCurrentOrder();
  EXPECT_EQ(plane->GetOrders().size(), 1u);

  plane->SetAttackEnabled(false);
  // With attack disabled the order is dropped entirely, even when it is asked to start at once.
  plane->Attack(foe, true);
  EXPECT_EQ(plane->GetOrders().size(), 1u);
  plane->SetAttackEnabled(true);
  // With false the order waits at the back, behind the patrol; with true, as in the go-to of the
  // test above, it goes to the front.
  plane->Attack(foe, false);
  EXPECT_EQ(plane->GetOrders().back().type, k_order_attack);

  // An unknown timer does nothing.
  const size_t queued = level.scheduler->GetQueuedCount();
  const auto commands = plane->GetPilot()->GetCommands().size();
  Send(plane, k_event_time, nullptr, 3.0f);
  EXPECT_EQ(level.scheduler->GetQueuedCount(), queued);
  EXPECT_EQ(plane->GetPilot()->GetCommands().size(), commands);

  // A retreat replaces every order and starts at once; a finished go-to is removed at the next request.
  plane->Retreat({0, 300, 10});
  ASSERT_EQ(plane->GetOrders().size(), 1u);
  EXPECT_EQ(plane->GetPilot()->GetCurrentCommandType(), k_pilot_goto);
  plane->GoTo({0, 300, 900}, false);
  // No frame has run, so the plane is still 10 units from its retreat point when it asks for
  // orders.
  Send(plane, k_event_need_some_orders);
  EXPECT_EQ(plane->GetOrders().front().type, k_order_goto);
}

TEST_F(PlaneAiTest, WeaponChoiceAndFieldOfFire) {
  recording_ai_plane_c* plane = AiPlane({0, 300, 0}, k_two_weapons);
  ASSERT_NE(plane->GetSecondaryWeapon(), nullptr);
  plane->SetVelocity({0, 0, 20});
  test_plane_c* near_foe = Other({0, 300, 99}, 1, "e1");
  test_plane_c* far_foe = Other({0, 300, 10000}, 1, "e2");
  plane_ai_pilot_c& pilot = *plane->GetPilot();
  // Trace adds to the commands already there, as the dump test shows, so Reset is needed to leave
  // this target as the only one.
  pilot.Reset();
  pilot.Trace(near_foe);
  EXPECT_EQ(plane->ChooseWeapon(), plane->GetPrimaryWeapon());
  // Far away the charging time is well below the time to come near.
  pilot.Reset();
  pilot.Trace(far_foe);
  EXPECT_EQ(plane->ChooseWeapon(), plane->GetSecondaryWeapon());
  // The far foe is still the target, so only the weapon's state has changed: a secondary that is
  // reloading is passed over.
  plane->GetSecondaryWeapon()->SetState(weapon_c::k_reloading);
  EXPECT_EQ(plane->ChooseWeapon(), plane->GetPrimaryWeapon());

  // 30 degrees of field of fire: half of it either side of the slot's forward axis.
  weapon_c* primary = plane->GetPrimaryWeapon();
  const matrix4x3_c& slot = primary->GetActiveSlot().GetNode()->GetMatrix();
  // Angle and distance are laid out from the slot, not from the plane's centre; the gun's offset
  // would otherwise shift cases lying just one degree or one unit from the limit.
  const vector3_c origin = slot.GetTranslation();
  struct case_t {
    float degrees;
    float distance;
    bool hit;
  } const cases[] = {{14, 100, true}, {16, 100, false}, {0, 399, true}, {0, 401, false}};
  const char* sets[] = {"t1", "t2", "t3", "t4"};
  int i = 0;
  // The cases come in pairs around a limit: 14 and 16 degrees around the half angle of 15, and 399
  // and 401 units around a range of 400.
  for (const case_t& c : cases) {
    const float a = c.degrees * 0.017453292f;
    // The slot looks along +z and the target is swung sideways from it. 14 degrees at 100 units
    // gives an offset of about (24.2, 0, 97.0).
    test_plane_c* target = Other(origin + vector3_c(std::sin(a), 0, std::cos(a)) * c.distance, 1, sets[i++]);
    pilot.Reset();
    pilot.Trace(target);
    EXPECT_EQ(plane->CanHit(primary), c.hit) << c.degrees << " " << c.distance;
  }
  // A missing weapon is a valid argument and simply cannot hit.
  EXPECT_FALSE(plane->CanHit(nullptr));

  // Without a secondary weapon always the primary.
  recording_ai_plane_c* single = AiPlane({3000, 300, 0}, "weapon_slot 0 gun\nadd_weapon taiw b\n", "a2");
  single->GetPilot()->Reset();
  single->GetPilot()->Trace(far_foe);
  EXPECT_EQ(single->GetSecondaryWeapon(), nullptr);
  EXPECT_EQ(single->ChooseWeapon(), single->GetPrimaryWeapon());
}

TEST_F(PlaneAiTest, ShootAtFiresOneStageWeaponsAndChargesOthersFirst) {
  recording_ai_plane_c* plane = AiPlane({0, 300, 0}, k_two_weapons);
  test_plane_c* foe = Other({0, 300, 200}, 1, "e1");
  foe->SetVelocity({10, 0, 0});
  auto* one = dynamic_cast<recording_ai_weapon_c*>(plane->GetPrimaryWeapon());
  auto* two = dynamic_cast<recording_ai_weapon_c*>(plane->GetSecondaryWeapon());
  ASSERT_TRUE(one && two);
  one->SetProjectileSpeed(100.0f);
  // No frame runs in this test, so the slot nodes are brought up to date by hand before the aim is
  // taken from them.
  plane->UpdateWeaponSlotNodes();
  for (int i = 0; i < 5; ++i) plane->ShootAt(foe, one);
  EXPECT_EQ(one->fired, 5);
  EXPECT_EQ(one->charged, 0);
  // The aim leads the target by the flight time of the shot from the slot (the test level has no dispersion).
  const vector3_c origin = one->GetActiveSlot().GetNode()->GetMatrix().GetTranslation();
  // The lead takes the flight time to where the target is now, without refining it for the point
  // it will reach. At about 200 units and speed 100 that is about 2 s, so the aim lies about 20
  // units along x.
  const float t = (foe->GetPosition() - origin).Length() / 100.0f;
  EXPECT_TRUE(VectorNear(one->GetAimPoint(), foe->GetPosition() + vector3_c(10, 0, 0) * t, 1e-3f));
  // The first call on a weapon with two stages only starts the charge; no shot leaves yet.
  plane->ShootAt(foe, two);
  EXPECT_EQ(two->fired, 0);
  EXPECT_EQ(two->charged, 1);
}

TEST_F(PlaneAiTest, ThreatsAndDodges) {
  recording_ai_plane_c* plane = AiPlane({0, 300, 0});
  test_plane_c* foe = Other({0, 300, 400}, 1, "e1");
  test_plane_c* neutral = Other({0, 300, -400}, 0, "n1");
  // Side 0 is neutral: its hit costs energy but makes no threat entry.
  plane->ApplyDamage({}, 0.05f, neutral, hit_desc_t());
  EXPECT_TRUE(plane->GetThreats().empty());
  plane->ApplyDamage({}, 0.05f, foe, hit_desc_t());
  plane->ApplyDamage({}, 0.1f, foe, hit_desc_t());
  ASSERT_EQ(plane->GetThreats().size(), 1u);
  // Hits by the same attacker add up in one entry, 0.05 + 0.1 = 0.15. The energy loss of 0.2 also
  // includes the neutral's 0.05.
  EXPECT_NEAR(plane->GetThreats()[0].damage, 0.15f, 1e-6f);
  EXPECT_NEAR(plane->GetEnergyLoss(), 0.2f, 1e-5f);
  // Below 0.8 with a clear way: a dodge inside the box ahead.
  const ai_pilot_command_t dodge = plane->GetPilot()->GetCurrentCommand();
  EXPECT_EQ(dodge.type, k_pilot_dodge);
  // The plane has not turned, so world axes are its own axes: x and y may vary within 400 either
  // way, while z is fixed at 100 ahead.
  const vector3_c v = dodge.point - plane->GetPosition();
  EXPECT_LE(std::fabs(v.x), 400.0f);
  EXPECT_LE(std::fabs(v.y), 400.0f);
  EXPECT_NEAR(v.z, 100.0f, 1e-3f);
  EXPECT_GT(plane->GetPilot()->avoid_input[0], 1.9f);

  // The attacker destroyed: its entry goes at the next frame.
  foe->TakeDamage(nullptr, 100.0f);
  Run(1);
  EXPECT_TRUE(plane->GetThreats().empty());
}

TEST_F(PlaneAiTest, TheWorstThreatIsTracedWhilePatrolling) {
  recording_ai_plane_c* plane = AiPlane({0, 300, 0});
  test_plane_c* a = Other({0, 300, 600}, 1, "e1");
  test_plane_c* b = Other({0, 300, -600}, 1, "e2");
  plane->ApplyDamage({}, 0.1f, a, hit_desc_t());
  plane->ApplyDamage({}, 0.2f, b, hit_desc_t());
  // The hits may already have changed the pilot's commands. Starting again from a trace of the
  // weaker threat makes sure that the switch to b happens in the frame below.
  plane->GetPilot()->Reset();
  plane->GetPilot()->Trace(a);
  Run(1);
  EXPECT_EQ(plane->GetPilot()->GetCurrentCommand().object.Get(), b);
}

TEST_F(PlaneAiTest, AWreckSpinsDownForItsDelayThenExplodesOnce) {
  struct case_t {
    const char* script;
    // A delay of 2 s is 120 frames, so the wreck must still exist after 119 and be gone two frames
    // later. Without a delay it outlives the damage call itself but not the next two frames.
    int alive_frames;
  } const cases[] = {{"destruction_delay 2\n", 119}, {"destruction_delay 0\n", 0}, {"", 0}};
  const char* sets[] = {"a1", "a2", "a3"};
  int i = 0;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.script);
    // Planes stand 3000 units apart, so one wreck does not get in the way of the next case.
    recording_ai_plane_c* plane = AiPlane({float(i) * 3000.0f, 300, 0}, c.script, sets[i]);
    ++i;
    plane->SetVelocity({0, 0, 20});
    plane->ApplyDamage({}, 5.0f, nullptr, hit_desc_t());
    ASSERT_EQ(plane->GetOrders().size(), 1u);
    EXPECT_EQ(plane->GetOrders().front().type, k_order_destroyed);
    EXPECT_EQ(plane->GetPilot()->GetCurrentCommandType(), k_pilot_uncontrolled_spin);
    const vector3_c start = plane->GetPosition();
    for (int f = 0; f < c.alive_frames; ++f) Run(1);
    EXPECT_FALSE(plane->IsDead());
    if (c.alive_frames) {
      // At 20 units a second, 119 frames would cover about 40 units, so 10 proves that the wreck
      // keeps moving while it spins.
      EXPECT_GT((plane->GetPosition() - start).Length(), 10.0f);
    }
    Run(2);
    EXPECT_TRUE(plane->IsDead());
    EXPECT_FLOAT_EQ(plane->GetAliveFactor(), 0.0f);
  }
}

TEST_F(PlaneAiTest, ACollisionCountdownMovesItBallistically) {
  recording_ai_plane_c* plane = AiPlane({0, 300, 0});
  plane->SetVelocity({0, 0, 20});
  plane->SetCollisionAngleDeltas(1.0f, 0.5f);
  plane->StartCountdown(1.0f);
  const auto commands = plane->GetPilot()->GetCommands().size();
  // Process is called directly to choose the time step. In 0.1 s the plane moves 20 * 0.1 = 2
  // units, heading and pitch turn by their deltas times 0.1, and bank turns against the heading.
  plane->Process(0.1f);
  EXPECT_TRUE(VectorNear(plane->GetPosition(), {0, 300, 2}, 1e-4f));
  EXPECT_NEAR(plane->GetOrientation().heading, 0.1f, 1e-6f);
  EXPECT_NEAR(plane->GetOrientation().pitch, 0.05f, 1e-6f);
  EXPECT_NEAR(plane->GetOrientation().bank, -0.1f, 1e-6f);
  // The pilot is left alone during the countdown.
  EXPECT_EQ(plane->GetPilot()->GetCommands().size(), commands);
  // Half way through the turn has halved.
  plane->Process(0.6f);
  // This step adds 0.25 to the heading, where the full rate would have added 0.6.
  EXPECT_NEAR(plane->GetOrientation().heading, 0.1f + 0.5f * 0.5f, 1e-5f);
}

TEST_F(PlaneAiTest, DumpText) {
  recording_ai_plane_c* plane = AiPlane({10, 20, 30});
  test_plane_c* target = Other({0, 300, 400}, 1, "e1");
  // Removes the patrol made at placement and the pilot's go-to, which would otherwise be listed
  // too.
  plane->ClearOrders();
  plane->GoTo({1, 2, 3}, false);
  plane->Patrol({4, 5, 6.5f}, 100, false);
  plane->GetPilot()->GoTo({7, 8, 9});
  plane->GetPilot()->Trace(target);
  std::ostringstream text;
  plane->Dump(text);
  // Addresses are formatted here by hand because the standard leaves the look of a streamed
  // pointer to the implementation.
  auto hex = [](const void* _p) {
    std::ostringstream out;
    out << "0x" << std::hex << reinterpret_cast<uintptr_t>(_p);
    return out.str();
  };
  // Orders and commands are listed in the order they were given. A command without an object
  // prints 0x0, and a trace prints a zero point since it follows its object.
  const std::string expected = "AI plane: " + hex(plane) + ", pos: 10 20 30, time: 0\n" +
                               "Shields: 1, destruction: 0\n"
                               "GOTO, 1 2 3\n"
                               "PATROL, 4 5 6.5\n"
                               "Tracker cmd: GOTO, 7 8 9\n"
                               "Traced object: 0x0\n"
                               "Tracker cmd: TRACE, 0 0 0\n"
                               "Traced object: " +
                               hex(target) + "\n" + std::string(56, '-') + "\n";
  EXPECT_EQ(text.str(), expected);
  // A number that has no order name gives a fallback text.
  EXPECT_STREQ(OrderName(7), "UNDEFINED");
  EXPECT_STREQ(AiEventName(5), "GOOD_BOMBING_POSITION");
  EXPECT_STREQ(PilotCommandName(8), "UNCONTROLLED_SPIN");
}

}  // namespace
