/*
 * Drives the resource registry with small model files and a recording sound system. A record keeps
 * one prototype per name and two lists, taken and free copies. A get loads the record if needed,
 * takes a free copy or builds one, and moves it to the taken list; ReturnCopy moves it back.
 * Reserve fills the free list ahead of time so that later gets stay silent. The last tests cover
 * the world systems layer above the registry, which can also bypass it, and the call log that the
 * sound tests read.
 */
#include "world/resource_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/directory_cache.h"
#include "core/file_error.h"
#include "core/ofs_file.h"
#include "error_text.h"
#include "support.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Model files of each kind in a scratch folder made the file layer's current directory: "m.z3k" (a null object),
// "g.z3k" (geometry), "a.z3k" (aggregate), "s.z3k" (scene) and "x.z3k", whose record tag no reader knows.
struct models_t {
  // The directory cache must exist before the first Save, because the short file names below
  // resolve against the current directory it sets up.
  models_t() : dir(test_support::ScratchDir()), cache(file_path_c((dir + "/m.z3k").c_str())) {
    Save("m.z3k", null_object_c("m"));
    Save("g.z3k", geom_object_c("g", nullptr));
    Save("a.z3k", aggregate_c("a", nullptr));
    Save("s.z3k", scene_c("s", nullptr));
    test_support::WriteText(dir + "/x.z3k", "XXXX not a record");
  }
  // Saving is virtual in effect: the caller's object decides which record is written, though the
  // parameter is a null_object_c. Close comes before any test opens the file for reading.
  static void Save(const char* _name, const null_object_c& _object) {
    ofs_file_c file(_name);
    _object.Save(file);
    file.Close();
  }
  renderer_c* Renderer() { return &systems.renderer; }

  // Members are built in declaration order: cache needs dir, and resources refers into systems, so
  // neither pair may be swapped.
  std::string dir;
  directory_cache_c cache;
  recording_world_systems_c systems;
  resource_registry_tmpl_c& resources = systems.resources;
};

TEST(ResourceRegistry, FirstGetLoadsAndWarns) {
  models_t m;
  null_object_c* prototype = nullptr;
  CaptureStdout();
  CaptureStderr();
  // Loading leaves one free copy, which this get hands out, so only the load is reported. The
  // second get finds the free list empty, builds a copy and prints the other message.
  null_object_c* copy = m.resources.GetNullObject("m.z3k", m.Renderer(), &prototype);
  null_object_c* second = m.resources.GetNullObject("m.z3k", m.Renderer());
  EXPECT_EQ(GetCapturedStdout(), "resource: 'm.z3k' was not reserved!\ncopy of resource: 'm.z3k' was not reserved\n");
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_NE(copy, nullptr);
  // The prototype stays with the record and is never the object handed out here; both gets give
  // separate copies.
  EXPECT_NE(copy, prototype);
  EXPECT_NE(second, copy);
  EXPECT_STREQ(prototype->GetName().GetData(), "m");
  EXPECT_STREQ(copy->GetName().GetData(), "m");
  EXPECT_EQ(m.resources.FindRecord("m.z3k")->prototype, prototype);
  EXPECT_EQ(m.resources.FindRecord("m.z3k")->taken_copies.size(), 2u);
  // Letter case counts in names.
  EXPECT_EQ(m.resources.FindRecord("M.z3k"), nullptr);

  // A returned copy is the next handed out, silently.
  m.resources.ReturnCopy(copy);
  CaptureStdout();
  // No message appears, since the free list had an entry. The copy is on the taken list again and
  // must be returned once more below.
  EXPECT_EQ(m.resources.GetNullObject("m.z3k", m.Renderer()), copy);
  EXPECT_EQ(GetCapturedStdout(), "");
  m.resources.ReturnCopy(copy);
  m.resources.ReturnCopy(second);
  m.resources.ReturnCopy(static_cast<null_object_c*>(nullptr));
  // Both copies are back, and the null return before this added nothing.
  EXPECT_EQ(m.resources.FindRecord("m.z3k")->free_copies.size(), 2u);
}

