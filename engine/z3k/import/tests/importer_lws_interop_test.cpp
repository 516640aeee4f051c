// LightWave scene files of Debian's assimp test models, and copies of them edited or cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "assimp_info.h"
#include "captured_logs.h"
#include "import_3ds_test.h"
#include "support.h"
#include "z3k/channel_controller.h"
#include "z3k/envelope.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/import/importer_lws.h"
#include "z3k/scene.h"

namespace importer_lws_interop_test {

// Ends in a slash so that file names can be appended directly. The same prefix, turned to
// backslashes, is expected in the engine log.
const std::string k_models = "/usr/share/assimp/models/LWS/";
// The one scene in the folder that the tests expect to load. The edited and shortened copies are
// all made from its text.
const std::string k_scene = k_models + "move_x_oldformat_6.lws";

// Builds the string from an iterator range, so a zero byte would not end it early.
std::string ReadText(const std::string& _path) {
  const std::vector<uint8_t> bytes = test_support::ReadBytes(_path);
  return std::string(bytes.begin(), bytes.end());
}

// Changes the first match only and works on its own copy of the text. A missing _from is a
// non-fatal failure that prints the string searched for, and the text comes back unchanged.
std::string Replaced(std::string _text, const std::string& _from, const std::string& _to) {
  const size_t at = _text.find(_from);
  EXPECT_NE(at, std::string::npos) << _from;
  if (at != std::string::npos) _text.replace(at, _from.size(), _to);
  return _text;
}

// The engine log names the object file with backslashes, while k_models has forward slashes.
std::string Backslashed(std::string _path) {
  std::replace(_path.begin(), _path.end(), '/', '\\');
  return _path;
}

// SetUp gives a test its scratch folder, and Write puts edited copies there. Since the folder
// holds only what a test writes, a copied scene does not find the object that lies beside the
// original.
class LwsInteropTest : public testing::Test {
 protected:
  // The scene of _file, its logs dropped.
  static scene_c* LoadQuietly(ifs_file_c& _file) {
    // Set from inside the lambda by reference. The caller owns the result and has to delete it, as
    // SceneItems does through a unique_ptr.
    scene_c* scene = nullptr;
    Logged([&] { scene = scene_c::Load(_file, nullptr); });
    return scene;
  }

  void SetUp() override { dir_ = test_support::ScratchDir(); }

  // Returns the path it wrote, so the call can be passed straight to a file constructor.
  std::string Write(const std::string& _name, const std::string& _text) {
    test_support::WriteText(dir_ + "/" + _name, _text);
    return dir_ + "/" + _name;
  }

  // Held without a trailing slash; code that builds a path from it adds one.
  std::string dir_;
};

// Runs over the scenes in the folder in whatever order the iterator gives them, so the checks for
// one file depend on no other.
TEST_F(LwsInteropTest, OnlyVersionThreeIsALightWaveScene) {
  int refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(k_models)) {
    if (entry.path().extension() != ".lws") continue;
    // Compares whole paths. This works because the iterator appends file names to k_models, which
    // already ends in a slash.
    const bool ours = entry.path() == k_scene;
    ifs_file_c file(entry.path().c_str());
    EXPECT_EQ(IsLwsFile(file), ours) << entry.path();
    // Uses the same file object that IsLwsFile has just looked at, so the check must leave it in a
    // state from which Load can still read the scene.
    std::unique_ptr<scene_c> scene(scene_c::Load(file, nullptr));
    EXPECT_EQ(scene != nullptr, ours) << entry.path();
    refused += !ours;
  }
  // The exact count keeps the loop from passing on an empty folder. Adding or removing a scene
  // there changes it.
  EXPECT_EQ(refused, 13);
}

