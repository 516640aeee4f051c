/*
 * Tests scenes from three sides: the saved record, the frame sent to the renderer, and the rules
 * for time, cameras, rays, collisions and processes. BuildScene makes one rich scene that the file
 * test saves, copies, reloads and decodes with an independent Python reader, and that the main
 * frame test draws through a recording renderer. Probe objects and a counting process stand in for
 * real content and record what the scene asks of them. In a frame, Process sets the time, Prepare
 * fills the lists and Render hands them to the renderer, so the tests keep that order.
 */
#include "saved_bytes.h"
#include "z3k/record.h"
#include "z3k/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/testing/recording_renderer.h"
#include "support.h"
#include "z3k/camera.h"
#include "z3k/envelope.h"
#include "z3k/light.h"
#include "z3k/process.h"
#include "z3k/scene_file.h"
#include "z3k/sequent_map.h"
#include "z3k/still_map.h"

namespace scene_test {

// A drawable stand-in: enters one render list when collected, answers ray tests at a set distance, has a set box,
// joins a group by its group mask and records the collisions it is asked for.
class probe_c : public null_object_c {
 public:
  // Without a log, collisions still add contacts but leave no text. The default distance of
  // FLT_MAX keeps a probe out of ray tests, because RayTest wants a distance strictly below the
  // limit.
  explicit probe_c(const char* _name, std::vector<std::string>* _log = nullptr)
      : null_object_c(_name), log(_log) {}
  null_object_c* Clone() const override { return new probe_c(*this); }
  const bounding_box_c& GetBoundingBox() const override { return box; }
  // The scene and the flags are ignored, so a probe is collected regardless of its box or the
  // camera. Its place depends on pass alone, which must stay within 0 to 3.
  bool Collect(object_list_t _lists[4], scene_c*, uint32_t) override {
    _lists[pass].push_back(this);
    return true;
  }
  bool CollectByGroup(object_list_t& _list, uint32_t _group) override {
    // One shared bit is enough: mask 5 joins group 1 as well as group 4.
    if (!(GetGroupMask() & _group)) return false;
    _list.push_back(this);
    return true;
  }
  uint32_t Collide(std::vector<geom_contact_t>& _contacts, null_object_c* _other, bool _all) override {
    // The entry reads "A-B" when all contacts are wanted and "A-B?" otherwise, so a test can see
    // both the order of the pair and the value of _all that reached the object.
    if (log) log->push_back(std::string(GetName().GetData()) + "-" + _other->GetName().GetData() + (_all ? "" : "?"));
    // One contact is added for the 1 returned, so the sum of the results and the size of the
    // vector must agree in CollideGroup.
    _contacts.emplace_back();
    return 1;
  }
  bool RayTest(hit_t& _hit, const ray_t&, bool, bool, float _max_distance) override {
    // The comparison is strict, so a probe exactly at the limit is missed. The hit is written only
    // on success, which leaves an earlier hit untouched after a miss.
    if (!(distance < _max_distance)) return false;
    _hit.distance = distance;
    _hit.object = this;
    return true;
  }

