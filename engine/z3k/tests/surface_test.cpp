// Materials, shaders and the surface reader: passes, maps, channel fields, records and the shared effect resource.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "saved_bytes.h"
#include "core/byte_order.h"
#include "core/archive_access.h"
#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "image/image.h"
#include "z3k/record.h"
#include "z3k/testing/recording_renderer.h"
#include "support.h"
#include "z3k/channel_controller.h"
#include "z3k/entity.h"
#include "z3k/envelope.h"
#include "z3k/geom_object.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/sequent_map.h"
#include "z3k/shader.h"
#include "z3k/still_map.h"
#include "z3k/surface.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Save writes the whole record, tag and version included, so the bytes can go straight back into
// LoadSurface or be compared with a second save.
bytes_t SaveSurface(const surface_c& _surface) {
  ofs_file_c out;
  _surface.Save(out);
  return Bytes(out);
}

// A two-key envelope from 0 at time 0 to _end at time 1.
envelope_c* Ramp(float _end) {
  // The raw pointer is meant for AddChannel or AddChannelById. When such a call returns null, as
  // it does for a shader, the envelope still belongs to the caller, which must delete it.
  envelope_c* envelope = new envelope_c("ramp");
  envelope->SetKeyCount(2);
  // Only key 1 gets a time and a value, so key 0 has to come out of SetKeyCount at time 0 and
  // value 0. The animation test rests on that: an end of 0.8 read at time 0.5 must give 0.4.
  envelope->GetKey(1).time = 1.0f;
  envelope->GetKey(1).value = _end;
  envelope->GetKey(0).shape = envelope->GetKey(1).shape = envelope_shape_linear;
  return envelope;
}

// The tags of the map sub-chunks of a saved material record, read without the material's own reader.
std::vector<uint32_t> SubChunkTags(const bytes_t& _record) {
  // The nesting is tag, version and one length-prefixed body; inside the body come the surface
  // block, seventeen floats and then the sub-chunks. Reading a block into its own ifs_file_c moves
  // the outer position past it, so the surface block is stepped over without being understood.
  ifs_file_c file(_record.data(), static_cast<uint32_t>(_record.size()));
  uint32_t tag = 0, version = 0;
  file >> tag >> version;
  ifs_file_c body, surface;
  file >> body;
  body >> surface;
  float value = 0.0f;
  for (int i = 0; i < 17; ++i) body >> value;
  std::vector<uint32_t> tags;
  // No count of sub-chunks is stored, so the end of the body is what ends the list.
  while (body.GetPosition() < body.GetSize()) {
    ifs_file_c chunk;
    body >> tag >> chunk;
    tags.push_back(tag);
  }
  return tags;
}

// Writes a material record by hand: the surface block, the seventeen floats and the given sub-chunks.
bytes_t MaterialRecord(uint32_t _version, const std::vector<std::pair<const char*, const map_c*>>& _chunks) {
  // Builds the record from the inside out, because each inner block must be complete before its
  // length can be written into the block around it. This gives records that Save would not write:
  // another version, repeated or unknown tags and empty chunks.
  ofs_file_c surface_body, channels, body, record;
  // The channel block holds a single float and no channel after it.
  channels << 0.0f;
  surface_body << string_c("hand") << channels << uint32_t(0x20);
  body << surface_body;
  // The floats run from 1 to 17, so every field gets a different value and a shift by one shows:
  // alpha_threshold, the last, must read back as 17.
  for (int i = 0; i < 17; ++i) body << float(i + 1);
  for (const auto& chunk : _chunks) {
    ofs_file_c map;
    // A null map leaves the block empty but its tag is still written. The loader takes such a
    // chunk as "no map" for that slot.
    if (chunk.second) chunk.second->Save(map);
    body << GetLe32(reinterpret_cast<const uint8_t*>(chunk.first)) << map;
  }
  record << material_c::k_tag << _version << body;
  return Bytes(record);
}

// Gives an empty string when there is no map or no texture definition, so a failed comparison
// prints text instead of reading through null. The returned pointer belongs to the map's texture
// definition and is good only while the map lives.
const char* MapName(const map_c* _map) {
  const texture_def_c* texture = _map ? _map->GetTextureDef(0.0f) : nullptr;
  return texture ? texture->name.GetData() : "";
}

}  // namespace