TEST_F(LwsInteropTest, SceneSettings) {
  ifs_file_c file(k_scene.c_str());
  std::unique_ptr<scene_c> scene;
  const captured_logs_t logs = Logged([&] { scene.reset(scene_c::Load(file, nullptr)); });
  ASSERT_NE(scene, nullptr);
  // The loader must read to the very end, not stop after the last setting it knows.
  EXPECT_EQ(file.GetPosition(), file.GetSize());
  // The name is the file name without folder and extension.
  EXPECT_STREQ(scene->GetName().GetData(), "move_x_oldformat_6");
  // "PreviewFirstFrame 0" comes after "FirstFrame 1".
  EXPECT_EQ(scene->GetTimeStart(), 0.0f);
  // At 30 frames per second and a preview step of 1, two seconds are 60 frames. EditedFrameRates
  // changes both numbers.
  EXPECT_FLOAT_EQ(scene->GetTimeEnd(), 2.0f);
  EXPECT_EQ(scene->GetAmbientColor().x, 1.0f);
  EXPECT_EQ(scene->GetAmbientColor().y, 1.0f);
  EXPECT_EQ(scene->GetAmbientColor().z, 1.0f);
  EXPECT_FLOAT_EQ(scene->GetAmbientIntensity(), 0.05f);
  EXPECT_EQ(scene->GetBackgroundColor().x + scene->GetBackgroundColor().y + scene->GetBackgroundColor().z, 0.0f);
  // Fog is off in this scene, yet its colour and distance are still read, as the next two checks
  // show.
  EXPECT_EQ(scene->GetFlags(k_scene_fog), 0u);
  EXPECT_FLOAT_EQ(scene->GetFog().blue, 0.549f);
  EXPECT_EQ(scene->GetFog().far_distance, 1.0f);
  EXPECT_TRUE(scene->GetChannels().empty());
  // The cube's quads are cut into triangles.
  EXPECT_EQ(logs.engine, "[" + Backslashed(k_models) + "simple_cube.lwo] All >3 vertices polygons passed over\n");
  EXPECT_EQ(logs.errors, "");
}

TEST_F(LwsInteropTest, SceneItems) {
  ifs_file_c file(k_scene.c_str());
  std::unique_ptr<scene_c> scene(LoadQuietly(file));
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(scene->GetObjects().size(), 1u);
  // The cast tells real geometry from the plain null object that takes its place when the object
  // file is missing.
  const geom_object_c* cube = dynamic_cast<const geom_object_c*>(scene->GetObject(0));
  ASSERT_NE(cube, nullptr);
  EXPECT_STREQ(cube->GetName().GetData(), "simple_cube:Layer1");
  EXPECT_EQ(TriangleCount(*cube), 12u);
  // Only the x position is animated and keeps a channel. The y position and the scale are checked
  // as plain values on the object.
  ASSERT_EQ(cube->GetChannels().size(), 1u);
  const envelope_c* x = dynamic_cast<const envelope_c*>(cube->GetChannels()[0]);
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->GetName().GetData(), "(envelope)");
  EXPECT_EQ(x->GetKeyCount(), 3u);
  EXPECT_EQ(x->GetChannelId(), k_channel_position_x);
  EXPECT_FLOAT_EQ(cube->GetPosition().y, -0.04f);
  EXPECT_FLOAT_EQ(cube->GetScale().x, 0.97975808f);
  EXPECT_FLOAT_EQ(cube->GetScale().y, 0.88587332f);
  EXPECT_FLOAT_EQ(cube->GetScale().z, 0.95491594f);

  ASSERT_EQ(scene->GetLights().size(), 1u);
  const light_c* light = scene->GetLight(0);
  EXPECT_STREQ(light->GetName().GetData(), "Light");
  EXPECT_EQ(light->GetType(), static_cast<uint32_t>(k_light_distant));
  EXPECT_EQ(light->GetPosition().x, -2.0f);
  EXPECT_EQ(light->GetPosition().y, 2.0f);
  EXPECT_EQ(light->GetPosition().z, -2.0f);
  EXPECT_EQ(light->GetFlags(k_light_shadows), static_cast<uint32_t>(k_light_shadows));
  EXPECT_EQ(light->GetInnerConeAngle(), 0.0f);
  EXPECT_EQ(light->GetOuterConeAngle(), 0.0f);

  ASSERT_EQ(scene->GetCameras().size(), 1u);
  EXPECT_STREQ(scene->GetCamera(0)->GetName().GetData(), "Camera");
  // The scene's only camera is also the current one.
  EXPECT_EQ(scene->GetCurrentCamera(), scene->GetCamera(0));
  EXPECT_FLOAT_EQ(scene->GetCamera(0)->GetZoom(), 3.2f);

  // Cross-check with a second reader of the same file, so the expected counts do not rest on our
  // importer alone.
  const assimp_info_t assimp = AssimpInfo(k_scene);
  EXPECT_EQ(assimp.meshes, 1);
  // assimp keeps the cube's six quads; each is two of our triangles.
  EXPECT_EQ(assimp.faces * 2, 12);
  EXPECT_EQ(assimp.cameras, 1);
  EXPECT_EQ(assimp.lights, 1);
}