  std::vector<std::string>* log;
  bounding_box_c box;
  float distance = FLT_MAX;
  int pass = 0;
};

// Keeps the times it is called with, so a test can tell whether a process is given the scene time
// or the raw time. Save writes nothing, as these processes are never part of a file test.
class counting_process_c : public process_c {
 public:
  explicit counting_process_c(const char* _name) : process_c(_name) {}
  process_c* Clone() const override { return new counting_process_c(*this); }
  void Save(ofs_file_c&) const override {}
  void Process(float _scene_time) override { times.push_back(_scene_time); }
  std::vector<float> times;
};

// Makes a straight line up to _value at _time. Only the shape of the first key is set, and the
// tests rely on it standing at value 0 and time 0: Ramp(10, 1) gives 0.1 at time 1. The caller
// owns the envelope until a channel accepts it.
envelope_c* Ramp(float _time, float _value) {
  envelope_c* envelope = new envelope_c("ramp");
  envelope->SetKeyCount(2);
  envelope->GetKey(0).shape = envelope_shape_linear;
  envelope->GetKey(1) = {_value, _time, envelope_shape_linear};
  return envelope;
}

// Plain pointers into the scene made by BuildScene. They own nothing and dangle once the scene or
// the object itself is deleted, as happens to lamp in the frame test.
struct parts_t {
  null_object_c* marker = nullptr;
  aggregate_c* group = nullptr;
  camera_c* eye = nullptr;
  camera_c* spare = nullptr;
  light_c* lamp = nullptr;
};

// The scene of the file tests: a nested aggregate with a parented child, a camera targeting an object, a light
// parented to it, all four maps, and a value other than the default in every scene field.
std::unique_ptr<scene_c> BuildScene(renderer_c* _renderer, parts_t& _parts) {
  auto scene = std::make_unique<scene_c>("world", _renderer);
  scene->SetAmbientColor(vector3_c(0.1f, 0.2f, 0.3f));
  scene->SetAmbientIntensity(0.75f);
  fog_t fog;
  fog.type = 2;
  fog.red = 0.4f;
  fog.green = 0.5f;
  fog.blue = 0.6f;
  fog.near_distance = 10.0f;
  fog.far_distance = 200.0f;
  fog.last = 0.25f;
  scene->SetFog(fog);
  scene->SetBackgroundColor(vector3_c(0.7f, 0.8f, 0.9f));
  scene->SetForegroundDissolve(0.125f);
  scene->SetViewport(0.25f, 0.125f, 0.5f, 0.75f);
  scene->SetAspect(1.5f);
  scene->SetClipPlanes(0.5f, 5000.0f);
  // The arguments are offset, start, end and looping. A start of 1 instead of 0 makes the frame
  // test begin at scene time 1.
  scene->SetTimeRange(0.0f, 1.0f, 30.0f, false);
  scene->SetFlags(k_render_shadow | k_scene_wireframe | k_scene_fog);
  // Channel 46 drives the foreground dissolve. The 0.125 set above is what gets saved, and it
  // holds until Process evaluates the ramp.
  EXPECT_NE(scene->AddChannelById(Ramp(10.0f, 1.0f), 46), nullptr);
  scene->SetBackgroundMap("sky.png");
  scene->SetForegroundMap("overlay.png");
  scene->SetGlobalIlluminationMap("lumi.dds");
  std::vector<texture_def_c> frames{texture_def_c("water1.png"), texture_def_c("water2.png")};
  // First frame 1, 12.5 frames per second, looping, no ping-pong. The file test reads these back
  // one by one, so a swapped pair of arguments would show.
  scene->SetMap(k_scene_reflection_map, new sequent_map_c(frames, 1, 12.5f, true, false, _renderer));

  _parts.eye = new camera_c("eye");
  _parts.eye->SetZoom(2.5f);
  _parts.eye->SetPosition(vector3_c(0.0f, 1.0f, -10.0f));
  _parts.spare = new camera_c("spare");
  _parts.lamp = new light_c("lamp");
  _parts.lamp->SetColor(vector3_c(1.0f, 0.5f, 0.25f));
  _parts.lamp->SetIntensity(2.0f);
  _parts.lamp->SetType(k_light_point);
  _parts.marker = new null_object_c("marker");
  _parts.marker->SetPosition(vector3_c(1.0f, 2.0f, 3.0f));
  _parts.marker->SetDissolve(0.25f);
  _parts.marker->SetDistanceDissolve(10.0f, 20.0f);
  _parts.marker->SetGroupMask(5);
  _parts.marker->SetFlags(k_render_distance_dissolve);
  _parts.group = new aggregate_c("group", _renderer);
  null_object_c* inner = new null_object_c("inner");
  null_object_c* inner2 = new null_object_c("inner2");
  _parts.group->AddObject(inner);
  _parts.group->AddObject(inner2);
  // A parent inside the nested aggregate makes the group save a link of its own, apart from the
  // links of the scene around it.
  inner2->SetParent(inner);

  // An Add call returns its argument on success and null on refusal, so these checks also prove
  // that the scene took the objects.
  EXPECT_EQ(scene->AddCamera(_parts.eye), _parts.eye);
  EXPECT_EQ(scene->AddCamera(_parts.spare), _parts.spare);
  EXPECT_EQ(scene->AddLight(_parts.lamp), _parts.lamp);
  EXPECT_EQ(scene->AddObject(_parts.marker), _parts.marker);
  EXPECT_EQ(scene->AddObject(_parts.group), _parts.group);
  _parts.eye->SetTarget(_parts.marker);
  _parts.lamp->SetParent(_parts.marker);
  // The first camera added becomes current by itself. Choosing the second gives the saved camera
  // reference an index other than 0, so a reader that ignored it would be noticed.
  scene->SetCurrentCamera(_parts.spare);
  return scene;
}

// Save is called through the base class, yet a scene passed here still writes its full SCNE
// record.
std::vector<uint8_t> SaveBytes(const null_object_c& _object) {
  ofs_file_c file;
  _object.Save(file);
  return Bytes(file);
}

// The reader's "path = value" lines.
std::map<std::string, std::string> DecodeWithPython(const std::vector<uint8_t>& _bytes) {
  const std::string path = test_support::ScratchDir() + "/scene.z3k";
  test_support::WriteBytes(path, _bytes);
  std::string out;
  EXPECT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/scene_file_reader.py", {path, "--flat"}, &out), 0);
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first separator, so a value may itself contain " = ". Lines without one are
    // dropped, and a path printed twice keeps its last value.
    const size_t equals = line.find(" = ");
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 3);
  }
  return values;
}

// Typed access to the decoded lines. A missing key fails the test inside Text and then reads as an
// empty string, from which Float makes 0 while Number throws, ending the test at once.
class decoded_c {
 public:
  explicit decoded_c(std::map<std::string, std::string> _values) : values(std::move(_values)) {}
  std::string Text(const std::string& _key) const {
    auto found = values.find(_key);
    EXPECT_NE(found, values.end()) << _key;
    return found == values.end() ? std::string() : found->second;
  }
  uint64_t Number(const std::string& _key) const { return std::stoull(Text(_key)); }
  // The text is parsed as a double and narrowed to float, so the exact comparisons hold if the
  // reader prints enough digits to restore the stored float.
  float Float(const std::string& _key) const { return static_cast<float>(std::strtod(Text(_key).c_str(), nullptr)); }
  void Floats(const std::string& _key, std::initializer_list<float> _expected) const {
    int i = 0;
    // The list index is added to the key, so "color" with three values checks color[0], color[1]
    // and color[2]. Further elements in the file would go unnoticed.
    for (float value : _expected) EXPECT_EQ(Float(_key + "[" + std::to_string(i++) + "]"), value) << _key;
  }

 private:
  std::map<std::string, std::string> values;
};