TEST(ResourceRegistry, WarningLevels) {
  const struct {
    int32_t level;
    const char* out;
  } cases[] = {
      {0, ""},
      {1, "resource: 'm.z3k' was not reserved!\n"},
      {2, "resource: 'm.z3k' was not reserved!\ncopy of resource: 'm.z3k' was not reserved\n"},
  };
  // Each level gets a new fixture with an empty registry; with the record already loaded, the
  // first message could not appear again.
  for (const auto& c : cases) {
    models_t m;
    m.resources.SetMode(c.level);
    CaptureStdout();
    CaptureStderr();
    null_object_c* first = m.resources.GetNullObject("m.z3k", m.Renderer());
    null_object_c* second = m.resources.GetNullObject("m.z3k", m.Renderer());
    EXPECT_EQ(GetCapturedStdout(), c.out) << c.level;
    EXPECT_EQ(GetCapturedStderr(), "") << c.level;
    m.resources.ReturnCopy(first);
    m.resources.ReturnCopy(second);
  }
}

TEST(ResourceRegistry, ReserveCounts) {
  models_t m;
  CaptureStdout();
  // The copy made by loading already meets a count of 1, so no second one is built.
  m.resources.ReserveNullObject("m.z3k", m.Renderer(), 1);
  EXPECT_EQ(m.resources.FindRecord("m.z3k")->free_copies.size(), 1u);
  null_object_c* first = m.resources.GetNullObject("m.z3k", m.Renderer());
  EXPECT_EQ(GetCapturedStdout(), "");
  // One taken, one free after this return-free get: count 3 adds one free copy.
  CaptureStdout();
  null_object_c* second = m.resources.GetNullObject("m.z3k", m.Renderer());
  EXPECT_EQ(GetCapturedStdout(), "copy of resource: 'm.z3k' was not reserved\n");
  m.resources.ReturnCopy(second);
  m.resources.Reserve(resource_null_object, "m.z3k", m.Renderer(), 3);
  const resource_record_t* record = m.resources.FindRecord("m.z3k");
  EXPECT_EQ(record->taken_copies.size(), 1u);
  EXPECT_EQ(record->free_copies.size(), 2u);
  // The count is a minimum for taken plus free copies, not a number to add. With 1 taken and 2
  // free, both 0 and 2 are already met and nothing changes.
  m.resources.Reserve(resource_null_object, "m.z3k", m.Renderer(), 0);
  m.resources.Reserve(resource_null_object, "m.z3k", m.Renderer(), 2);
  EXPECT_EQ(record->free_copies.size(), 2u);
  m.resources.ReturnCopy(first);

  // Count 0 only makes sure the record exists: one free copy, loaded once.
  m.resources.ReserveGeomObject("g.z3k", m.Renderer(), 0);
  EXPECT_EQ(m.resources.FindRecord("g.z3k")->free_copies.size(), 1u);
  EXPECT_EQ(m.resources.FindRecord("g.z3k")->kind, uint32_t(resource_geom_object));
}