TEST_F(LwsInteropTest, EditedZoomAndMissingObject) {
  const std::string text = ReadText(k_scene);
  {
    // The copy has no object beside it.
    const std::string path = Write("zoom.lws", Replaced(text, "ZoomFactor 3.2", "ZoomFactor 1.5"));
    ifs_file_c file(path.c_str());
    std::unique_ptr<scene_c> scene;
    const captured_logs_t logs = Logged([&] { scene.reset(scene_c::Load(file, nullptr)); });
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->GetCurrentCamera(), nullptr);
    // 1.5 has an exact float form, so plain equality will do here, unlike for 3.2 in SceneItems.
    EXPECT_EQ(scene->GetCurrentCamera()->GetZoom(), 1.5f);
    ASSERT_EQ(scene->GetObjects().size(), 1u);
    // A missing object file does not drop the item: a null object stands in for it, named after
    // the file. The ":Layer1" seen in SceneItems is absent.
    EXPECT_EQ(dynamic_cast<geom_object_c*>(scene->GetObject(0)), nullptr);
    EXPECT_STREQ(scene->GetObject(0)->GetName().GetData(), "simple_cube");
    EXPECT_EQ(Count(logs.errors, "file_error_c"), 1);
    // Together with the count above, this shows that the one error is the missing object. The
    // space after the 2 keeps longer numbers such as 20 from matching.
    EXPECT_EQ(Count(logs.errors, "simple_cube.lwo\" cause=2 "), 1);
  }
}

TEST_F(LwsInteropTest, EditedFrameRates) {
  const std::string text = ReadText(k_scene);
  // The original end of 2 s at 30 frames per second is frame 60. With step 2 and 25 frames per
  // second that becomes 60 / 25 / 2 = 1.2 s, so the step divides the time as well.
  const std::string fast =
      Replaced(Replaced(text, "PreviewFrameStep 1", "PreviewFrameStep 2"), "FramesPerSecond 30", "FramesPerSecond 25");
  ifs_file_c fast_file(Write("fast.lws", fast).c_str());
  std::unique_ptr<scene_c> scene(scene_c::Load(fast_file, nullptr));
  ASSERT_NE(scene, nullptr);
  EXPECT_FLOAT_EQ(scene->GetTimeEnd(), 1.2f);

  ifs_file_c still_file(Write("still.lws", Replaced(text, "FramesPerSecond 30", "FramesPerSecond 0")).c_str());
  // Starts with a range of 1 to 5, which differs from the file's 0 to 2, so a range left alone can
  // be told from one that was set.
  scene_c kept("kept", nullptr);
  kept.SetTimeRange(0.0f, 1.0f, 5.0f, true);
  const captured_logs_t logs = Logged([&] {
    // The importer is called directly because scene_c::Load returns a scene of its own, and the
    // range kept from before could not be seen there.
    importer_lws_c importer(still_file);
    importer.Load(&kept, nullptr);
  });
  // A rate of zero gives no usable times, so the old range stays and one line is logged.
  EXPECT_EQ(kept.GetTimeStart(), 1.0f);
  EXPECT_EQ(kept.GetTimeEnd(), 5.0f);
  EXPECT_EQ(logs.engine, "[" + std::string(still_file.GetName()) + "] Invalid frame rate\n");
}