TEST(SceneFileTest, SaveLoadSaveIsByteIdenticalAndTheReaderDecodesWhatWasBuilt) {
  parts_t parts;
  std::unique_ptr<scene_c> scene = BuildScene(nullptr, parts);
  const std::vector<uint8_t> bytes = SaveBytes(*scene);

  // A copy saves the same bytes; so does the scene read back, through LoadObject as game code reads it.
  std::unique_ptr<scene_c> copy(scene->Clone());
  // Index 1 is the spare camera. The copy must point to its own camera there, not to the one in
  // the source scene.
  EXPECT_EQ(copy->GetCurrentCamera(), copy->GetCamera(1));
  EXPECT_EQ(SaveBytes(*copy), bytes);
  ifs_file_c in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::unique_ptr<null_object_c> loaded_object(LoadObject(in, nullptr));
  // LoadObject picks the class from the tag and returns the base type. The cast only borrows the
  // pointer, and loaded_object stays the owner.
  auto* loaded = dynamic_cast<scene_c*>(loaded_object.get());
  ASSERT_NE(loaded, nullptr);
  // The reader must consume the whole record, because whatever follows it in a file would
  // otherwise be read from the wrong place.
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_EQ(SaveBytes(*loaded), bytes);
  EXPECT_EQ(loaded->GetCurrentCamera(), loaded->GetCamera(1));
  ASSERT_EQ(loaded->GetObjectCount(), 2u);
  // Links are saved as references, so after loading they must lead to the loaded marker, which is
  // object 0 of the new scene.
  EXPECT_EQ(loaded->GetCamera(0)->GetTarget(), loaded->GetObject(0));
  EXPECT_EQ(loaded->GetLight(0)->GetParent(), loaded->GetObject(0));
  ASSERT_EQ(loaded->GetChannels().size(), 1u);
  EXPECT_EQ(loaded->GetChannels()[0]->GetChannelId(), 46u);
  EXPECT_EQ(loaded->GetFog(), scene->GetFog());

  const decoded_c d(DecodeWithPython(bytes));
  EXPECT_EQ(d.Number("records.count"), 1u);
  const std::string r = "records[0].";
  EXPECT_EQ(d.Text(r + "tag"), "SCNE");
  EXPECT_EQ(d.Number(r + "version"), 11u);
  // The length leaves out the header of three 4-byte fields: tag, version and the length itself.
  EXPECT_EQ(d.Number(r + "length"), bytes.size() - 12);

  const std::string a = r + "body.aggregate.";
  EXPECT_EQ(d.Text(a + "null.entity.name"), "world");
  EXPECT_EQ(d.Number(a + "null.render_flags"), scene->GetFlags());
  // Drawn, ray-tested, depth-tested, fogged, shadows; clear colour, wireframe and fog on, not looping.
  EXPECT_EQ(d.Number(a + "null.render_flags") & ~0x7000u, 0xE0057u);
  EXPECT_EQ(d.Number(a + "null.entity.flags"), 0x600Cu);
  EXPECT_EQ(d.Number(a + "null.entity.channels.controllers.count"), 1u);
  EXPECT_EQ(d.Text(a + "null.entity.channels.controllers[0].tag"), "ENVL");
  EXPECT_EQ(d.Number(a + "null.entity.channels.controllers[0].version"), 4u);
  EXPECT_EQ(d.Number(a + "null.entity.controller_bytes"), 0u);

  // Cameras, lights, objects, then the links of cameras, lights and objects.
  EXPECT_EQ(d.Number(a + "items.count"), 7u);
  const std::string i = a + "items";
  EXPECT_EQ(d.Text(i + "[0].tag"), "CMRA");
  EXPECT_EQ(d.Number(i + "[0].version"), 4u);
  EXPECT_EQ(d.Text(i + "[0].body.entity.name"), "eye");
  EXPECT_EQ(d.Float(i + "[0].body.zoom"), 2.5f);
  d.Floats(i + "[0].body.entity.position", {0.0f, 1.0f, -10.0f});
  EXPECT_EQ(d.Text(i + "[1].body.entity.name"), "spare");
  // The zoom of this camera was never set, so 3.2 is the default. The frame test uses the same
  // number in its projection check.
  EXPECT_EQ(d.Float(i + "[1].body.zoom"), 3.2f);
  EXPECT_EQ(d.Text(i + "[2].tag"), "LGHT");
  EXPECT_EQ(d.Number(i + "[2].version"), 7u);
  EXPECT_EQ(d.Text(i + "[2].body.entity.name"), "lamp");
  d.Floats(i + "[2].body.color", {1.0f, 0.5f, 0.25f});
  EXPECT_EQ(d.Float(i + "[2].body.intensity"), 2.0f);
  EXPECT_EQ(d.Number(i + "[2].body.flags"), parts.lamp->GetFlags());
  EXPECT_EQ(d.Text(i + "[3].tag"), "NULL");
  EXPECT_EQ(d.Number(i + "[3].version"), 5u);
  EXPECT_EQ(d.Text(i + "[3].body.entity.name"), "marker");
  d.Floats(i + "[3].body.entity.position", {1.0f, 2.0f, 3.0f});
  EXPECT_EQ(d.Float(i + "[3].body.dissolve"), 0.25f);
  EXPECT_EQ(d.Float(i + "[3].body.dissolve_start"), 10.0f);
  EXPECT_EQ(d.Float(i + "[3].body.dissolve_end"), 20.0f);
  EXPECT_EQ(d.Number(i + "[3].body.group_mask"), 5u);
  EXPECT_EQ(d.Number(i + "[3].body.render_flags"), 8u);
  EXPECT_EQ(d.Text(i + "[4].tag"), "AGGR");
  EXPECT_EQ(d.Number(i + "[4].version"), 6u);
  EXPECT_EQ(d.Text(i + "[4].body.null.entity.name"), "group");
  // Two objects and one link. Links count as items and come after the objects they join.
  EXPECT_EQ(d.Number(i + "[4].body.items.count"), 3u);
  EXPECT_EQ(d.Text(i + "[4].body.items[1].body.entity.name"), "inner2");
  EXPECT_EQ(d.Text(i + "[4].body.items[2].link"), "prnt");
  // The top digit of a reference gives the kind of list and the rest the index: 1 for objects, 2
  // for lights, 3 for cameras. Here object 1, inner2, has object 0, inner, as its parent. Indices
  // count within the enclosing aggregate, so they start again at 0 in the group.
  EXPECT_EQ(d.Number(i + "[4].body.items[2].child"), 0x10000001u);
  EXPECT_EQ(d.Number(i + "[4].body.items[2].other"), 0x10000000u);
  EXPECT_EQ(d.Text(i + "[5].link"), "trgt");
  // The two 4-byte references, child and other.
  EXPECT_EQ(d.Number(i + "[5].length"), 8u);
  // Camera 0, eye, targets object 0, marker. The next link makes the same marker the parent of
  // light 0, lamp.
  EXPECT_EQ(d.Number(i + "[5].child"), 0x30000000u);
  EXPECT_EQ(d.Number(i + "[5].other"), 0x10000000u);
  EXPECT_EQ(d.Text(i + "[6].link"), "prnt");
  EXPECT_EQ(d.Number(i + "[6].child"), 0x20000000u);
  EXPECT_EQ(d.Number(i + "[6].other"), 0x10000000u);

  const std::string b = r + "body.";
  d.Floats(b + "ambient_color", {0.1f, 0.2f, 0.3f});
  EXPECT_EQ(d.Float(b + "ambient_intensity"), 0.75f);
  EXPECT_EQ(d.Number(b + "fog.type"), 2u);
  // Seven 4-byte values: the type, three colour parts, near, far and last.
  EXPECT_EQ(d.Number(b + "fog.length"), 28u);
  d.Floats(b + "fog.color", {0.4f, 0.5f, 0.6f});
  EXPECT_EQ(d.Float(b + "fog.near"), 10.0f);
  EXPECT_EQ(d.Float(b + "fog.far"), 200.0f);
  EXPECT_EQ(d.Float(b + "fog.last"), 0.25f);
  d.Floats(b + "background_color", {0.7f, 0.8f, 0.9f});
  EXPECT_EQ(d.Float(b + "foreground_dissolve"), 0.125f);
  EXPECT_EQ(d.Float(b + "viewport_x"), 0.25f);
  EXPECT_EQ(d.Float(b + "viewport_y"), 0.125f);
  EXPECT_EQ(d.Float(b + "viewport_width"), 0.5f);
  EXPECT_EQ(d.Float(b + "viewport_height"), 0.75f);
  EXPECT_EQ(d.Float(b + "aspect"), 1.5f);
  EXPECT_EQ(d.Float(b + "near_clip"), 0.5f);
  EXPECT_EQ(d.Float(b + "far_clip"), 5000.0f);
  EXPECT_EQ(d.Float(b + "time_start"), 1.0f);
  EXPECT_EQ(d.Float(b + "time_end"), 30.0f);

  // Four maps and the current camera. They are told apart by tag, but the byte comparison above
  // also fixes their order.
  EXPECT_EQ(d.Number(b + "tagged.count"), 5u);
  EXPECT_EQ(d.Text(b + "tagged[0].tag"), "lumi");
  EXPECT_EQ(d.Text(b + "tagged[0].map.tag"), "STIL");
  EXPECT_EQ(d.Number(b + "tagged[0].map.version"), 5u);
  EXPECT_EQ(d.Text(b + "tagged[0].map.body.texture.name"), "lumi.dds");
  EXPECT_EQ(d.Number(b + "tagged[0].map.body.texture.mipmaps"), 1u);
  EXPECT_EQ(d.Number(b + "tagged[0].map.body.map.wrap"), 1u);
  EXPECT_EQ(d.Number(b + "tagged[0].map.body.map.mip_mapped"), 1u);
  EXPECT_EQ(d.Text(b + "tagged[1].tag"), "refl");
  EXPECT_EQ(d.Text(b + "tagged[1].map.tag"), "SQNT");
  EXPECT_EQ(d.Number(b + "tagged[1].map.version"), 4u);
  EXPECT_EQ(d.Number(b + "tagged[1].map.body.frame_count"), 2u);
  EXPECT_EQ(d.Text(b + "tagged[1].map.body.frames[1].name"), "water2.png");
  EXPECT_EQ(d.Number(b + "tagged[1].map.body.first_frame"), 1u);
  EXPECT_EQ(d.Float(b + "tagged[1].map.body.frame_rate"), 12.5f);
  EXPECT_EQ(d.Number(b + "tagged[1].map.body.loop"), 1u);
  EXPECT_EQ(d.Number(b + "tagged[1].map.body.ping_pong"), 0u);
  EXPECT_EQ(d.Text(b + "tagged[2].tag"), "back");
  EXPECT_EQ(d.Text(b + "tagged[2].map.body.texture.name"), "sky.png");
  // A background map set by name gets neither mipmaps nor wrapping, while the global illumination
  // map above gets both.
  EXPECT_EQ(d.Number(b + "tagged[2].map.body.texture.format"), 0u);
  EXPECT_EQ(d.Number(b + "tagged[2].map.body.texture.mipmaps"), 0u);
  EXPECT_EQ(d.Number(b + "tagged[2].map.body.map.wrap"), 0u);
  EXPECT_EQ(d.Number(b + "tagged[2].map.body.map.mip_mapped"), 0u);
  EXPECT_EQ(d.Number(b + "tagged[2].map.body.map.filtered"), 1u);
  EXPECT_EQ(d.Number(b + "tagged[2].map.body.map.length"), 57u);
  EXPECT_EQ(d.Text(b + "tagged[3].tag"), "fore");
  EXPECT_EQ(d.Text(b + "tagged[3].map.body.texture.name"), "overlay.png");
  EXPECT_EQ(d.Text(b + "tagged[4].tag"), "cmra");
  EXPECT_EQ(d.Number(b + "tagged[4].length"), 4u);
  // Camera 1, the spare one, in the same reference form as the links.
  EXPECT_EQ(d.Number(b + "tagged[4].camera"), 0x30000001u);
  EXPECT_EQ(d.Number(b + "processes.count"), 0u);
}