// Checks that a material is drawn in exactly one pass: 0 when it is opaque, 2 when it is not.
// IsOpaque, GetPasses, IsInPass and Draw must agree on this for each row.
TEST(MaterialTest, PassFollowsOpacity) {
  struct case_t {
    const char* what;
    uint32_t flags;
    float transparency;
    float dissolve;
    bool opaque;
  };
  // The flags 0xFFFFFF7B set every bit except 0x04 and 0x80, which shows that no other flag makes
  // a material transparent; negative transparency and dissolve count as opaque too. The last row
  // fixes the direction of the comparison: a dissolve that is not a number must fail the opaque
  // test, while a check for "greater than zero" would let it through as opaque.
  const case_t cases[] = {
      {"new", k_material_lighting, 0.0f, 0.0f, true},
      {"transparent", k_material_lighting, 0.5f, 0.0f, false},
      {"additive", k_material_additive, 0.0f, 0.0f, false},
      {"alpha blended", k_material_alpha_blending, 0.0f, 0.0f, false},
      {"dissolving object", 0, 0.0f, 0.25f, false},
      {"other flags", 0xFFFFFF7Bu, -1.0f, -1.0f, true},
      {"dissolve not a number", 0, 0.0f, std::nanf(""), false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    recording_renderer_c renderer;
    material_c material("m", &renderer);
    // The "new" row leaves the material as constructed, so its expected answers are those of the
    // default flags and fields.
    if (std::string(c.what) == "new") {
      EXPECT_EQ(material.GetFlags(), k_material_lighting);
      EXPECT_EQ(material.GetMapCount(), 0u);
    } else {
      material.SetFlags(c.flags);
      material.transparency = c.transparency;
    }
    EXPECT_EQ(material.IsOpaque(c.dissolve), c.opaque);
    // The four answers at one ask are the four asks.
    EXPECT_EQ(material.GetPasses(c.dissolve), material.surface_c::GetPasses(c.dissolve));
    // Passes -1 and 4 lie just outside 0 to 3 and must be refused like any pass that does not fit.
    // Draw is called for all five, yet the count after the loop allows a single renderer call.
    for (int pass = -1; pass <= 4; ++pass) {
      const bool in_pass = (pass == 0 && c.opaque) || (pass == 2 && !c.opaque);
      EXPECT_EQ(material.IsInPass(pass, c.dissolve), in_pass) << "pass " << pass;
      material.Animate(0.5f);
      material.Draw(pass, c.dissolve);
    }
    // Drawn once, in its pass, with its local time.
    ASSERT_EQ(renderer.Count("RenderMaterial"), 1u);
    // No time offset is set, so Animate(0.5) leaves a local time of 0.5, which the recorder prints
    // after the material's address.
    EXPECT_EQ(renderer.calls.back(), recording::Text("RenderMaterial %p 0.5", static_cast<void*>(&material)));
  }
  material_c unrendered("m", nullptr);
  unrendered.Draw(0, 0.0f);  // no renderer: nothing to reach
}

// Covers the colour slots 0 to 3, the separate bump and reflection maps, and what copying and
// changing the renderer do to them.
TEST(MaterialTest, MapSlots) {
  const std::string dir = test_support::ScratchDir();
  const std::string image = dir + "/stone.png";
  // The image must really exist on disk, because with a renderer set the map is expected to hold a
  // texture right away.
  image_c(4, 4, bgr).Save(image.c_str());

  recording_renderer_c renderer;
  material_c material("m", &renderer);
  material.SetColorMap(1, image.c_str());
  // Slots 4 and -1 are out of range and are ignored, so the count stays at 1.
  material.SetColorMap(4, image.c_str());
  material.SetColorMap(-1, image.c_str());
  EXPECT_EQ(material.GetMapCount(), 1u);
  ASSERT_NE(material.GetColorMap(1), nullptr);
  EXPECT_NE(material.GetColorMap(1)->GetTexture(0.0f), nullptr);
  const texture_def_c* texture = material.GetColorMap(1)->GetTextureDef(0.0f);
  EXPECT_EQ(texture->format, unspecified);
  EXPECT_TRUE(texture->mipmaps);

  // The bump map asks for the uv format, where a colour map leaves the format unspecified. Neither
  // the bump map nor the reflection map is included in GetMapCount, which is still 1 below.
  material.SetBumpMap(image.c_str());
  EXPECT_EQ(material.GetBumpMap()->GetTextureDef(0.0f)->format, uv);
  material.SetReflectionMap(image.c_str());
  EXPECT_EQ(material.GetMapCount(), 1u);

  // A sequence fills one slot however many frames it has: two images give a frame count of 2 but
  // raise the map count only from 1 to 2.
  material.SetColorMapSequence(3, {string_c(image), string_c(image)}, 5, 10.0f, true, false);
  ASSERT_NE(dynamic_cast<sequent_map_c*>(material.GetColorMap(3)), nullptr);
  EXPECT_EQ(material.GetColorMap(3)->GetFrameCount(), 2u);
  EXPECT_EQ(material.GetMapCount(), 2u);

  // Copies own clones that share the renderer's textures.
  material_c copy(material);
  EXPECT_NE(copy.GetColorMap(1), material.GetColorMap(1));
  EXPECT_EQ(copy.GetColorMap(1)->GetTexture(0.0f), material.GetColorMap(1)->GetTexture(0.0f));
  EXPECT_EQ(copy.GetMapCount(), 2u);

  // An empty name, a null name and an empty list each leave their slot without a map. Slots 1 and
  // 3 are emptied here and slot 0 already was, so the count goes from 2 to 0, while the copy keeps
  // its own two maps.
  material.SetColorMap(1, "");
  material.SetColorMap(3, nullptr);
  material.SetColorMapSequence(0, {}, 0, 1.0f, false, false);
  EXPECT_EQ(material.GetMapCount(), 0u);
  EXPECT_EQ(copy.GetMapCount(), 2u);

  // The renderer reaches every map; none releases them.
  copy.SetRenderer(nullptr);
  // Taking the renderer away drops the textures but keeps the map objects, which is why
  // GetColorMap(1) can still be followed here.
  EXPECT_EQ(copy.GetColorMap(1)->GetTexture(0.0f), nullptr);
  EXPECT_EQ(copy.GetBumpMap()->GetTexture(0.0f), nullptr);
  EXPECT_EQ(copy.GetRenderer(), nullptr);
}

TEST(MaterialTest, ChannelFieldsOneToSeventeen) {
  material_c material("m", nullptr);
  // The position in this table plus one is the channel id: 1 to 12 are the four colours by
  // component, 13 is shininess, 14 transparency and 17 alpha_threshold. The ids are saved with the
  // channels, so changing the order would bind stored envelopes to other fields.
  float* fields[17] = {&material.luminosity.x,  &material.luminosity.y,   &material.luminosity.z,
                       &material.ambient.x,     &material.ambient.y,      &material.ambient.z,
                       &material.diffusion.x,   &material.diffusion.y,    &material.diffusion.z,
                       &material.specularity.x, &material.specularity.y,  &material.specularity.z,
                       &material.shininess,     &material.transparency,   &material.reflectivity,
                       &material.bumpiness,     &material.alpha_threshold};
  for (uint32_t i = 1; i <= 17; ++i) EXPECT_EQ(GetChannelField(material, i), fields[i - 1]) << i;
  // Ids past the last field give null, and so does every id tried on an entity that is not a
  // material, as the next check shows for id 1.
  EXPECT_EQ(GetChannelField(material, 18), nullptr);
  entity_c entity;
  EXPECT_EQ(GetChannelField(entity, 1), nullptr);

  // An envelope bound by id drives its field on every Animate.
  ASSERT_NE(material.AddChannelById(Ramp(0.8f), 14), nullptr);
  // Binding by address is the other way in; here it names the field that id 17 stands for.
  ASSERT_NE(material.AddChannel(Ramp(4.0f), &material.alpha_threshold), nullptr);
  // The offset is taken off the time passed to Animate: 1.5 - 1.0 = 0.5. Halfway along, the ramp
  // to 0.8 gives 0.4 and the ramp to 4 gives 2.
  material.SetTimeOffset(1.0f);
  EXPECT_FLOAT_EQ(material.Animate(1.5f), 0.5f);
  EXPECT_FLOAT_EQ(material.transparency, 0.4f);
  EXPECT_FLOAT_EQ(material.alpha_threshold, 2.0f);
  EXPECT_FLOAT_EQ(material.GetTime(), 0.5f);
  // The animated transparency of 0.4 is enough to move the material from pass 0 to pass 2.
  EXPECT_TRUE(material.IsInPass(2, 0.0f));
}

TEST(MaterialTest, RecordRoundTrip) {
  material_c material("granite", nullptr);
  // The bits 0x40 and 0x100 are mixed in to show that the flags are stored as a whole number and
  // come back without being masked.
  material.SetFlags(k_material_smoothing | k_material_vertex_specularity | 0x40 | 0x100);
  const float values[17] = {0.1f, 0.2f, 0.3f, 0.4f,  0.5f,  0.6f, 0.7f,  0.8f,  0.9f,
                            1.0f, 1.1f, 1.2f, 32.0f, 0.25f, 0.5f, 0.75f, 0.125f};
  for (uint32_t i = 1; i <= 17; ++i) *material.GetChannelField(i) = values[i - 1];
  // Channel 2 drives luminosity.y, but Animate is not called before saving. If it were, the ramp
  // would overwrite the 0.2 that is expected back.
  material.AddChannelById(Ramp(0.5f), 2);
  material.SetTimeOffset(0.25f);
  material.SetColorMap(2, "col2.png");
  material.SetBumpMap("bump.png");

  const bytes_t saved = SaveSurface(material);
  // Slots without a map write no sub-chunk at all, and the colour map comes before the bump map.
  EXPECT_EQ(SubChunkTags(saved), (std::vector<uint32_t>{RecordTag("col2"), RecordTag("bump")}));

  ifs_file_c in(saved.data(), static_cast<uint32_t>(saved.size()));
  surface_c* loaded = LoadSurface(in, nullptr);
  material_c* read = dynamic_cast<material_c*>(loaded);
  ASSERT_NE(read, nullptr);
  // The reader must stop exactly at the end of the record, since the next record in a file starts
  // there.
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_STREQ(read->GetName().GetData(), "granite");
  EXPECT_EQ(read->GetFlags(), material.GetFlags());
  for (uint32_t i = 1; i <= 17; ++i) EXPECT_EQ(*read->GetChannelField(i), values[i - 1]) << i;
  ASSERT_EQ(read->GetChannels().size(), 1u);
  EXPECT_EQ(read->GetChannels()[0]->GetChannelId(), 2u);
  EXPECT_EQ(read->GetColorMap(0), nullptr);
  EXPECT_EQ(read->GetColorMap(1), nullptr);
  EXPECT_EQ(read->GetColorMap(3), nullptr);
  EXPECT_EQ(read->GetReflectionMap(), nullptr);
  EXPECT_STREQ(MapName(read->GetColorMap(2)), "col2.png");
  EXPECT_STREQ(MapName(read->GetBumpMap()), "bump.png");
  // Saving the loaded material again must give the same bytes, which also covers stored values
  // that the checks above do not name, such as the time offset.
  EXPECT_EQ(SaveSurface(*read), saved);
  delete loaded;
}

TEST(MaterialTest, SubChunksInAnyOrderAndOfOtherTags) {
  still_map_c first(texture_def_c("first.png"), nullptr), second(texture_def_c("second.png"), nullptr);
  still_map_c refl(texture_def_c("refl.png"), nullptr);
  // Sub-chunks are applied in order and the later one wins: "col1" ends as second.png, and the
  // empty "bump" removes the map that the first one set. The tag "lumi" matches no slot and is
  // passed over.
  const bytes_t record = MaterialRecord(10, {{"bump", &first},
                                             {"lumi", &first},
                                             {"col1", &first},
                                             {"refl", &refl},
                                             {"col1", &second},
                                             {"col3", nullptr},
                                             {"bump", nullptr}});
  ifs_file_c in(record.data(), static_cast<uint32_t>(record.size()));
  material_c* material = material_c::Load(in, nullptr);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_STREQ(material->GetName().GetData(), "hand");
  EXPECT_EQ(material->alpha_threshold, 17.0f);
  EXPECT_STREQ(MapName(material->GetColorMap(1)), "second.png");
  EXPECT_STREQ(MapName(material->GetReflectionMap()), "refl.png");
  EXPECT_EQ(material->GetColorMap(3), nullptr);
  EXPECT_EQ(material->GetBumpMap(), nullptr);
  // Only colour slot 1 counts; slot 3 was given an empty chunk, and the reflection map is not a
  // colour map.
  EXPECT_EQ(material->GetMapCount(), 1u);
  delete material;

  // A body cut after a sub-chunk tag, or inside the floats, still reads.
  for (size_t cut : {record.size() - 3, record.size() - 40, size_t(70)}) {
    // The record ends with the empty "bump" chunk, four bytes of tag and four of length, so a cut
    // of 3 bytes leaves its tag and a single byte of the length.
    bytes_t bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut));
    // The twelve bytes taken off are the tag, the version and the body length. A cut at 70 leaves
    // a body of 58 bytes.
    const uint32_t body = static_cast<uint32_t>(cut - 12);
    // The length at offset 8 is rewritten, lowest byte first, to match the shortened body.
    // Otherwise the body block itself would run past the end of the data, and the reading of its
    // contents would not be what is tested.
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(body >> (8 * i));
    ifs_file_c cut_in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    material_c* partial = material_c::Load(cut_in, nullptr);
    ASSERT_NE(partial, nullptr) << cut;
    EXPECT_EQ(cut_in.GetPosition(), cut_in.GetSize());
    delete partial;
  }
}