TEST(ResourceRegistry, KindsAcceptedByRequests) {
  models_t m;
  m.resources.SetMode(0);
  // The general request reads all four model kinds, and the record takes the kind of the object
  // found in the file. Each record's kind then equals its index in names, which the loops below
  // rely on.
  m.resources.ReserveNullObject("m.z3k", m.Renderer(), 0);
  m.resources.ReserveNullObject("g.z3k", m.Renderer(), 0);
  m.resources.ReserveNullObject("a.z3k", m.Renderer(), 0);
  m.resources.ReserveNullObject("s.z3k", m.Renderer(), 0);
  m.resources.Reserve("w.wav", &m.systems.sounds, 0, 0);
  const char* names[5] = {"m.z3k", "g.z3k", "a.z3k", "s.z3k", "w.wav"};
  for (uint32_t record = 0; record < 5; ++record)
    EXPECT_EQ(m.resources.FindRecord(names[record])->kind, record) << names[record];
  // Rows: the requested kind; columns: the record's kind.
  const bool accepts[5][5] = {
      {true, true, true, true, false},    {false, true, false, false, false}, {false, false, true, true, false},
      {false, false, false, true, false}, {false, false, false, false, true},
  };
  for (uint32_t requested = 0; requested < 5; ++requested)
    for (uint32_t record = 0; record < 5; ++record) {
      // A refused request throws before the outer ReturnCopy runs, so only accepted pairs give a
      // copy back. An empty message means that nothing was thrown. For example, an aggregate
      // request (2) accepts a scene record (3), but a scene request (3) refuses an aggregate
      // record (2).
      std::string message = ErrorText([&] {
        if (requested == resource_sound) {
          m.resources.ReturnCopy(m.resources.GetSound(names[record], &m.systems.sounds, 0.5f, 0));
        } else {
          m.resources.ReturnCopy(m.resources.GetCopy(requested, names[record], m.Renderer()));
        }
      });
      EXPECT_EQ(message, accepts[requested][record] ? "" : "imcompatible resource") << requested << " " << record;
      // Reserve checks the kind even with count 0, when the existing record needs no further copy.
      message = ErrorText([&] {
        if (requested == resource_sound)
          m.resources.Reserve(names[record], &m.systems.sounds, 0, 0);
        else
          m.resources.Reserve(requested, names[record], m.Renderer(), 0);
      });
      EXPECT_EQ(message, accepts[requested][record] ? "" : "imcompatible resource") << requested << " " << record;
    }
  // Typed getters hand out their own class.
  geom_object_c* geometry_prototype = nullptr;
  geom_object_c* geometry = m.resources.GetGeomObject("g.z3k", m.Renderer(), &geometry_prototype);
  EXPECT_EQ(m.resources.FindRecord("g.z3k")->prototype, geometry_prototype);
  // The aggregate request is met with a copy of the whole scene, not one cut down to its aggregate
  // base.
  aggregate_c* aggregate = m.resources.GetAggregate("s.z3k", m.Renderer());
  EXPECT_NE(dynamic_cast<scene_c*>(aggregate), nullptr);
  m.resources.ReturnCopy(geometry);
  m.resources.ReturnCopy(aggregate);
}

TEST(ResourceRegistry, AddAndReleaseAll) {
  models_t m;
  // The registry takes over the object as the record's prototype. Its kind comes from the object's
  // real class, although the pointer is a null_object_c, and no free copy is made.
  null_object_c* object = new geom_object_c("made", nullptr);
  EXPECT_EQ(m.resources.Add("made", object), object);
  EXPECT_EQ(m.resources.FindRecord("made")->kind, uint32_t(resource_geom_object));
  EXPECT_TRUE(m.resources.FindRecord("made")->free_copies.empty());
  // The name is checked before the object is used, so null is enough to provoke the error.
  EXPECT_EQ(ErrorText([&] { m.resources.Add("made", nullptr); }), "there is resource with this name");

  m.resources.SetMode(0);
  null_object_c* copy = m.resources.GetNullObject("made", m.Renderer());
  null_object_c* loaded = m.resources.GetNullObject("m.z3k", m.Renderer());
  // One copy is already taken, so a count of 4 leaves three free ones for ReleaseAll to delete
  // along with the prototypes.
  m.resources.ReserveNullObject("m.z3k", m.Renderer(), 4);
  m.resources.ReleaseAll();
  EXPECT_EQ(m.resources.GetRecordCount(), 0u);
  // Copies handed out before are unknown now: giving them back deletes them (ASan sees no leak, no double free).
  m.resources.ReturnCopy(copy);
  m.resources.ReturnCopy(loaded);
  // So is an object the registry never handed out.
  m.resources.ReturnCopy(new null_object_c("stray"));
  EXPECT_EQ(m.resources.GetRecordCount(), 0u);
}