TEST(SceneFileTest, CurrentCameraNoneAndUnknownTagsAndVersions) {
  // A scene whose current camera was removed keeps none after reading, though it still has cameras.
  scene_c scene("s", nullptr);
  camera_c* first = scene.AddCamera(new camera_c("a"));
  scene.AddCamera(new camera_c("b"));
  // The first camera was current, and its removal does not promote the second. RemoveCamera hands
  // the object back to the caller, hence the delete.
  delete scene.RemoveCamera(first);
  ASSERT_EQ(scene.GetCurrentCamera(), nullptr);
  ofs_file_c file;
  scene.Save(file);
  // An unknown tagged record at the end of the body is skipped; then a SCNE record of another version.
  ofs_file_c tail;
  // The value is arbitrary. It only gives the unknown records a body of four bytes that has to be
  // stepped over.
  tail << 7u;
  ofs_file_c with_tail;
  {
    // Takes the saved record apart and writes it again with the junk entry inside the body. Simply
    // appending the bytes would leave the old length in place and put the entry outside the scene
    // record.
    ifs_file_c in(file.GetData(), file.GetSize());
    uint32_t tag = 0, version = 0;
    ifs_file_c body;
    in >> tag >> version >> body;
    ofs_file_c rebuilt;
    rebuilt.Write(body.GetData(), body.GetSize());
    rebuilt << RecordTag("junk") << tail;
    with_tail << tag << version << rebuilt;
  }
  // The current version is 11, so 10 stands for a scene this reader does not know.
  with_tail << scene_c::k_tag << 10u << tail;
  ifs_file_c in(with_tail.GetData(), with_tail.GetSize());
  std::unique_ptr<scene_c> loaded(scene_c::Load(in, nullptr));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetCameraCount(), 1u);
  EXPECT_EQ(loaded->GetCurrentCamera(), nullptr);
  // The result is null but the position has moved past the record, as the next check shows. The
  // last Load finds nothing left and returns null as well.
  EXPECT_EQ(scene_c::Load(in, nullptr), nullptr);
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_EQ(scene_c::Load(in, nullptr), nullptr);
}