TEST(MaterialTest, LoadSurfacePicksMaterialThenShaderElseNothing) {
  recording_renderer_c renderer;
  ofs_file_c out;
  material_c("mat", nullptr).Save(out);
  shader_c("shd", effect_ref_c(), nullptr).Save(out);
  // A tag that neither reader knows; it is the third record in one stream, so LoadSurface must
  // have consumed the first two exactly to reach it.
  out << RecordTag("NULL") << uint32_t(5);
  const bytes_t bytes = Bytes(out);
  ifs_file_c in(bytes.data(), static_cast<uint32_t>(bytes.size()));

  surface_c* first = LoadSurface(in, &renderer);
  surface_c* second = LoadSurface(in, &renderer);
  // For an unknown tag the position must not move, so that the caller can still offer the record
  // to another reader.
  const uint32_t before = in.GetPosition();
  EXPECT_EQ(LoadSurface(in, &renderer), nullptr);
  EXPECT_EQ(in.GetPosition(), before);
  ASSERT_NE(dynamic_cast<material_c*>(first), nullptr);
  EXPECT_EQ(static_cast<material_c*>(first)->GetRenderer(), &renderer);
  ASSERT_NE(dynamic_cast<shader_c*>(second), nullptr);
  EXPECT_STREQ(first->GetName().GetData(), "mat");
  EXPECT_STREQ(second->GetName().GetData(), "shd");
  delete first;
  delete second;
}