TEST(ResourceRegistry, Sounds) {
  models_t m;
  // Without a sound system both calls do nothing: the get gives null, and the reserve leaves no
  // record behind.
  EXPECT_EQ(m.resources.GetSound("w.wav", nullptr, 0.5f, 0), nullptr);
  m.resources.Reserve("w.wav", nullptr, 3, 0);
  EXPECT_EQ(m.resources.GetRecordCount(), 0u);

  CaptureStdout();
  CaptureStderr();
  sound_source_c* first = m.resources.GetSound("w.wav", &m.systems.sounds, 0.25f, 1);
  sound_source_c* second = m.resources.GetSound("w.wav", &m.systems.sounds, 0.75f, 1);
  EXPECT_EQ(GetCapturedStdout(), "");
  // Sound messages go to stderr, whereas the model messages above go to stdout.
  EXPECT_EQ(GetCapturedStderr(), "resource: 'w.wav' was not reserved!\ncopy of resource: 'w.wav' was not reserved\n");
  // Two gets cause one CreateStaticSource; the second source comes from the loaded one.
  EXPECT_EQ(m.systems.sounds.Count("CreateStaticSource w.wav 1"), 1u);
  EXPECT_EQ(static_cast<recording_sound_system_c::source_c*>(first)->GetPriority(), 0.25f);
  EXPECT_EQ(static_cast<recording_sound_system_c::source_c*>(second)->GetPriority(), 0.75f);
  m.resources.ReturnCopy(first);
  EXPECT_EQ(m.resources.GetSound("w.wav", &m.systems.sounds, 0.5f, 1), first);
  // Priority is set on each get, so a reused source does not keep the 0.25 of its earlier user.
  EXPECT_EQ(static_cast<recording_sound_system_c::source_c*>(first)->GetPriority(), 0.5f);
  m.resources.ReturnCopy(first);
  m.resources.Reserve("w.wav", &m.systems.sounds, 4, 1);
  // Before the reserve one source was taken (second) and one free (first). Reaching 4 takes two
  // more, hence three free.
  EXPECT_EQ(m.resources.FindRecord("w.wav")->free_copies.size(), 3u);
  m.resources.ReleaseAll();
  m.resources.ReturnCopy(second);

  // A first reserve loads with priority 0.5 and writes nothing.
  CaptureStderr();
  m.resources.Reserve("v.wav", &m.systems.sounds, 0, 0);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(m.systems.sounds.Count("v.wav SetPriority 0.5"), 1u);
}

TEST(ResourceRegistry, FilesWithoutAnObject) {
  models_t m;
  // A tag no reader knows: null, and no record.
  CaptureStdout();
  EXPECT_EQ(m.resources.GetNullObject("x.z3k", m.Renderer()), nullptr);
  GetCapturedStdout();
  EXPECT_EQ(m.resources.GetRecordCount(), 0u);
  // A reserve that finds no object is as quiet as the get: no error, no copies and no record.
  m.resources.ReserveNullObject("x.z3k", m.Renderer(), 2);
  EXPECT_EQ(m.resources.GetRecordCount(), 0u);
  // The geometry reader finds no geometry in an aggregate's file.
  m.resources.SetMode(0);
  // With no record yet, the wrong kind gives null. The "imcompatible resource" error needs a
  // record that is already loaded.
  EXPECT_EQ(m.resources.GetGeomObject("a.z3k", m.Renderer()), nullptr);
  EXPECT_EQ(m.resources.GetRecordCount(), 0u);
  // A missing file fails in the file layer, before any record.
  EXPECT_THROW(m.resources.GetNullObject("none.z3k", m.Renderer()), file_error_c);
  EXPECT_EQ(m.resources.GetRecordCount(), 0u);
}