// An import hook that accepts input beginning with LWSC. It peeks at the tag, so refused input
// keeps its position, and moves to the end once it accepts, to mark the data as used. The caller
// owns the new scene.
scene_c* ImportMarkedScene(ifs_file_c& _file, renderer_c* _renderer) {
  uint32_t head = 0;
  if (!_file.PeekDwordAligned(&head) || head != RecordTag("LWSC")) return nullptr;
  _file.Seek(0, SEEK_END);
  return new scene_c("imported", _renderer);
}

TEST(SceneFileTest, InputWithoutTheTagIsOfferedToTheImportHook) {
  const char text[] = "LWSC\n3\n";
  // The size leaves out the closing zero byte of the literal, which is not part of the input.
  ifs_file_c in(text, sizeof text - 1);
  EXPECT_EQ(LoadObject(in, nullptr), nullptr);
  // A failed LoadObject must not move the position, since the same input is offered again below.
  EXPECT_EQ(in.GetPosition(), 0u);

  const import_hooks_t saved = GetImportHooks();
  import_hooks_t hooks = saved;
  hooks.load_scene = ImportMarkedScene;
  SetImportHooks(hooks);
  std::unique_ptr<null_object_c> imported(LoadObject(in, nullptr));
  // The hooks are shared by the whole program. They are put back before the assertion, because a
  // failing ASSERT leaves the test at once and would carry the hook into later tests.
  SetImportHooks(saved);
  ASSERT_NE(dynamic_cast<scene_c*>(imported.get()), nullptr);
  EXPECT_STREQ(imported->GetName().GetData(), "imported");
}

TEST(SceneFrameTest, OneFrameDrawsBackgroundSceneAndForegroundThroughTheRenderer) {
  recording_renderer_c renderer;
  renderer.SetResolution(800, 600, 800, 600);
  parts_t parts;
  std::unique_ptr<scene_c> scene = BuildScene(&renderer, parts);
  auto* solid = new probe_c("solid");
  auto* glass = new probe_c("glass");
  // Puts the two probes into different lists, so the counts 1,0,1,0 below show that pass is
  // respected.
  glass->pass = 2;
  scene->AddObject(solid);
  scene->AddObject(glass);
  // Lights that cannot contribute stay out of the frame's list.
  light_c* dark = scene->AddLight(new light_c("dark"));
  dark->SetColor(vector3_c(1, 1, 1));
  dark->SetIntensity(0);
  light_c* ambient_only = scene->AddLight(new light_c("ambient only"));
  ambient_only->SetColor(vector3_c(1, 1, 1));
  ambient_only->ClearFlags(k_light_diffuse | k_light_specular);
  scene->AddLight(new light_c("black"));

  // Time 0 is the start of the range, 1, where the ramp on the foreground dissolve stands at 0.1.
  EXPECT_EQ(scene->Process(0.0f, true), 1.0f);
  EXPECT_FLOAT_EQ(scene->GetForegroundDissolve(), 0.1f);
  // Drops what the setup may have recorded, so the comparison covers this frame alone.
  renderer.calls.clear();
  scene->ClearBackground();
  // Must come before Render, which passes on the lists and lights gathered here.
  scene->Prepare();
  scene->Render();

  // The fractions of the scene applied to an 800 by 600 target: 0.25 * 800 = 200, 0.125 * 600 =
  // 75, 0.5 * 800 = 400 and 0.75 * 600 = 450.
  EXPECT_EQ(renderer.GetViewportX(), 200);
  EXPECT_EQ(renderer.GetViewportY(), 75);
  EXPECT_EQ(renderer.GetViewportWidth(), 400);
  EXPECT_EQ(renderer.GetViewportHeight(), 450);
  EXPECT_EQ(renderer.GetViewportAspect(), 1.5f);
  using recording::Text;
  // The order is part of the test: clear, background, scene, foreground. Of the four lights in the
  // scene only lamp is counted.
  const std::vector<std::string> expected{
      // Colour is not cleared over a background map; depth and stencil are, for the depth-tested scene.
      Text("Clear (0.7,0.8,0.9) 0 0 1 1"),
      Text("DrawMap %p 0 0 0", static_cast<void*>(scene->GetBackgroundMap())),
      Text("RenderScene %p lights:1 lists:1,0,1,0 visible:2", static_cast<void*>(scene.get())),
      Text("DrawMap %p %g 0 0", static_cast<void*>(scene->GetForegroundMap()), scene->GetForegroundDissolve()),
  };
  EXPECT_EQ(renderer.calls, expected);
  EXPECT_EQ(scene->GetRenderList(0), object_list_t{solid});
  EXPECT_EQ(scene->GetRenderList(2), object_list_t{glass});
  EXPECT_EQ(scene->GetVisibleObjects(), (object_list_t{solid, glass}));
  EXPECT_EQ(scene->GetFrameLights(), std::vector<light_c*>{parts.lamp});
  // The projection of the current camera is made for the renderer's viewport and the scene's clip distances.
  EXPECT_FLOAT_EQ(parts.spare->GetHorizontalExtent(), (400.0f * 0.5f * 1.5f) / (450.0f * 0.5f * 3.2f));
  EXPECT_FLOAT_EQ(parts.spare->GetProjection().m[2][2], 5000.0f / (5000.0f - 0.5f));

  // Without a background map the colour is cleared too, and without depth test nothing else.
  scene->SetBackgroundMap(nullptr);
  scene->ClearFlags(k_render_depth_test);
  renderer.calls.clear();
  scene->ClearBackground();
  EXPECT_EQ(renderer.calls, std::vector<std::string>{"Clear (0.7,0.8,0.9) 0 1 0 0"});

  // Removing an object or a light empties the lists that could hold it.
  delete solid;
  // Both render lists are emptied although glass is still alive, while the visible list loses just
  // the deleted object. Render lists are therefore not to be relied on again until the next
  // Prepare.
  EXPECT_TRUE(scene->GetRenderList(0).empty() && scene->GetRenderList(2).empty());
  EXPECT_EQ(scene->GetVisibleObjects(), object_list_t{glass});
  delete parts.lamp;
  EXPECT_TRUE(scene->GetFrameLights().empty());

  // Without a current camera Prepare empties every list.
  scene->Prepare();
  EXPECT_EQ(scene->GetVisibleObjects().size(), 1u);
  // A scene may be left without a current camera on purpose. Prepare then has to clear the old
  // lists, or Render would go on showing the previous frame.
  scene->SetCurrentCamera(nullptr);
  scene->Prepare();
  EXPECT_TRUE(scene->GetVisibleObjects().empty() && scene->GetRenderList(2).empty());
}