TEST(MaterialTest, OtherVersionsAreLoggedAndSkipped) {
  for (const bool shader : {false, true}) {
    ofs_file_c out;
    if (shader) {
      out << shader_c::k_tag << uint32_t(2);
      // The shader's body is written by the normal SaveBody, so the version number alone is what
      // gets this record refused.
      shader_c("s", effect_ref_c(), nullptr).SaveBody(out);
    } else {
      const bytes_t old = MaterialRecord(9, {});
      out.Write(old.data(), static_cast<uint32_t>(old.size()));
    }
    // A good record follows the refused one. It loads only if the whole body of the refused record
    // was skipped, not just its tag and version.
    material_c("next", nullptr).Save(out);
    const bytes_t bytes = Bytes(out);
    ifs_file_c in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    testing::internal::CaptureStdout();
    surface_c* skipped = LoadSurface(in, nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(skipped, nullptr);
    EXPECT_EQ(log, recording::Text("[%s] Invalid version\n", in.GetName().GetData()));
    surface_c* next = LoadSurface(in, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->GetName().GetData(), "next");
    delete next;
  }
}

TEST(SurfaceTest, DeletedOrReadSurfaceLeavesItsObject) {
  geom_object_c object("rock", nullptr);
  surface_c* kept = object.AddSurface(new material_c("kept", nullptr));
  surface_c* deleted = object.AddSurface(new shader_c("deleted", effect_ref_c(), nullptr));
  material_c* reread = static_cast<material_c*>(object.AddSurface(new material_c("reread", nullptr)));
  ASSERT_EQ(object.GetSurfaceCount(), 3u);
  // Deleting a surface takes it off its object's list: the count falls from 3 to 2 and the surface
  // before it keeps index 0.
  delete deleted;
  EXPECT_EQ(object.GetSurfaceCount(), 2u);
  EXPECT_EQ(object.GetSurfaceIndex(kept), 0);

  // A body read into an attached surface leaves it unattached and no longer listed.
  ofs_file_c out;
  // SaveBody leaves out the tag and version, which is the form LoadBody expects.
  material_c("read", nullptr).SaveBody(out);
  ifs_file_c in(out.GetData(), out.GetSize());
  reread->LoadBody(in);
  EXPECT_EQ(reread->GetOwner(), nullptr);
  EXPECT_STREQ(reread->GetName().GetData(), "read");
  EXPECT_EQ(object.GetSurfaceCount(), 1u);
  // The object has let go of this surface, so the test has to delete it.
  delete reread;

  // Copies are unattached.
  material_c copy(*static_cast<material_c*>(kept));
  EXPECT_EQ(copy.GetOwner(), nullptr);
  EXPECT_EQ(kept->GetOwner(), &object);
}

class ShaderTest : public ::testing::Test {
 protected:
  // The effect file is read out of an archive written by the independent RLX writer.
  void SetUp() override {
    dir_ = test_support::ScratchDir();
    test_support::WriteText(dir_ + "/water.fx", source_);
    archive_ = dir_ + "/content.rlx";
    ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/../../core/tools/rlx_write.py",
                                      {archive_, "fx\\water.fx", "deflate", dir_ + "/water.fx"}),
              0);
  }

  std::string dir_, archive_;
  const std::string source_ = "technique water { pass p0 { } }\n// " + std::string(300, 'w') + "\n";
};