TEST(WorldSystems, ResourcesPooledOrNot) {
  models_t m;
  EXPECT_EQ(GetWorldSystems(), &m.systems);
  m.resources.SetMode(0);
  null_object_c* prototype = nullptr;
  null_object_c* pooled = m.systems.GetObject("m.z3k", true, &prototype);
  EXPECT_EQ(m.resources.FindRecord("m.z3k")->prototype, prototype);
  geom_object_c* own_prototype = nullptr;
  // Passing false goes around the registry: the caller gets the loaded object itself, which is
  // also its prototype, and no record appears.
  geom_object_c* own = m.systems.GetGeometry("g.z3k", false, &own_prototype);
  EXPECT_EQ(own, own_prototype);
  EXPECT_EQ(m.resources.FindRecord("g.z3k"), nullptr);
  // One release call serves pooled and unpooled objects and accepts null; the pooled one ends up
  // on its record's free list.
  m.systems.ReleaseResource(pooled);
  m.systems.ReleaseResource(own);
  m.systems.ReleaseResource(nullptr);
  EXPECT_EQ(m.resources.FindRecord("m.z3k")->free_copies.size(), 1u);
  scene_c* scene = m.systems.GetScene("s.z3k", true);
  EXPECT_NE(scene, nullptr);
  m.systems.ReleaseResource(scene);

  sound_source_c* sound = m.systems.GetStaticSound("w.wav", 0.3f, 0, false);
  EXPECT_EQ(m.resources.FindRecord("w.wav"), nullptr);
  EXPECT_EQ(m.systems.sounds.Count("w.wav SetPriority 0.3"), 1u);
  m.systems.ReleaseResourceInstance(sound);
  m.systems.ReleaseResourceInstance(m.systems.GetStaticSound("w.wav", 0.3f, 0, true));
  EXPECT_EQ(m.resources.FindRecord("w.wav")->free_copies.size(), 1u);
  // The registry still holds a free "w.wav" source at this point, yet with sound switched off both
  // the pooled and the unpooled request give null.
  m.systems.with_sound = false;
  EXPECT_EQ(m.systems.GetStaticSound("w.wav", 0.3f, 0, true), nullptr);
  EXPECT_EQ(m.systems.GetStaticSound("w.wav", 0.3f, 0, false), nullptr);

  std::vector<score_entry_t>& scores = m.systems.scores;
  m.systems.AddScore("Tanks", 10.0f);
  m.systems.AddScore("planes", 1.0f);
  // Categories match without regard to case and keep their first spelling, so this adds 5 to the
  // 10 under "Tanks".
  m.systems.AddScore("TANKS", 5.0f);
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_STREQ(scores[0].category.GetData(), "Tanks");
  EXPECT_EQ(scores[0].score, 15.0f);
}

TEST(RecordingSoundSystem, LogsPositionedCalls) {
  recording_sound_system_c sounds;
  std::unique_ptr<sound_source_c> source(sounds.CreateStaticSource("hit.wav", 1));
  source->SetPitch(1.5f);
  source->SetDistance(100.0f);
  source->SetPosition(vector3_c(1, 2, 3));
  source->SetVelocity(vector3_c(0, -1, 0.5f));
  source->SetPriority(0.5f);
  EXPECT_FALSE(source->IsPlaying());
  source->Play();
  EXPECT_TRUE(source->IsPlaying());
  source->Idle();
  // Queries such as IsPlaying are logged in order along with the commands, and numbers are written
  // in short form ("100", not "100.000000"). Tests that compare whole log lines depend on both.
  const std::vector<std::string> expected = {
      "CreateStaticSource hit.wav 1",
      "hit.wav SetPitch 1.5",
      "hit.wav SetDistance 100",
      "hit.wav SetPosition 1 2 3",
      "hit.wav SetVelocity 0 -1 0.5",
      "hit.wav SetPriority 0.5",
      "hit.wav IsPlaying",
      "hit.wav Play",
      "hit.wav IsPlaying",
      "hit.wav Idle",
  };
  EXPECT_EQ(sounds.calls, expected);
}

}  // namespace