TEST(SceneTest, TimeMapping) {
  // Scene time is start + time - offset, brought into the range: offset 2 and start 1 turn 4 into
  // 3. Looping wraps only past the end, so with 1 to 5 time 4 gives 5 itself, while 6 gives 7 and
  // wraps to 3. Times before the start give the start, even when looping, and so does a range that
  // is empty or runs backwards.
  struct case_t {
    float offset, start, end;
    bool looping;
    float time, expected;
  } cases[] = {
      {0, 0, 10, true, 25, 5},
      {0, 0, 10, false, 25, 10},
      {0, 0, 10, true, -3, 0},
      {0, 0, 10, false, -3, 0},
      {0, 2, 2, true, 7, 2},
      {0, 2, 2, false, -7, 2},
      {0, 5, 1, false, 3, 5},
      {100, 0, 10, false, 104, 4},
      {0, 0, 10, true, 10, 10},
      {0, 1, 5, true, 4, 5},
      {0, 1, 5, true, 6, 3},
      {2, 1, 5, false, 4, 3},
      {0, 0, FLT_MAX, false, 1e6f, 1e6f},
  };
  for (const case_t& c : cases) {
    // A new scene for each row keeps the local time of one case from affecting the next.
    scene_c scene("s", nullptr);
    scene.SetTimeRange(c.offset, c.start, c.end, c.looping);
    EXPECT_EQ(scene.Process(c.time, true), c.expected)
        << c.offset << " " << c.start << ".." << c.end << " " << c.looping << " t=" << c.time;
    EXPECT_EQ(scene.GetLocalTime(), c.expected);
  }
  // The scene's own channels and its children see the scene time.
  scene_c scene("s", nullptr);
  scene.SetTimeRange(0, 0, 10, true);
  ASSERT_NE(scene.AddChannelById(Ramp(10, 1), 46), nullptr);
  ASSERT_NE(scene.AddChannelById(Ramp(10, 2), 33), nullptr);
  null_object_c* child = scene.AddObject(new null_object_c("child"));
  ASSERT_NE(child->AddChannelById(Ramp(10, 10), k_channel_position_x), nullptr);
  auto* process = new counting_process_c("p");
  scene.AddProcess(process);
  // Time 25 wraps to 5, half way along the ramps, so their end values 1, 2 and 10 become 0.5, 1
  // and 5. Using the raw time anywhere would give a different number.
  EXPECT_EQ(scene.Process(25, true), 5);
  EXPECT_FLOAT_EQ(scene.GetForegroundDissolve(), 0.5f);
  EXPECT_FLOAT_EQ(scene.GetAmbientColor().x, 1.0f);
  EXPECT_FLOAT_EQ(child->GetPosition().x, 5.0f);
  EXPECT_EQ(process->times, std::vector<float>{5});
  // Channel 47 is not accepted by a scene. A refused envelope stays with the caller, so the
  // unique_ptr has to free it.
  std::unique_ptr<envelope_c> refused(Ramp(1, 1));
  EXPECT_EQ(scene.AddChannelById(refused.get(), 47), nullptr);
}

TEST(SceneTest, ViewportClipPlanesAndAspectAreClamped) {
  // The size is limited to 0 to 1 first, then the position to what the size leaves free: x 0.9
  // with width 0.5 moves back to 0.5, and y 0.9 with height 0.25 to 0.75. A NaN width counts as 0.
  struct case_t {
    float x, y, w, h, ex, ey, ew, eh;
  } cases[] = {
      {0.9f, -1, 0.5f, 2, 0.5f, 0, 0.5f, 1},         {-0.5f, 0.2f, -1, 0.5f, 0, 0.2f, 0, 0.5f},
      {0.3f, 0.9f, 1.5f, 0.25f, 0, 0.75f, 1, 0.25f}, {0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f, 0.3f, 0.4f},
      {0.5f, 0.5f, NAN, 1, 0.5f, 0, 0, 1},
  };
  scene_c scene("s", nullptr);
  EXPECT_EQ(scene.GetViewportWidth(), 1.0f);
  EXPECT_EQ(scene.GetNearClip(), 1.0f);
  EXPECT_EQ(scene.GetFarClip(), FLT_MAX);
  // The default includes bit 0x10000, which is absent from the 0xE0057 of the built scene, where
  // looping was turned off.
  EXPECT_EQ(scene.GetFlags(), 0x30017u);
  for (const case_t& c : cases) {
    scene.SetViewport(c.x, c.y, c.w, c.h);
    EXPECT_EQ(scene.GetViewportX(), c.ex) << c.x;
    EXPECT_EQ(scene.GetViewportY(), c.ey) << c.x;
    EXPECT_EQ(scene.GetViewportWidth(), c.ew) << c.x;
    EXPECT_EQ(scene.GetViewportHeight(), c.eh) << c.x;
  }
  scene.SetClipPlanes(0, -5);
  EXPECT_EQ(scene.GetNearClip(), FLT_EPSILON);
  EXPECT_EQ(scene.GetFarClip(), FLT_EPSILON);
  scene.SetClipPlanes(2, 100);
  // Each plane is limited by itself: the far plane rises to FLT_EPSILON and the near plane keeps
  // its 2.
  scene.SetFarClip(-1);
  EXPECT_EQ(scene.GetNearClip(), 2.0f);
  EXPECT_EQ(scene.GetFarClip(), FLT_EPSILON);
  scene.SetAspect(0);
  EXPECT_EQ(scene.GetAspect(), FLT_EPSILON);
  scene.SetAspect(1.25f);
  EXPECT_EQ(scene.GetAspect(), 1.25f);
}