TEST_F(ShaderTest, EffectFromArchiveIsLoadedOnceForTwoShaders) {
  recording_renderer_c renderer;
  // Held by pointer so that it can be closed halfway through the test. It must be open before the
  // shaders are made, because their constructors load the effect.
  auto archive = std::make_unique<archive_access_c>(archive_.c_str());
  shader_c a("a", effect_ref_c("fx\\water.fx"), &renderer);
  shader_c b("b", effect_ref_c("FX/Water.fx"), &renderer);
  shader_c c("c", effect_ref_c("fx\\water.fx"), &renderer);
  ASSERT_NE(a.GetResource(), nullptr);
  EXPECT_EQ(a.GetResource(), c.GetResource());
  EXPECT_EQ(renderer.Count("LoadShader \"fx\\water.fx\""), 1u);
  // The two references are a and c. The name given to b is spelled differently, so b does not
  // share their resource.
  EXPECT_EQ(a.GetResource()->GetReferenceCount(), 2);
  const effect_ref_c& kept = a.GetResource()->GetEffectRef();
  ASSERT_NE(kept.GetSource(), nullptr);
  EXPECT_EQ(std::string(kept.GetSource()->GetData()), source_);
  // The shader's own reference holds no text; the registry's copy does.
  EXPECT_EQ(a.GetEffect().GetSource(), nullptr);
  EXPECT_TRUE(a.IsInPass(0, 0.0f));

  // A parameter change makes the resource a's alone.
  shader_res_c* shared = c.GetResource();
  // The resource is shared with c, so a gets one of its own before the value is set; otherwise c
  // would change as well. That brings the loads of this name to 2 and leaves c as the only user of
  // the old resource.
  EXPECT_TRUE(a.SetFloat("depth", 1.0f));
  EXPECT_NE(a.GetResource(), shared);
  EXPECT_EQ(shared->GetReferenceCount(), 1);
  EXPECT_EQ(renderer.Count("LoadShader \"fx\\water.fx\""), 2u);
  // Alone already: no further resource.
  EXPECT_TRUE(a.SetMatrix4x3("world", matrix4x3_c()));
  EXPECT_EQ(renderer.Count("CreateShader"), 3u);  // b's other spelling has its own key

  // A copy shares c's resource; the same renderer again rebuilds in place from the kept text, with the archive
  // gone.
  {
    shader_c copy(c);
    EXPECT_EQ(copy.GetResource(), shared);
    EXPECT_EQ(shared->GetReferenceCount(), 2);
  }
  EXPECT_EQ(shared->GetReferenceCount(), 1);
  // With the archive closed, a rebuild that looked for the file again would print an error. The
  // empty stderr shows that the text kept by the resource was used.
  archive.reset();
  testing::internal::CaptureStderr();
  c.SetRenderer(&renderer);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(c.GetResource(), shared);
  // The count of created resources stays at 2 while the loads rise to 3: the rebuild loads into
  // the existing resource, so pointers to it remain good.
  EXPECT_EQ(renderer.Count("CreateShader \"fx\\water.fx\""), 2u);
  EXPECT_EQ(renderer.Count("LoadShader \"fx\\water.fx\""), 3u);

  c.Animate(2.0f);
  c.Draw(3, 0.0f);
  EXPECT_EQ(renderer.calls.back(), recording::Text("RenderShader %p 2", static_cast<void*>(&c)));
  c.SetRenderer(nullptr);
  EXPECT_EQ(c.GetResource(), nullptr);
  EXPECT_EQ(shared->GetReferenceCount(), 0);
}