// The first channel's envelope block of the scene, from "{ Envelope" to its "}".
std::string FirstChannelBlock() {
  const std::string text = ReadText(k_scene);
  // The inner find skips to channel 0 first, so that an envelope standing earlier in the file is
  // not taken.
  const size_t start = text.find("{ Envelope", text.find("Channel 0\n"));
  // Adding 2 covers the line break and the brace, so the block ends right after "}" with no
  // newline. The first line that starts with a brace is taken as the end.
  const size_t end = text.find("\n}", start) + 2;
  return text.substr(start, end - start);
}

// Reads one channel's block as a file of its own, then compares its keys with those assimp finds
// in the whole scene.
TEST_F(LwsInteropTest, EnvelopeFileOfTheFirstChannel) {
  const std::string path = Write("channel0.env", FirstChannelBlock() + "\n");
  const std::string exported = dir_ + "/scene.assxml";
  ASSERT_EQ(test_support::RunCommand("assimp export " + test_support::ShellQuote(k_scene) + " " +
                                     test_support::ShellQuote(exported)),
            0);
  const std::string xml = ReadText(exported);
  const size_t tick_at = xml.find("tick_cnt=\"");
  ASSERT_NE(tick_at, std::string::npos);
  // The marker tick_cnt=" is 10 characters long. stod stops at the closing quote, so the
  // 32-character window only has to be long enough for the number.
  const double ticks = std::stod(xml.substr(tick_at + 10, 32));
  std::vector<std::pair<double, double>> assimp_keys;
  const std::string key = "<PositionKey time=\"";
  for (size_t at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1)) {
    // The value starts after the tag's ">". stod reads just the first number there, which is x.
    const size_t value_at = xml.find('>', at) + 1;
    assimp_keys.emplace_back(std::stod(xml.substr(at + key.size(), 32)), std::stod(xml.substr(value_at, 64)));
  }
  // Both ways of loading must give the same envelope. The file is opened anew for each, since the
  // first reader leaves it at its end.
  for (int reader = 0; reader < 2; ++reader) {
    ifs_file_c file(path.c_str());
    std::unique_ptr<channel_controller_c> controller(reader ? LoadChannelController(file) : envelope_c::Load(file));
    const envelope_c* envelope = dynamic_cast<const envelope_c*>(controller.get());
    ASSERT_NE(envelope, nullptr);
    // A standalone envelope takes its name from the file, whereas the one inside a scene is called
    // "(envelope)".
    EXPECT_STREQ(envelope->GetName().GetData(), "channel0");
    ASSERT_EQ(envelope->GetKeyCount(), 3u);
    const float values[] = {0.0f, 2.0691125f, -2.3748658f};
    // Seconds, as the block carries no frame rate: 0.6666667 and 1.3333334 are frames 20 and 40 at
    // 30 per second.
    const float times[] = {0.0f, 0.6666667f, 1.3333334f};
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(envelope->GetKey(i).value, values[i]) << i;
      EXPECT_FLOAT_EQ(envelope->GetKey(i).time, times[i]) << i;
      EXPECT_EQ(envelope->GetKey(i).shape, envelope_shape_tcb) << i;
    }
    // assimp reads the same keys from the scene: times in frames at its tick rate, the x of each position key.
    ASSERT_EQ(assimp_keys.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      // Dividing assimp's time by its tick rate gives seconds. The tolerance allows for the
      // rounding of numbers printed as text.
      EXPECT_NEAR(envelope->GetKey(i).time, assimp_keys[i].first / ticks, 1e-6) << i;
      EXPECT_NEAR(envelope->GetKey(i).value, assimp_keys[i].second, 1e-6) << i;
    }
    EXPECT_EQ(envelope->GetPreBehavior(), envelope_behavior_constant);
    EXPECT_EQ(envelope->GetPostBehavior(), envelope_behavior_constant);
    EXPECT_EQ(file.GetPosition(), file.GetSize());
  }
}