TEST(SceneTest, CurrentCameraRules) {
  scene_c scene("s", nullptr);
  scene_c other("o", nullptr);
  camera_c* a = scene.AddCamera(new camera_c("a"));
  EXPECT_EQ(scene.GetCurrentCamera(), a);
  camera_c* b = scene.AddCamera(new camera_c("b"));
  // Only a scene without a current camera adopts the one being added. Here a is already current,
  // so b does not replace it.
  EXPECT_EQ(scene.GetCurrentCamera(), a);
  // Adding a camera twice is refused and leaves the current camera as it was.
  EXPECT_EQ(scene.AddCamera(b), nullptr);

  auto* nested = new aggregate_c("nested", nullptr);
  scene.AddObject(nested);
  camera_c* deep = nested->AddCamera(new camera_c("deep"));
  camera_c* foreign = other.AddCamera(new camera_c("foreign"));
  auto loose = std::make_unique<camera_c>("loose");
  // Only cameras held directly by the scene can be current. One in a nested aggregate, one in
  // another scene and one in no scene are refused without a message, and the old choice stays.
  for (camera_c* refused : {deep, foreign, loose.get()}) {
    scene.SetCurrentCamera(refused);
    EXPECT_EQ(scene.GetCurrentCamera(), a);
  }
  scene.SetCurrentCamera(b);
  EXPECT_EQ(scene.GetCurrentCamera(), b);
  // Removing a camera that is not current leaves the current one alone, unlike the removal of b
  // below.
  EXPECT_EQ(scene.RemoveCamera(a), a);
  delete a;
  EXPECT_EQ(scene.GetCurrentCamera(), b);
  delete b;  // leaves its scene, and the scene without a current camera
  EXPECT_EQ(scene.GetCurrentCamera(), nullptr);
  EXPECT_EQ(scene.GetCameraCount(), 0u);
  // The scene has run out of cameras, so the next one added becomes current again.
  camera_c* c = scene.AddCamera(new camera_c("c"));
  EXPECT_EQ(scene.GetCurrentCamera(), c);
  scene.SetCurrentCamera(nullptr);
  EXPECT_EQ(scene.GetCurrentCamera(), nullptr);

  // A copy's current camera is its own camera at the same position.
  scene.AddCamera(new camera_c("d"));
  // Camera 1 is chosen because a copy that simply took its first camera would otherwise pass.
  scene.SetCurrentCamera(scene.GetCamera(1));
  std::unique_ptr<scene_c> copy(scene.Clone());
  EXPECT_EQ(copy->GetCurrentCamera(), copy->GetCamera(1));
}

TEST(SceneTest, RayTestsKeepTheFirstOfEqualDistances) {
  scene_c scene("s", nullptr);
  const ray_t ray(vector3_c(0, 0, 0), vector3_c(0, 0, 1));
  hit_t hit;
  // A value that no result would have, to show that a miss resets the distance to FLT_MAX.
  hit.distance = 1;
  EXPECT_EQ(scene.RayTest(&hit, ray, false, false, FLT_MAX), nullptr);
  EXPECT_EQ(hit.distance, FLT_MAX);

  auto* far = new probe_c("far");
  auto* first = new probe_c("first");
  auto* second = new probe_c("second");
  auto* beyond = new probe_c("beyond");
  far->distance = 9;
  first->distance = 5;
  second->distance = 5;
  beyond->distance = 50;
  // The order of adding decides ties: first and second both lie at 5, and the earlier one wins.
  // The limit of 20 leaves out beyond, which lies at 50.
  for (probe_c* p : {far, first, second, beyond}) scene.AddObject(p);
  EXPECT_EQ(scene.RayTest(&hit, ray, false, false, 20), first);
  EXPECT_EQ(hit.distance, 5);
  EXPECT_EQ(hit.object, first);
  // The limit itself is excluded, so objects at exactly 5 are not found with a limit of 5.
  EXPECT_EQ(scene.RayTest(&hit, ray, false, false, 5), nullptr);
  EXPECT_EQ(hit.distance, FLT_MAX);

  // The visible form and picking only see what the last Prepare collected; picking needs a current camera.
  EXPECT_EQ(scene.RayTestVisible(&hit, ray, false, false, FLT_MAX), nullptr);
  EXPECT_EQ(scene.PickAt(&hit, 0.5f, 0.5f, false, false, FLT_MAX), nullptr);
  EXPECT_EQ(hit.distance, FLT_MAX);
  recording_renderer_c renderer;
  renderer.SetResolution(64, 64, 0, 0);
  scene.SetRenderer(&renderer);
  scene.AddCamera(new camera_c("eye"));
  scene.Prepare();
  // Deletes the nearest object after Prepare. The visible list must drop it, or the pick below
  // would follow a dead pointer. Three probes remain, and second is now the closest.
  delete first;
  EXPECT_EQ(scene.GetVisibleObjects().size(), 3u);
  EXPECT_EQ(scene.PickAt(&hit, 0.5f, 0.5f, false, false, FLT_MAX), second);

  // A nested scene picks nothing and draws nothing; its removals empty the enclosing scene's lists.
  auto* nested = new scene_c("nested", &renderer);
  probe_c* inside = new probe_c("inside");
  inside->distance = 1;
  nested->AddObject(inside);
  scene.AddObject(nested);
  scene.Prepare();
  ASSERT_FALSE(scene.GetRenderList(0).empty());
  // A nested scene leaves the hit alone altogether, whereas a miss in an outer scene resets the
  // distance. The 3 makes the two cases distinguishable.
  hit.distance = 3;
  EXPECT_EQ(nested->RayTest(&hit, ray, false, false, FLT_MAX), nullptr);
  EXPECT_EQ(hit.distance, 3);
  renderer.calls.clear();
  nested->Render();
  nested->ClearBackground();
  EXPECT_TRUE(renderer.calls.empty());
  // The probe belongs to the nested scene, but the list naming it is kept by the outer one, so the
  // removal has to be passed upwards.
  delete inside;
  EXPECT_TRUE(scene.GetRenderList(0).empty());
}