TEST_F(ShaderTest, MissingEffectPrintsOneFileErrorLine) {
  recording_renderer_c renderer;
  archive_access_c archive(archive_.c_str());
  testing::internal::CaptureStderr();
  shader_c shader("s", effect_ref_c("fx\\missing.fx"), &renderer);
  const std::string errors = testing::internal::GetCapturedStderr();
  // A find result of 0 means that the output starts with this text. The next check, that the first
  // line break is the last character, allows exactly one line.
  EXPECT_EQ(errors.find("file_error_c: path=\"fx\\missing.fx\" cause=2 message=\""), 0u) << errors;
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  EXPECT_EQ(shader.GetResource(), nullptr);
  // The file is looked for before a resource is created, so a missing file leaves nothing behind.
  // Without a resource the shader is in no pass and its setters return false.
  EXPECT_EQ(renderer.Count("CreateShader"), 0u);
  for (int pass = 0; pass < 4; ++pass) EXPECT_FALSE(shader.IsInPass(pass, 0.0f));
  EXPECT_FALSE(shader.SetFloat("x", 1.0f));
  EXPECT_FALSE(shader.SetBool("x", true));

  // No name: no file is looked for, no line printed.
  testing::internal::CaptureStderr();
  shader_c unnamed("u", effect_ref_c(), &renderer);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(unnamed.GetResource(), nullptr);
  EXPECT_FALSE(unnamed.SetFloat("x", 1.0f));
}

