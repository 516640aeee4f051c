/*
 * Checks the AI aircraft from its script keys through scanning, damage, choice of state and firing
 * to its death and reuse from the pool. Orders, scans and hits change the state and the tracker's
 * command stack, and later frames carry on from there. Some tests run whole frames with the
 * scheduler, others call one decision directly, such as ScanForEnemies, UpdateState or FireAt. Two
 * small subclasses record timer events and count firing requests, so that behaviour can be read
 * without real shots. Time, scheduler and script events are shared through level, so Hit sets the
 * time before it does damage.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai2_fixture.h"
#include "core/vector_functions.h"
#include "units/weapon.h"
#include "world/event_scheduler.h"

namespace {

// Records the timer events it is sent.
class recording_ai_c : public game_object_plane_ai2_c {
 public:
  // Notes the event and then passes it on, so the aircraft still handles its timers as usual.
  // Events with other codes are passed on without being recorded.
  void OnEvent(const event_t& _event) override {
    if (_event.code == event_scheduler_c::k_code_timer) timers.push_back({GetLastProcessTime(), _event.value});
    game_object_plane_ai2_c::OnEvent(_event);
  }
  // The id is a float because it is the event's value. Ids are small whole numbers, which a float
  // holds exactly, so they can be compared and used as map keys.
  struct timer_t {
    float time, id;
  };
  std::vector<timer_t> timers;
};

basic_game_object_c* CreateRecordingAi(const object_init_t* _init) { return CreateGameObject<recording_ai_c>(_init); }

// Counts what the AI asks of it instead of firing.
class counting_weapon_c : public weapon_c {
 public:
  // Reports that no shot was made and does not call the base class, so a test sees the request and
  // nothing else follows from it.
  bool Fire(float) override {
    ++fired;
    return false;
  }
  void Charge(float) override { ++charged; }
  int fired = 0, charged = 0;
};

basic_game_object_c* CreateCountingWeapon(const object_init_t* _init) {
  return CreateGameObject<counting_weapon_c>(_init);
}

constexpr class_id_t k_recording = MakeClassId("recai");
constexpr class_id_t k_counting = MakeClassId("cwpn");
// Radians in one degree, pi / 180.
constexpr float k_degrees = 0.017453292f;

class plane_ai2_test_c : public ai2_test_c {
 protected:
  // Both classes must be registered before a test places a recording aircraft or loads a script
  // that names cwpn.
  void SetUp() override {
    ai2_test_c::SetUp();
    GetClassRegistry().RegisterClass(k_recording, {&CreateRecordingAi, 2});
    GetClassRegistry().RegisterClass(k_counting, {&CreateCountingWeapon, 2});
  }

  // Writes a weapon script to its own file and links it to the parameter set of that name. Call it
  // before creating an aircraft whose script has a line such as "add_weapon cwpn w1". Calling it
  // again with the same set name overwrites the file.
  void CountingWeaponSet(const char* _set, const std::string& _script) {
    const std::string path = dir + "/cw_" + _set + ".txt";
    test_support::WriteText(path, _script);
    GetParamRegistry().GetParams(k_counting, MakeClassId(_set))->AddString(MakeClassId("scr"), path.c_str());
  }

  // Runs frames _from to _to (inclusive) with the scheduler.
  void Run(game_object_plane_ai2_c* _ai, int _from, int _to) {
    // For the same aircraft, callers go on with the numbering, for example 1 to 90 and then 91 to
    // 150.
    for (int n = _from; n <= _to; ++n) Frame(_ai, n);
  }

  // Damages the aircraft at its own position. The time is set first because the reaction is
  // stamped with it. The default damage is small, so that a reaction can be tested without
  // destroying the aircraft.
  void Hit(game_object_plane_ai2_c* _ai, float _time, game_object_c* _attacker, float _damage = 0.01f) {
    level.level_time = _time;
    _ai->ApplyDamage(_ai->GetPosition(), _damage, _attacker, hit_desc_t());
  }

  // Looks only at the current command, so a trace lying under another command gives null. A trace
  // whose object is gone gives null too.
  static game_object_c* Traced(game_object_plane_ai2_c* _ai) {
    const auto& commands = _ai->GetTracker()->GetCommands();
    if (commands.empty() || commands.back().type != flight_command_t::k_trace) return nullptr;
    return commands.back().object.Get();
  }
};

}  // namespace

TEST_F(plane_ai2_test_c, DefaultsAndKeysInAnyLetterCase) {
  game_object_plane_ai2_c* plain = Ai("", vector3_c(0, 500, 0), 0.0f, "a1");
  game_object_plane_ai2_c* keyed =
      Ai("MAX_SPEED 80\nMax_Acceleration 12\nscanning_radius 900\nmin_altitude 70\nmaneuverability 0.3 4\n"
         "BANKING_CONTROL 0.1 0.7\n",
         vector3_c(0, 500, 0), 0.0f, "a2");
  struct case_t {
    game_object_plane_ai2_c* ai;
    float max_speed, acceleration, scan, altitude, factor, exponent, bank, rate;
  } const cases[] = {{plain, 50, 30, 600, 50, 0.2f, 6, 0.05f, 0.5f}, {keyed, 80, 12, 900, 70, 0.3f, 4, 0.1f, 0.7f}};
  for (const case_t& test : cases) {
    const flight_tracker_c* tracker = test.ai->GetTracker();
    // Exact comparison works here, since the values are stored as read and not calculated.
    EXPECT_EQ(test.ai->GetMaxSpeed(), test.max_speed);
    EXPECT_EQ(test.ai->GetMaxAcceleration(), test.acceleration);
    EXPECT_EQ(test.ai->GetScanningRadius(), test.scan);
    EXPECT_EQ(tracker->GetMinAltitude(), test.altitude);
    EXPECT_EQ(tracker->GetManeuverFactor(), test.factor);
    EXPECT_EQ(tracker->GetManeuverExponent(), test.exponent);
    EXPECT_EQ(tracker->GetBankFactor(), test.bank);
    EXPECT_EQ(tracker->GetBankRate(), test.rate);
    // A quarter of the top speed along the placed heading.
    EXPECT_TRUE(VectorNear(test.ai->GetVelocity(), vector3_c(0, 0, test.max_speed * 0.25f), 1e-5f));
  }
  // No frame has run yet, so the state is still free; the patrol begins only with the first
  // update.
  EXPECT_EQ(plain->GetSide(), 1);
  EXPECT_EQ(plain->GetState(), game_object_plane_ai2_c::k_free);
  EXPECT_EQ(plain->GetAttackRadius(), 400.0f);
  EXPECT_EQ(plain->GetNearRadius(), 500.0f);
  EXPECT_EQ(plain->GetPatrolRadius(), 350.0f);
  EXPECT_EQ(plain->GetGuardDistance(), 300.0f);
  // Only a lower bound is required of the capacity.
  EXPECT_GE(plain->GetNearbyCapacity(), 128u);
  EXPECT_EQ(plain->GetClassId(), MakeClassId("aipl"));
}

TEST_F(plane_ai2_test_c, TheFirstFlightDirectionIsAveragedWithTheInitialOnes) {
  game_object_plane_ai2_c* ai = Ai();
  const vector3_c d = Normalized(vector3_c(1, 0, 1));
  ai->SetFlightDirection(d);
  // Thirteen directions: the new one and twelve copies of +z.
  const vector3_c a = Normalized(d + vector3_c(0, 0, 12));
  // The new direction is 45 degrees off, but against twelve copies of +z the average turns by only
  // about 0.056 radians, roughly 3 degrees.
  EXPECT_NEAR(ai->GetOrientation().heading, std::atan2(a.x, a.z), 1e-5f);
  // The frame takes the new direction at once, while the heading follows the average.
  EXPECT_TRUE(VectorNear(ai->GetFrame().forward, d, 1e-5f));
  EXPECT_TRUE(VectorNear(ai->GetDirectionHistory().front(), d, 1e-5f));
  // Thirteen directions go into the average but twelve are kept: the new one enters at the front
  // and one old entry drops out.
  EXPECT_EQ(ai->GetDirectionHistory().size(), 12u);
}

TEST_F(plane_ai2_test_c, TheCountdownEndLeavesTheAircraftStillWhereItWas) {
  game_object_plane_ai2_c* ai = Ai("", vector3_c(10, 500, 20), 0.5f);
  const vector3_c position = ai->GetPosition();
  ai->StartCountdown(0.3f);
  // Called directly, so the 0.3 s need not pass.
  ai->OnCountdownEnd();
  // A tolerance of zero asks for an exact match in velocity and position. The heading has to
  // survive although a zero velocity no longer gives a direction.
  EXPECT_TRUE(VectorNear(ai->GetVelocity(), vector3_c(0, 0, 0), 0.0f));
  EXPECT_TRUE(VectorNear(ai->GetPosition(), position, 0.0f));
  EXPECT_NEAR(ai->GetOrientation().heading, 0.5f, 1e-4f);
}

TEST_F(plane_ai2_test_c, TimersStartWithinTheirRangesRearmAndStopOnKill) {
  auto* ai = Place<recording_ai_c>(k_recording, "r1", "", vector3_c(0, 500, 0), 0.0f);
  // A run of 90 frames covers 1.5 s, longer than the latest permitted first event at 1.0 s.
  Run(ai, 1, 90);
  std::map<float, float> first;
  std::map<float, int> count;
  for (const auto& timer : ai->timers) {
    // Only the earliest event of each timer is kept here, to compare with its starting range; the
    // repeats are counted.
    if (!first.count(timer.id)) first[timer.id] = timer.time;
    ++count[timer.id];
  }
  // Events are seen only when a frame runs, so one frame of slack is allowed on either side.
  const float frame = 1.0f / 60.0f;
  struct range_t {
    float id, low, high;
  } const ranges[] = {{0.0f, 0.0f, 1.0f}, {1.0f, 0.1f, 0.3f}, {2.0f, 0.1f, 0.2f}};
  // Timer 0 may start as late as 1.0 s, so a single event is enough within the 1.5 s. The slowest
  // case for timer 1 is a start at 0.3 s and then one event every 0.2 s, which still leaves room
  // for the five required.
  for (const range_t& range : ranges) {
    ASSERT_TRUE(first.count(range.id)) << range.id;
    EXPECT_GE(first[range.id], range.low - frame) << range.id;
    EXPECT_LE(first[range.id], range.high + frame) << range.id;
    // Re-armed every 0.07 to 0.2 s.
    EXPECT_GE(count[range.id], range.id == 0.0f ? 1 : 5) << range.id;
  }
  const size_t before = ai->timers.size();
  ai->Kill();
  // Another second is many times the longest interval of 0.2 s, so a timer that outlived the kill
  // would show up.
  Run(ai, 91, 150);
  EXPECT_EQ(ai->timers.size(), before);
}

TEST_F(plane_ai2_test_c, WithoutOrdersItPatrolsAroundTheOrigin) {
  game_object_plane_ai2_c* ai = Ai();
  // A single frame without orders takes the aircraft from free to patrol.
  Frame(ai, 1);
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_patrol);
  EXPECT_TRUE(VectorNear(ai->GetPatrolCentre(), vector3_c(0, 0, 0), 0.0f));
  EXPECT_EQ(ai->GetPatrolRadius(), 350.0f);
  ASSERT_EQ(ai->GetTracker()->GetCommands().size(), 1u);
  // The centre is raised to the minimum altitude over the planet.
  EXPECT_TRUE(VectorNear(ai->GetTracker()->GetCommands().back().point, vector3_c(0, 50, 0), 1e-5f));
  // Two minutes of flight, long enough to show that the aircraft stays around the centre and does
  // not just pass it.
  Run(ai, 2, 120 * 60);
  const vector3_c p = ai->GetPosition();
  // Height is left out, because the aircraft starts far above the patrol centre. The limit is 525
  // on the ground plane.
  EXPECT_LT(std::sqrt(p.x * p.x + p.z * p.z), 1.5f * 350.0f);
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_patrol);
}

TEST_F(plane_ai2_test_c, AttackTargetChasesTheFirstThenAnyLivingOtherThenPatrols) {
  game_object_plane_ai2_c* ai = Ai();
  test_plane_c* b = Target(vector3_c(0, 500, 800), -1, "tb");
  test_plane_c* c = Target(vector3_c(800, 500, 0), -1, "tc");
  test_plane_c* d = Target(vector3_c(-800, 500, 0), -1, "td");
  // With false the target is attacked at once; with true it is put in the list for later.
  ai->AttackTarget(b, false);
  ai->AttackTarget(c, true);
  ai->AttackTarget(d, true);
  // The second request for the same target must not add it again. The target being chased is not
  // in the list either, so only c and d remain.
  ai->AttackTarget(c, true);
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_attack);
  EXPECT_EQ(Traced(ai), b);
  EXPECT_EQ(ai->GetTargets(), (std::vector<game_object_c*>{c, d}));
  Frame(ai, 1);
  Kill(b);
  Frame(ai, 2);
  game_object_c* next = Traced(ai);
  // Which of the waiting targets comes next is not fixed, so either will do.
  EXPECT_TRUE(next == c || next == d);
  // Both die between two frames, so one update has to find no living target left and fall back to
  // the patrol.
  Kill(c);
  Kill(d);
  Frame(ai, 3);
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_patrol);
  EXPECT_EQ(ai->GetTracker()->GetCommands().back().type, flight_command_t::k_patrol);
}

TEST_F(plane_ai2_test_c, AGuardAttacksCloseEnemiesOnlyNearItsPost) {
  game_object_plane_ai2_c* ai = Ai();
  test_plane_c* post = Target(vector3_c(0, 500, 100), 1, "tg");
  ai->GuardObject(post, 300.0f);
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_guard);
  // The enemy stands 290 from the post, just inside the 300 given to GuardObject.
  test_plane_c* enemy = Target(vector3_c(0, 500, 390), -1, "te");
  ai->ScanForEnemies();
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_attack);
  EXPECT_EQ(Traced(ai), enemy);
  // The post is remembered during the attack, which lets the aircraft return to guarding once the
  // enemy is dead.
  EXPECT_EQ(ai->GetGuardedObject(), post);
  Kill(enemy);
  Frame(ai, 1);
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_guard);
  EXPECT_EQ(ai->GetTracker()->GetCommands().back().type, flight_command_t::k_guard);
  // 500 away from its post the guard only takes note of who hits it.
  test_plane_c* raider = Target(vector3_c(0, 500, -400), -1, "tr");
  // The raider is at this very spot, so distance to the enemy cannot hold the aircraft back; only
  // the distance to the post can.
  ai->SetPosition(vector3_c(0, 500, -400));
  Hit(ai, 2.0f, raider);
  // Frame 121 follows directly on the hit at 2.0 s.
  Frame(ai, 121);
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_guard);
  ASSERT_EQ(ai->GetAttackers().size(), 1u);
  EXPECT_EQ(ai->GetAttackers()[0].attacker.Get(), raider);
}

TEST_F(plane_ai2_test_c, ScansCategoriseEnemiesAndAttackACloseOneOnce) {
  game_object_plane_ai2_c* ai = Ai();
  test_plane_c* close = Target(vector3_c(0, 500, 400), -1, "t4");
  test_plane_c* near = Target(vector3_c(0, 500, -500), -1, "t5");
  test_plane_c* far = Target(vector3_c(550, 500, 0), -1, "t6");
  test_plane_c* friendly = Target(vector3_c(0, 500, 100), 1, "t7");
  ai->PatrolArea(vector3_c(0, 0, 0), 350.0f);
  ai->ScanForEnemies();
  // Seen from (0, 500, 0) the enemies are 400, 500 and 550 away. With the default attack radius of
  // 400 and near radius of 500 the first two stand exactly on a limit and still count as inside
  // it. The friendly plane gets no category.
  EXPECT_EQ(ai->GetKnownCategory(close), 2);
  EXPECT_EQ(ai->GetKnownCategory(near), 1);
  EXPECT_EQ(ai->GetKnownCategory(far), 0);
  EXPECT_EQ(ai->GetKnownCategory(friendly), -1);
  EXPECT_EQ(ai->GetBestEnemy(), close);
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_attack);
  EXPECT_EQ(Traced(ai), close);
  // There are three enemies but five entries, so this list is not limited to enemies.
  EXPECT_EQ(ai->GetNearbyObjects().size(), 5u);
  // Back on patrol, a second scan finds the same close enemy. As it is already known as close, it
  // must not draw the aircraft away again.
  ai->PatrolArea(vector3_c(0, 0, 0), 350.0f);
  ai->ScanForEnemies();
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_patrol);
}

TEST_F(plane_ai2_test_c, EnemyHitsEvadeAtMostOnceInSevenTenthsOfASecond) {
  game_object_plane_ai2_c* ai = Ai();
  test_plane_c* enemy = Target(vector3_c(0, 500, 300), -1, "te");
  // Makes the enemy known first, so that the attack on a newly found close enemy is over before
  // the hits. PatrolArea then leaves the patrol as the one command below the evasion.
  ai->ScanForEnemies();
  ai->PatrolArea(vector3_c(0, 0, 0), 350.0f);
  const flight_tracker_c* tracker = ai->GetTracker();
  struct hit_t {
    float time;
    size_t commands;
    // The hit at 1.5 comes 0.5 s after the evasion at 1.0 and is held back. The one at 2.3 comes
    // 1.3 s after that evasion and is answered.
    bool evaded;
  } const hits[] = {{1.0f, 2, true}, {1.5f, 2, false}, {2.3f, 2, true}};
  // This first value is the patrol's point. It is never compared, because the first hit evades and
  // replaces it.
  vector3_c point = tracker->GetCommands().back().point;
  for (const hit_t& hit : hits) {
    Hit(ai, hit.time, enemy);
    const auto& commands = tracker->GetCommands();
    // The count stays at two even after the second evasion: the new point takes the place of the
    // old one and does not pile up on it.
    ASSERT_EQ(commands.size(), hit.commands) << hit.time;
    EXPECT_EQ(commands.front().type, flight_command_t::k_patrol);
    EXPECT_EQ(commands.back().type, flight_command_t::k_go_to_point);
    EXPECT_EQ(commands.back().value, 150.0f);
    // The command keeps the time at which it was given, so an equal time means that this hit
    // caused it.
    EXPECT_EQ(commands.back().time == hit.time, hit.evaded) << hit.time;
    if (hit.evaded) {
      // 150 to the side, 150 up or down and 100 ahead.
      EXPECT_NEAR((commands.back().point - ai->GetPosition()).Length(), std::sqrt(150.f * 150 * 2 + 100 * 100), 0.1f);
      EXPECT_GT(commands.back().point.z - ai->GetPosition().z, 99.0f);
    } else {
      // A hit that is held back must leave the running evasion exactly as it was.
      EXPECT_TRUE(VectorNear(commands.back().point, point, 0.0f));
    }
    point = commands.back().point;
  }
  // Three hits of 0.01 by the same attacker are added up in one record, also the hit that caused
  // no evasion.
  ASSERT_EQ(ai->GetAttackers().size(), 1u);
  EXPECT_NEAR(ai->GetAttackers()[0].damage, 0.03f, 1e-6f);
}

TEST_F(plane_ai2_test_c, FriendlyFireDoesATenthAndNoReaction) {
  // Enough energy to survive even the full 100, so the result tells a tenth (990) from full damage
  // (900).
  game_object_plane_ai2_c* ai = Ai("start_energy 1000\n");
  test_plane_c* friendly = Target(vector3_c(0, 500, 300), 1, "tf");
  ai->PatrolArea(vector3_c(0, 0, 0), 350.0f);
  Hit(ai, 1.0f, friendly, 100.0f);
  EXPECT_NEAR(ai->GetEnergy(), 990.0f, 1e-3f);
  EXPECT_TRUE(ai->GetAttackers().empty());
  // Still only the patrol: a friendly hit pushes no evasion.
  EXPECT_EQ(ai->GetTracker()->GetCommands().size(), 1u);
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_patrol);
}

TEST_F(plane_ai2_test_c, TheFiringWindowIsHalfTheFieldOfFireWithinRange) {
  CountingWeaponSet("w1", "charging_stage 0.2 bull\nrange 500\nfield_of_fire_angle 30\n");
  game_object_plane_ai2_c* ai = Ai("geometry_model box.z3k\nweapon_slot 0 gun\nadd_weapon cwpn w1\n");
  ASSERT_EQ(ai->GetWeapons().size(), 1u);
  weapon_c* weapon = ai->GetWeapons()[0];
  // No frame runs in this test, so the weapon slot nodes have to be brought up to date by hand.
  ai->UpdateWeaponSlotNodes();
  struct case_t {
    float degrees, distance;
    // An angle of 30 allows 15 to each side, so 14 is inside and 16 outside. The last two cases
    // lie one unit on either side of the range of 500.
    bool inside;
  } const cases[] = {{0, 100, true}, {14, 300, true}, {16, 300, false}, {0, 499, true}, {0, 501, false}};
  const char* sets[] = {"tw0", "tw1", "tw2", "tw3", "tw4"};
  for (size_t i = 0; i < 5; ++i) {
    const case_t& test = cases[i];
    const float a = test.degrees * k_degrees;
    test_plane_c* target =
        Target(ai->GetPosition() + vector3_c(std::sin(a), 0, std::cos(a)) * test.distance, -1, sets[i]);
    EXPECT_EQ(ai->IsInFiringWindow(target, weapon), test.inside) << test.degrees << " " << test.distance;
    target->Kill();
  }
  // A missing target counts as outside the window.
  EXPECT_FALSE(ai->IsInFiringWindow(nullptr, weapon));
}

TEST_F(plane_ai2_test_c, FiringLeadsAnAiTargetByItsPredictionAndChargesATwoStageWeapon) {
  CountingWeaponSet("w1", "charging_stage 0.2 bull\nrange 2000\n");
  CountingWeaponSet("w2", "charging_stage 0.2 bull\ncharging_stage 0.5 bull\nrange 2000\n");
  game_object_plane_ai2_c* ai =
      Ai("geometry_model box.z3k\nweapon_slot 0 gun\nadd_weapon cwpn w1\nadd_weapon cwpn w2\n");
  game_object_plane_ai2_c* target = Ai("", vector3_c(0, 500, 300), 1.6f, "a9");
  target->SetSide(-1);
  // Steering makes the target's path curve, so an aim based on velocity alone would miss the
  // expected point.
  target->GetTracker()->SetSteering(vector3_c(0, 10, 0));
  ai->UpdateWeaponSlotNodes();
  auto* single = dynamic_cast<counting_weapon_c*>(ai->GetWeapons()[0]);
  auto* staged = dynamic_cast<counting_weapon_c*>(ai->GetWeapons()[1]);
  ASSERT_NE(single, nullptr);
  ASSERT_NE(staged, nullptr);
  // Without this the speed would be zero and no lead would be taken.
  single->SetProjectileSpeed(400.0f);
  staged->SetProjectileSpeed(400.0f);
  // Flight time of the projectile: 300 away at a speed of 400 gives 0.75 s. In that time the
  // steering of 10 lifts the target by half of 10 times 0.5625, about 2.8.
  const float t = (target->GetPosition() - ai->GetPosition()).Length() / single->GetProjectileSpeed();
  const vector3_c expected = target->GetPosition() + target->GetVelocity() * t + vector3_c(0, 10, 0) * (0.5f * t * t);
  EXPECT_TRUE(VectorNear(target->PredictPosition(t), expected, 1e-4f));
  ai->FireAt(target, single);
  EXPECT_TRUE(VectorNear(single->GetAimPoint(), expected, 1e-3f));
  EXPECT_EQ(single->fired, 1);
  // The scripts differ only in the second charging stage. With one stage the weapon is fired at
  // once; with two it is charged first and not fired in the same call.
  ai->FireAt(target, staged);
  EXPECT_EQ(staged->fired, 0);
  EXPECT_EQ(staged->charged, 1);
}

TEST_F(plane_ai2_test_c, WithoutAProjectileSpeedItAimsAtTheTarget) {
  CountingWeaponSet("w1", "charging_stage 0.2 bull\nrange 2000\n");
  game_object_plane_ai2_c* ai = Ai("geometry_model box.z3k\nweapon_slot 0 gun\nadd_weapon cwpn w1\n");
  test_plane_c* target = Target(vector3_c(0, 500, 300), -1, "tt");
  // Moving sideways, so that any lead would show up in the aim point.
  target->SetVelocity(vector3_c(30, 0, 0));
  weapon_c* weapon = ai->GetWeapons()[0];
  // Distance divided by this speed would have no usable result, which is why the aim has to fall
  // back to the target's position.
  ASSERT_EQ(weapon->GetProjectileSpeed(), 0.0f);
  ai->UpdateWeaponSlotNodes();
  ai->FireAt(target, weapon);
  EXPECT_TRUE(VectorNear(weapon->GetAimPoint(), target->GetPosition(), 0.0f));
}

TEST_F(plane_ai2_test_c, DeathTellsTheMissionOnceThenKills) {
  struct case_t {
    const char* script;
    int32_t side;
    float resolve_at;  // level time at which the aircraft is destroyed
    // Side 1 must report kind 1 and side -1 kind 0. The delay of 2 moves the report from 1.0 s to
    // 3.0 s.
    int32_t kind;
  } const cases[] = {{"", 1, 1.0f, 1}, {"", -1, 1.0f, 0}, {"destruction_delay 2\n", 1, 3.0f, 1}};
  const char* sets[] = {"d1", "d2", "d3"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The event list is shared by the three cases and would otherwise still hold the report of the
    // previous one.
    level.script_events.clear();
    game_object_plane_ai2_c* ai = Ai(cases[i].script, vector3_c(0, 500, 0), 0.0f, sets[i]);
    ai->SetSide(cases[i].side);
    Run(ai, 1, 59);
    Hit(ai, 1.0f, nullptr, 100.0f);
    // The aircraft counts as destroyed straight after the hit, but the report and the destruction
    // state come only with a later frame.
    EXPECT_TRUE(ai->IsDestroyed());
    for (int n = 60; n <= 300; ++n) {
      Frame(ai, n);
      // Checked in every frame up to 5 s, so a report that comes too early, too late or twice is
      // noticed.
      const bool resolved = level.level_time >= cases[i].resolve_at;
      EXPECT_EQ(level.script_events.size(), resolved ? 1u : 0u) << level.level_time;
      EXPECT_EQ(ai->GetDestructionState(), resolved ? 1 : 0) << level.level_time;
    }
    ASSERT_EQ(level.script_events.size(), 1u);
    EXPECT_EQ(level.script_events[0].code, cases[i].kind);
    EXPECT_EQ(level.script_events[0].sender, ai);
    // Killed: no timer is left.
    EXPECT_EQ(level.scheduler->GetQueuedCount(), 0u);
    // A later hit is only a hit.
    Hit(ai, 6.0f, nullptr, 100.0f);
    EXPECT_EQ(level.script_events.size(), 1u);
  }
}

TEST_F(plane_ai2_test_c, AnUnknownStateIsAnError) {
  game_object_plane_ai2_c* ai = Ai();
  // SetState takes the value as it is; the error comes only when UpdateState has to act on it.
  ai->SetState(7);
  try {
    ai->UpdateState();
    FAIL() << "no error";
  } catch (const std::runtime_error& _error) {
    // The message is compared in full. An exception of another type is not caught here and fails
    // the test as well.
    EXPECT_STREQ(_error.what(), "Invalid AI plane state!");
  }
}

TEST_F(plane_ai2_test_c, APooledAircraftKeepsItsTrackerAndStartsAfresh) {
  CountingWeaponSet("w1", "charging_stage 0.2 bull\n");
  game_object_plane_ai2_c* ai = Ai("geometry_model box.z3k\nweapon_slot 0 gun\nadd_weapon cwpn w1\n");
  const flight_tracker_c* tracker = ai->GetTracker();
  // Gives the tracker a command, so that there is something for the new start to clear.
  ai->AttackTarget(Target(vector3_c(0, 500, 300)), false);
  ai->Kill();
  object_init_t init;
  init.class_id = k_aiplane;
  init.params_id = MakeClassId("a1");
  init.position = vector3_c(0, 500, 0);
  init.scale = 1.0f;
  // Initialises the same object a second time, as happens when the pool hands it out again.
  ai->InitFromParams(&init);
  // The tracker is reused and not replaced, so the pointer taken before the kill can still be read
  // below.
  EXPECT_EQ(ai->GetTracker(), tracker);
  EXPECT_TRUE(tracker->GetCommands().empty());
  EXPECT_TRUE(ai->GetTargets().empty());
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_free);
  // The script's weapon line is read again, yet the table must hold one entry and not two.
  EXPECT_EQ(ai->GetWeaponTable().size(), 1u);
}

TEST_F(plane_ai2_test_c, DebugTextShowsTheAircraftAndItsCommand) {
  game_object_plane_ai2_c* ai = Ai();
  // The patrol shown in the text starts with the first frame.
  Frame(ai, 1);
  const std::string text = ai->GetDebugText().GetData();
  EXPECT_EQ(text.rfind("Pos: ", 0), 0u) << text;
  // The leading newline requires the label to stand at the start of a line. In the patrol line,
  // the height of 50 is the raised centre, and the distance at the end is left open.
  EXPECT_NE(text.find("\nShield: "), std::string::npos) << text;
  EXPECT_NE(text.find("\nPATROL: center [0.000, 50.000, 0.000], radius: 350.000, dist from center: "),
            std::string::npos)
      << text;
}

TEST_F(plane_ai2_test_c, AnotherAircraftsWeaponLeadsItByItsPrediction) {
  CountingWeaponSet("w1", "charging_stage 0.2 bull\nrange 2000\n");
  // The shooter is a plain test plane, so the lead must come from the ordinary weapon code and not
  // from the AI's FireAt.
  test_plane_c* shooter =
      Plane("geometry_model box.z3k\nweapon_slot 0 gun\nadd_weapon cwpn w1\n", vector3_c(0, 500, -200), 1.0f, "sh");
  game_object_plane_ai2_c* ai = Ai("", vector3_c(0, 500, 300), 1.6f);
  ASSERT_EQ(shooter->GetWeapons().size(), 1u);
  auto* weapon = dynamic_cast<counting_weapon_c*>(shooter->GetWeapons()[0]);
  weapon->SetProjectileSpeed(250.0f);
  ai->GetTracker()->SetSteering(vector3_c(5, 0, 0));
  shooter->UpdateWeaponSlotNodes();
  shooter->FireWeapon(1.0f, ai, nullptr, k_counting, MakeClassId("w1"));
  // The distance is measured from the node of the active slot, not from the shooter's centre. At
  // about 500 and a speed of 250 the flight takes about 2 s, in which the steering of 5 shifts the
  // aircraft by about 10 along x.
  const float t =
      (ai->GetPosition() - weapon->GetActiveSlot().GetNode()->GetMatrix().GetTranslation()).Length() / 250.0f;
  const vector3_c expected = ai->GetPosition() + ai->GetVelocity() * t + vector3_c(5, 0, 0) * (0.5f * t * t);
  EXPECT_TRUE(VectorNear(weapon->GetAimPoint(), expected, 1e-3f));
  EXPECT_EQ(weapon->fired, 1);
}

TEST_F(plane_ai2_test_c, APoolReserveStartsNoTimers) {
  const std::string path = dir + "/ai_reserve.txt";
  test_support::WriteText(path, "");
  GetParamRegistry().GetParams(k_aiplane, MakeClassId("rs"))->AddString(MakeClassId("scr "), path.c_str());
  object_init_t init;
  init.class_id = k_aiplane;
  init.params_id = MakeClassId("rs");
  // The negative scale marks an object made only as a reserve; an aircraft that is to fly gets a
  // positive one.
  init.scale = -1.0f;
  // Created directly and not through the manager, so the test owns the object and has to delete
  // it.
  std::unique_ptr<basic_game_object_c> reserve(CreatePlaneAi2(&init));
  ASSERT_NE(reserve, nullptr);
  // An active aircraft would have its timers queued by now. A reserve must not, or events would be
  // sent to an object that is not in play.
  EXPECT_EQ(level.scheduler->GetQueuedCount(), 0u);
}