TEST(SceneTest, CollideGroupSweepsTheBoxesOfOneGroup) {
  std::vector<std::string> log;
  scene_c scene("s", nullptr);
  // Adds a probe with its box in local coordinates and its place in the scene given separately.
  // All probes write to the same log.
  auto add = [&](const char* _name, uint32_t _group, vector3_c _min, vector3_c _max, vector3_c _at) {
    auto* p = new probe_c(_name, &log);
    p->SetGroupMask(_group);
    p->box.Set(_min, _max);
    p->SetPosition(_at);
    scene.AddObject(p);
    return p;
  };
  const vector3_c o(0, 0, 0), one(1, 1, 1);
  add("A", 1, o, one, o);
  add("B", 5, vector3_c(0.5f, 0.5f, 0.5f), vector3_c(1.5f, 1.5f, 1.5f), o);
  add("C", 1, o, one, vector3_c(5, 5, 5));                 // far away once placed
  add("D", 1, vector3_c(1, 0, 0), vector3_c(2, 1, 1), o);  // touches A
  add("E", 2, o, one, o);                                  // another group
  add("F", 1, o, one, vector3_c(0.5f, 0.5f, 0.5f));        // B's box once placed
  // Brings the placement of the objects up to date before the sweep. Without it, C and F would
  // still be compared at the origin.
  scene.UpdateAll();

  // Starts with three entries to show that CollideGroup replaces the old contents instead of
  // adding to them.
  std::vector<geom_contact_t> contacts(3);
  // Group 1 holds A, B, C, D and F, as mask 5 of B includes it. C lies apart, and the other four
  // all overlap or touch, which makes 4 * 3 / 2 = 6 pairs with one contact each.
  EXPECT_EQ(scene.CollideGroup(contacts, 1, true), 6u);
  EXPECT_EQ(contacts.size(), 6u);
  // The sweep may report the pairs in its own order, so they are sorted. The order of names within
  // a pair still matters.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"A-B", "A-D", "A-F", "B-D", "B-F", "D-F"}));

  // One candidate, an invalid box, or a nested scene: nothing collides.
  log.clear();
  EXPECT_EQ(scene.CollideGroup(contacts, 2, false), 0u);
  EXPECT_TRUE(contacts.empty());
  // Minimum and maximum are swapped, so the box is invalid. Group 2 now has two candidates, yet
  // still no pair.
  add("G", 2, one, o, o);
  EXPECT_EQ(scene.CollideGroup(contacts, 2, false), 0u);
  EXPECT_EQ(scene.CollideGroup(contacts, 1, false), 6u);
  EXPECT_EQ(log[0].back(), '?');
  // Six entries in total also prove that the two calls for group 2 logged nothing.
  EXPECT_EQ(log.size(), 6u);
}

TEST(SceneTest, ProcessesBelongToOneScene) {
  auto scene = std::make_unique<scene_c>("s", nullptr);
  scene_c other("o", nullptr);
  auto* p = new counting_process_c("p");
  auto* q = new counting_process_c("q");
  EXPECT_EQ(scene->AddProcess(p), p);
  EXPECT_EQ(scene->AddProcess(q), q);
  // A process that already has a scene is refused by another, and only its own scene can remove
  // it. Both refusals return null and change nothing.
  EXPECT_EQ(other.AddProcess(p), nullptr);
  EXPECT_EQ(scene->GetProcessCount(), 2u);
  EXPECT_EQ(other.RemoveProcess(q), nullptr);
  delete p;  // leaves its scene
  EXPECT_EQ(scene->GetProcessCount(), 1u);
  // Removal returns the process with its scene cleared and leaves it to the caller, which is why
  // it can be added to the other scene next.
  EXPECT_EQ(scene->RemoveProcess(q), q);
  EXPECT_EQ(q->GetScene(), nullptr);
  EXPECT_EQ(scene->GetProcessCount(), 0u);
  EXPECT_EQ(other.AddProcess(q), q);
  std::unique_ptr<scene_c> copy(other.Clone());
  ASSERT_EQ(copy->GetProcessCount(), 1u);
  // The copy holds a process of its own that points back to the copy. Had the scene pointer been
  // carried over from q, it would still name the source scene.
  EXPECT_EQ(copy->GetProcess(0)->GetScene(), copy.get());
  EXPECT_NE(copy->GetProcess(0), q);
}

TEST(SceneFrameTest, DeletingAnObjectOfANestedAggregateEmptiesTheSceneLists) {
  recording_renderer_c renderer;
  renderer.SetResolution(800, 600, 800, 600);
  scene_c scene("scene", &renderer);
  scene.AddCamera(new camera_c("eye"));
  aggregate_c* group = new aggregate_c("group", &renderer);
  scene.AddObject(group);
  aggregate_c* inner = new aggregate_c("inner", &renderer);
  group->AddObject(inner);
  probe_c* probe = new probe_c("probe");
  probe->box.Set(vector3_c(-1, -1, 9), vector3_c(1, 1, 11));
  inner->AddObject(probe);
  scene.Prepare();
  // The probe is listed by the outermost scene itself, even though it sits two aggregates deeper.
  ASSERT_EQ(scene.GetRenderList(0), object_list_t{probe});
  // Two plain aggregates lie between the object and the scene that lists it.
  delete probe;
  EXPECT_TRUE(scene.GetRenderList(0).empty());
  // No expectation follows: the second frame only has to run to its end with the probe gone and
  // the inner aggregate empty.
  scene.Prepare();
  scene.Render();
}

}  // namespace scene_test