TEST_F(ShaderTest, RecordKeepsOnlyTheEffectName) {
  recording_renderer_c renderer;
  archive_access_c archive(archive_.c_str());
  shader_c shader("wave", effect_ref_c("fx\\water.fx"), &renderer);
  shader.SetFlags(0x81);
  envelope_c* refused = Ramp(1.0f);
  EXPECT_EQ(shader.AddChannelById(refused, 7), nullptr);  // a material's field only
  delete refused;
  const bytes_t saved = SaveSurface(shader);

  ifs_file_c in(saved.data(), static_cast<uint32_t>(saved.size()));
  shader_c* read = shader_c::Load(in, &renderer);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_STREQ(read->GetName().GetData(), "wave");
  EXPECT_STREQ(read->GetEffect().name.GetData(), "fx\\water.fx");
  EXPECT_EQ(read->GetFlags(), 0x81u);
  // Loading looks the resource up by effect name and finds the one in use, so the effect text is
  // not loaded a second time.
  EXPECT_EQ(read->GetResource(), shader.GetResource());
  EXPECT_EQ(renderer.Count("LoadShader"), 1u);
  EXPECT_EQ(SaveSurface(*read), saved);

  // Reading a body into a shader re-points its resource and leaves no reference behind.
  shader_c other("other", effect_ref_c(), &renderer);
  // Gives the shader a time other than 0, so that the reset done by LoadBody can be seen.
  other.Animate(3.0f);
  ifs_file_c again(saved.data(), static_cast<uint32_t>(saved.size()));
  uint32_t tag, version;
  // LoadBody starts after the tag and version, so these are read off first.
  again >> tag >> version;
  other.LoadBody(again);
  EXPECT_EQ(other.GetResource(), shader.GetResource());
  EXPECT_EQ(other.GetTime(), 0.0f);
  // The three references are shader, read and other; deleting read brings the count to 2.
  EXPECT_EQ(shader.GetResource()->GetReferenceCount(), 3);
  delete read;
  EXPECT_EQ(shader.GetResource()->GetReferenceCount(), 2);
}