TEST_F(LwsInteropTest, TruncatedCopies) {
  const std::string text = ReadText(k_scene);
  std::vector<size_t> cuts;
  // Begins at 0, so an empty file is among the cuts.
  for (size_t cut = 0; cut < text.size(); cut += 64) cuts.push_back(cut);
  // Cuts right after a scene keyword, which then misses its value.
  std::vector<size_t> keyword_cuts;
  for (const char* keyword : {"FramesPerSecond ", "AmbientColor 1 ", "AmbientIntensity ", "FogMaxDistance "}) {
    // The cut falls behind the keyword's trailing space. For "AmbientColor 1 " that leaves one
    // colour component out of three.
    keyword_cuts.push_back(text.find(keyword) + std::string(keyword).size());
    cuts.push_back(keyword_cuts.back());
  }
  for (size_t cut : cuts) {
    const std::string part = text.substr(0, cut);
    // Reads from memory. part is declared before file and so outlives it.
    ifs_file_c file(part.data(), static_cast<uint32_t>(part.size()));
    std::unique_ptr<scene_c> scene;
    const captured_logs_t logs = Logged([&] { scene.reset(scene_c::Load(file, nullptr)); });
    // Six characters are "LWSC", a line break and the "3", enough to be recognised as a scene. Of
    // the cuts tried, only 0 is shorter.
    EXPECT_EQ(scene != nullptr, cut >= 6) << cut;
    const bool wants_value = std::find(keyword_cuts.begin(), keyword_cuts.end(), cut) != keyword_cuts.end();
    // The object file is not beside a copy in memory: one line for it once its name was read. A motion block cut
    // inside a word also finds invalid data before the end.
    const int missing = Count(logs.errors, "cause=2 ");
    const int ends = Count(logs.errors, "cause=10 ");
    EXPECT_LE(missing, 1) << cut;
    EXPECT_LE(Count(logs.errors, "cause=12 "), 1) << cut << logs.errors;
    if (wants_value) {
      // A keyword without its value must report the end of the data exactly once. Other cuts may
      // fall between two entries and report nothing.
      EXPECT_EQ(ends, 1) << cut;
    }
    EXPECT_LE(ends, 1) << cut << logs.errors;
    // The three causes must add up to all file errors, so an error of any other kind fails the
    // test.
    EXPECT_EQ(Count(logs.errors, "file_error_c"), missing + ends + Count(logs.errors, "cause=12 ")) << cut;
  }
  // An envelope file cut anywhere inside its keys.
  const std::string block = FirstChannelBlock();
  // Steps of 7 cut at varying places within a key: inside the word, inside a number or between two
  // numbers.
  for (size_t cut = block.find("Key"); cut < block.find("Behaviors"); cut += 7) {
    const std::string part = block.substr(0, cut);
    ifs_file_c file(part.data(), static_cast<uint32_t>(part.size()));
    std::unique_ptr<envelope_c> envelope;
    const captured_logs_t logs = Logged([&] { envelope.reset(envelope_c::Load(file)); });
    // A cut inside the keys still yields an envelope. The loss shows only as one end-of-data
    // error.
    ASSERT_NE(envelope, nullptr) << cut;
    EXPECT_EQ(Count(logs.errors, "cause=10 "), 1) << cut;
    EXPECT_EQ(Count(logs.errors, "file_error_c"), 1) << cut;
  }
}

}  // namespace importer_lws_interop_test