TEST(ShaderParameterTest, ValuesReachTheResourceWidened) {
  // Records what the resource receives.
  struct probe_t final : shader_res_c {
    using shader_res_c::shader_res_c;
    const effect_ref_c& GetEffectRef() const override { return effect; }
    // Only layer 2 exists, and the shader answers IsInPass from this: false for pass 0, true for
    // pass 2.
    bool HasLayer(uint32_t _layer) const override { return _layer == 2; }
    bool SetMatrix(const char* _p, const float _m[16]) override { return Keep(_p, std::vector<float>(_m, _m + 16)); }
    bool SetVector(const char* _p, float _x, float _y, float _z, float _w) override {
      return Keep(_p, {_x, _y, _z, _w});
    }
    bool SetColor(const char* _p, float _r, float _g, float _b, float _a) override {
      // The values are recorded before the refusal, so the test can check both what arrived and
      // that the shader passes the false on to its caller.
      Keep(_p, {_r, _g, _b, _a});
      return false;
    }
    bool SetFloat(const char* _p, float _v) override { return Keep(_p, {_v}); }
    bool SetInt(const char* _p, int32_t _v) override { return Keep(_p, {float(_v)}); }
    bool SetBool(const char* _p, bool _v) override { return Keep(_p, {_v ? 1.0f : 0.0f}); }
    bool Keep(const char* _p, const std::vector<float>& _values) {
      last = _p;
      values = _values;
      return true;
    }
    effect_ref_c effect;
    std::string last;
    std::vector<float> values;
  };
  struct probe_renderer_c : recording_renderer_c {
    shader_res_c* CreateShader(const string_c& _key) override { return new probe_t(_key); }
    bool LoadShader(shader_res_c* _r, const effect_ref_c& _effect, string_c&) override {
      static_cast<probe_t*>(_r)->effect = _effect;
      return true;
    }
  };
  const std::string dir = test_support::ScratchDir();
  // The file has to exist, since a shader whose effect cannot be found creates no resource and
  // there would be no probe.
  test_support::WriteText(dir + "/p.fx", "technique t {}");
  probe_renderer_c renderer;
  shader_c shader("p", effect_ref_c((dir + "/p.fx").c_str()), &renderer);
  probe_t* probe = dynamic_cast<probe_t*>(shader.GetResource());
  ASSERT_NE(probe, nullptr);

  EXPECT_FALSE(shader.IsInPass(0, 0.0f));
  EXPECT_TRUE(shader.IsInPass(2, 0.0f));
  EXPECT_TRUE(shader.SetInt("i", 7));
  EXPECT_EQ(probe->values, (std::vector<float>{7}));
  EXPECT_FALSE(shader.SetColor4("c4", 1, 2, 3, 4));  // the resource refuses colours
  EXPECT_EQ(probe->values, (std::vector<float>{1, 2, 3, 4}));
  // Missing components are filled with 0 for z and 1 for w, so (1, 2) arrives as (1, 2, 0, 1). A
  // three-component vector or colour gets 1 as its fourth value.
  EXPECT_TRUE(shader.SetVector2("v2", vector2_c(1, 2)));
  EXPECT_EQ(probe->values, (std::vector<float>{1, 2, 0, 1}));
  EXPECT_TRUE(shader.SetVector3("v3", vector3_c(1, 2, 3)));
  EXPECT_EQ(probe->values, (std::vector<float>{1, 2, 3, 1}));
  EXPECT_FALSE(shader.SetColor("c", vector3_c(0.5f, 0.25f, 1)));
  EXPECT_EQ(probe->last, "c");
  EXPECT_EQ(probe->values, (std::vector<float>{0.5f, 0.25f, 1, 1}));
  matrix3x3_c m3;
  matrix4x3_c m43;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      // Cells are numbered row by row: the 3x3 matrix gets 1 to 9 and the 4x3 matrix 1 to 12, with
      // 10, 11 and 12 in its last row. Every element differs, so a transposed copy would show.
      if (r < 3) m3[r][c] = float(r * 3 + c + 1);
      m43[r][c] = float(r * 3 + c + 1);
    }
  EXPECT_TRUE(shader.SetMatrix3x3("m3", m3));
  // Each row gains a fourth element, 0 in the first three rows and 1 in the last. The 3x3 matrix
  // has no fourth row and gets 0, 0, 0, 1, where the 4x3 matrix keeps 10, 11, 12.
  EXPECT_EQ(probe->values, (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(shader.SetMatrix4x3("m43", m43));
  EXPECT_EQ(probe->values, (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1}));
}
