// LightWave objects written by writer_lwo.py: the IFF reads, the layer walk and its records, envelopes, clips,
// surfaces and their comment scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "captured_logs.h"
#include "lwo_test.h"
#include "support.h"
#include "core/directory_cache.h"
#include "core/file_path.h"
#include "core/ifs_file.h"
#include "vector_check.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/import/iff_reader.h"
#include "z3k/import/lwo_file.h"
#include "z3k/map.h"
#include "z3k/sequent_map.h"
#include "z3k/texture_def.h"

namespace {

using test_support::VectorEq;

// The records of one layer of a hand-made file, and what reading them logged.
struct read_t {
  // Held by pointer so that a read_t can be made before the path is known; Read fills it in. It
  // stays open as long as the records do.
  std::unique_ptr<ifs_file_c> file;
  lwo_layer_t layer;
  captured_logs_t logs;
};

// The lwo_file_c lives only inside the lambda, so what a test looks at afterwards must stand in
// the layer without its reader. Opening, the format check and the record walk all run under
// Logged, and logs therefore covers all three. A failed IsLwo2 is noted but does not stop the
// walk.
std::unique_ptr<read_t> Read(const std::string& _name, uint32_t _layer = 0) {
  auto read = std::make_unique<read_t>();
  read->file = std::make_unique<ifs_file_c>(Case(_name).c_str());
  read->logs = Logged([&] {
    lwo_file_c lwo(*read->file);
    EXPECT_TRUE(lwo.IsLwo2()) << _name;
    lwo.ReadLayerRecords(read->layer, _layer, nullptr);
  });
  return read;
}

// EXPECT and not ASSERT, which cannot be used in a function that returns a value. With no surface,
// at(0) throws and the test fails instead of reading past the end; with two, the failure is noted
// and the first comes back. The reference is good only while _read lives.
lwo_surface_t& OnlySurface(read_t& _read) {
  EXPECT_EQ(_read.layer.surfaces.size(), 1u);
  return *_read.layer.surfaces.at(0);
}

// A null map and a map without a texture at _time both give "", so a test can compare an absent
// map with an empty name. The time matters for sequences, where it picks the frame.
std::string MapFile(const map_c* _map, float _time = 0.0f) {
  if (!_map || !_map->GetTextureDef(_time)) return "";
  return _map->GetTextureDef(_time)->name.GetData();
}

// About 0.784 in each channel: the colour that the tests below expect of a surface whose file
// gives it no other.
constexpr float k_gray = 200.0f / 255.0f;

TEST(IffReaderTest, TypedReads) {
  // VX indices come in two sizes. A first byte of 0xFF means four bytes with the index in the low
  // 24 bits: FF 00 12 34 is 0x1234. Otherwise it is two bytes, so FE FF is 0xFEFF, the largest
  // index that fits the short form, and 00 07 is 7. The eight bytes shrink to 4, 2 and 0 left.
  const uint8_t vx_data[] = {0xFF, 0x00, 0x12, 0x34, 0xFE, 0xFF, 0x00, 0x07};
  const uint8_t chunk[] = {'T', 'E', 'S', 'T', 0, 0, 0, sizeof(vx_data)};
  std::vector<uint8_t> bytes(chunk, chunk + sizeof(chunk));
  bytes.insert(bytes.end(), vx_data, vx_data + sizeof(vx_data));
  uint32_t consumed = 0;
  iff_reader_c reader("x", bytes.data(), static_cast<uint32_t>(bytes.size()), &consumed, 4);
  // The count includes the header: 8 bytes of id and length and 8 of data make 16.
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(reader.GetId(), IffId("TEST"));
  struct {
    uint32_t index;
    uint32_t left;
  } const expected[] = {{0x1234, 4}, {0xFEFF, 2}, {7, 0}};
  for (const auto& e : expected) {
    EXPECT_EQ(reader.ReadVX(), e.index);
    EXPECT_EQ(reader.GetLeft(), e.left);
  }

  // Two changes are made to a stored name: the part up to the first colon goes, and slashes become
  // backslashes. Later colons stay, as "a:b:c/d" shows by giving "b:c\d".
  struct {
    const char* stored;
    const char* name;
  } const names[] = {{"D:Images/wood.png", "Images\\wood.png"}, {"wood.png", "wood.png"}, {"a:b:c/d", "b:c\\d"}};
  for (const auto& n : names) {
    std::vector<uint8_t> text(n.stored, n.stored + std::strlen(n.stored) + 1);
    // IFF strings fill an even number of bytes, the closing 0 included. "wood.png" takes 9 and
    // gets a pad byte; the other two come out at 18 and 8 and need none. GetLeft reaching 0 below
    // shows that the read takes the pad along with the text.
    if (text.size() & 1) text.push_back(0);
    // The length fits into the last of the four big-endian bytes because these names are far
    // shorter than 256.
    std::vector<uint8_t> framed = {'S', '0', ' ', ' ', 0, 0, 0, uint8_t(text.size())};
    framed.insert(framed.end(), text.begin(), text.end());
    iff_reader_c name("x", framed.data(), static_cast<uint32_t>(framed.size()), &consumed, 4);
    EXPECT_STREQ(name.ReadFNAM0().GetData(), n.name);
    EXPECT_EQ(name.GetLeft(), 0u) << n.stored;
  }
}

TEST(IffReaderTest, ChunksArePaddedAndNeverRunPastTheirParent) {
  // A parent holding an odd sub-chunk, its pad byte, a second sub-chunk, then one that claims more than is left.
  const uint8_t bytes[] = {'P', 'A', 'R', 'T', 0, 0, 0,   24,           // parent, 24 bytes
                           'O', 'D', 'D', ' ', 0, 3, 'a', 'b', 'c', 0,  // odd body and pad
                           'N', 'E', 'X', 'T', 0, 0,                    // empty body
                           'L', 'O', 'N', 'G', 0, 9, 0,   0};           // 9 claimed, 2 there
  uint32_t consumed = 0;
  iff_reader_c parent("x", bytes, sizeof(bytes), &consumed, 4);
  ASSERT_EQ(consumed, sizeof(bytes));
  iff_reader_c odd = parent.ReadSubChunk();
  EXPECT_EQ(odd.GetId(), IffId("ODD "));
  // The size is the stated 3, without the pad, but the parent has moved on by 4 body bytes:
  // otherwise the next id would not read as NEXT.
  EXPECT_EQ(odd.GetSize(), 3u);
  iff_reader_c next = parent.ReadSubChunk();
  EXPECT_EQ(next.GetId(), IffId("NEXT"));
  // IsEmpty means that no chunk could be read, not that the body has no bytes. NEXT has a length
  // of 0 and is still a chunk.
  EXPECT_FALSE(next.IsEmpty());
  EXPECT_EQ(parent.GetLeft(), 8u);
  // A refused sub-chunk leaves the parent where it was, with 8 bytes left. A loop that waits for
  // GetLeft to reach 0 would never end here; it has to stop on IsEmpty as well.
  EXPECT_TRUE(parent.ReadSubChunk().IsEmpty());
  EXPECT_EQ(parent.GetLeft(), 8u);
  // A FORM longer than its buffer is no chunk at all.
  iff_reader_c cut("x", bytes, sizeof(bytes) - 1, &consumed, 4);
  EXPECT_TRUE(cut.IsEmpty());
  // One byte short, 23 of the 24 are there. The count is set back to 0 from the 32 of the earlier
  // read, so nothing stale is left in it.
  EXPECT_EQ(consumed, 0u);
}

TEST(IffReaderTest, ShortReadsLogOneLineEachAndYieldZeros) {
  // Six bytes of data: 3F 80 00 00 is the float 1.0, and the two letters after it have no closing
  // 0.
  const uint8_t bytes[] = {'S', 'H', 'R', 'T', 0, 0, 0, 6, 0x3F, 0x80, 0, 0, 'a', 'b'};
  uint32_t consumed = 0;
  iff_reader_c reader("cut.lwo", bytes, sizeof(bytes), &consumed, 4);
  float value = -1;
  const char* text = nullptr;
  const captured_logs_t logs = Logged([&] {
    value = reader.ReadF4();
    text = reader.ReadS0();  // "ab" without its 0
  });
  EXPECT_EQ(value, 1.0f);
  // The unfinished string gives "" and not "ab", and the two letters are used up: nothing is left,
  // and IsCut remembers that the data ran out.
  EXPECT_STREQ(text, "");
  EXPECT_EQ(reader.GetLeft(), 0u);
  EXPECT_TRUE(reader.IsCut());
  EXPECT_EQ(logs.errors, "file_error_c: path=\"cut.lwo\" cause=10 message=\"Unexpected end of file\"\n");
  const captured_logs_t more = Logged([&] {
    EXPECT_EQ(reader.ReadU4(), 0u);
    EXPECT_EQ(reader.ReadVEC12().x, 0.0f);
  });
  // One line for each call that fails, not for each number it wanted: ReadVEC12 lacks three floats
  // but logs once, which with ReadU4 makes two.
  EXPECT_EQ(Count(more.errors, "cause=10"), 2);
}

TEST(LwoFileTest, LayersAndTheirNames) {
  ifs_file_c file(Case("layers.lwo").c_str());
  lwo_file_c lwo(file);
  ASSERT_TRUE(lwo.IsLwo2());
  std::vector<string_c> names;
  // The names are indexed by layer number, with gaps filled by empty strings, so the count and the
  // vector's size differ. Four of the seven entries have a name and five layers are counted, so
  // one "" is a layer without a name and the other two are gaps. An empty name alone does not tell
  // which.
  EXPECT_EQ(lwo.GetLayers(names), 5u);
  ASSERT_EQ(names.size(), 7u);
  const char* expected[] = {"", "", "Layer3", "", "Again", "Points", "Polygons"};
  for (size_t i = 0; i < names.size(); ++i) EXPECT_STREQ(names[i].GetData(), expected[i]) << i;

  // Polygons before the first LAYR belong to layer 0.
  lwo_layer_t first;
  lwo.ReadLayerRecords(first, 0, nullptr);
  // found stays false although the layer gets three points and a polygon, so it cannot serve as a
  // test for whether there is anything in the layer.
  EXPECT_FALSE(first.found);
  EXPECT_EQ(first.point_lists[0].points.size(), 3u);
  EXPECT_EQ(first.polygon_lists[0].polygons.size(), 1u);

  // One object is loaded again and again in this test, so each load has to replace the name left
  // by the one before.
  geom_object_c object("(Unnamed)", nullptr);
  EXPECT_EQ(Logged([&] { lwo.LoadLayer(&object, 2, nullptr); }).engine, "");
  EXPECT_STREQ(object.GetName().GetData(), "layers:Layer3");
  EXPECT_TRUE(VectorEq(object.GetPivotPosition(), vector3_c(1, 2, 3)));

  // The log lines name the file by its full path, so the expected text is built from the same
  // form.
  const std::string path = full_path_c(Case("layers.lwo").c_str()).GetData();
  // The object's name is the file's name without extension, a colon and the layer's name. Layer 9
  // is not in the file: the name is then the file's alone, and nothing is logged.
  struct {
    uint32_t layer;
    const char* name;
    std::string log;
  } const loads[] = {{4, "layers:Again", ""},
                     {5, "layers:Points", "[" + path + "] List of polygons not found\n"},
                     {6, "layers:Polygons", "[" + path + "] List of points not found\n"},
                     {9, "layers", ""}};
  for (const auto& l : loads) {
    EXPECT_EQ(Logged([&] { lwo.LoadLayer(&object, l.layer, nullptr); }).engine, l.log) << l.layer;
    EXPECT_STREQ(object.GetName().GetData(), l.name);
  }
}

TEST(LwoFileTest, PolygonsAreFannedAndTaggedByTheirNumberInTheFile) {
  auto read = Read("fans.lwo");
  const lwo_layer_t& layer = read->layer;
  const auto& polygons = layer.polygon_lists[0].polygons;
  // Five polygons in the file become eight entries: the quad gives 2 triangles, the pentagon 3,
  // and the point, the line and the triangle one each. A polygon of n corners gives n - 2
  // triangles, so a number from the file is not an index into this list.
  EXPECT_EQ(layer.GetFilePolygonCount(), 5u);
  ASSERT_EQ(polygons.size(), 8u);
  // The corner count comes first, then the corners. Each fan turns on its polygon's first corner:
  // the quad 0, 1, 3, 2 becomes 0 1 3 and 0 3 2, the pentagon 0 to 4 becomes 0 1 2, 0 2 3 and 0 3
  // 4.
  const uint32_t corners[8][4] = {{3, 0, 1, 3}, {3, 0, 3, 2}, {3, 0, 1, 2}, {3, 0, 2, 3},
                                  {3, 0, 3, 4}, {1, 5},       {2, 5, 6},    {3, 5, 6, 7}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(polygons[i].count, corners[i][0]) << i;
    for (uint32_t k = 0; k < polygons[i].count; ++k) EXPECT_EQ(polygons[i].vertex[k], corners[i][k + 1]) << i;
  }

  // "Quad" and "quad" are one surface; every triangle of a fan has its polygon's surface and group.
  ASSERT_EQ(layer.surfaces.size(), 3u);
  const lwo_surface_t* quad = layer.surfaces[0].get();
  const lwo_surface_t* penta = layer.surfaces[1].get();
  const lwo_surface_t* small = layer.surfaces[2].get();
  EXPECT_STREQ(quad->material.GetName().GetData(), "Quad");
  EXPECT_STREQ(penta->material.GetName().GetData(), "Penta");
  const lwo_surface_t* surfaces[8] = {quad, quad, penta, penta, penta, small, small, quad};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(polygons[i].surface, surfaces[i]) << i;
    // The group was given to the pentagon, polygon 1 in the file, and must reach entries 2 to 4.
    // The others keep 0xFFFFFFFF, which marks an entry without a group.
    EXPECT_EQ(polygons[i].smoothing_group, i >= 2 && i <= 4 ? 3u : 0xFFFFFFFFu) << i;
  }
  // Two triangles from the fan and the last entry, whose tag differs only in case, make 3.
  EXPECT_EQ(quad->triangle_count, 3u);
  EXPECT_EQ(penta->triangle_count, 3u);
  EXPECT_EQ(small->point_count + small->line_count + small->triangle_count, 2u);
  EXPECT_TRUE(VectorEq(quad->material.diffusion, vector3_c(k_gray, k_gray, k_gray)));
  EXPECT_TRUE(VectorEq(quad->material.ambient, vector3_c(k_gray, k_gray, k_gray)));

  // The whole log is compared, so the order of the messages counts and a further line would fail
  // the test.
  EXPECT_EQ(read->logs.engine,
            Line("fans.lwo", "All >3 vertices polygons passed over") + Line("fans.lwo", "Tag not found"));
}

TEST(LwoFileTest, VertexMaps) {
  auto read = Read("maps.lwo");
  const lwo_layer_t& layer = read->layer;
  // A single entry, though the log has a line about a UV map of the wrong dimension: a refused map
  // leaves nothing behind in the list.
  ASSERT_EQ(layer.uv_maps.size(), 1u);
  const lwo_uv_map_t& uv = layer.uv_maps[0];
  ASSERT_EQ(uv.continuous.size(), 2u);
  EXPECT_EQ(uv.continuous[0].point, 0u);
  EXPECT_EQ(uv.continuous[0].u, 0.25f);
  EXPECT_FLOAT_EQ(uv.continuous[0].v, 0.9f);
  // Above 0xFEFF, so this index is only reachable through the four-byte form of VX.
  EXPECT_EQ(uv.continuous[1].point, 0x12345u);
  // The VMAD after the patches is not read; the one before names the pentagon by its number in the file.
  ASSERT_EQ(uv.discontinuous.size(), 1u);
  EXPECT_EQ(uv.discontinuous[0].polygon, 1u);
  EXPECT_EQ(uv.discontinuous[0].v, 1.0f);

  ASSERT_EQ(layer.weight_maps.size(), 1u);
  EXPECT_EQ(layer.weight_maps[0].continuous.at(0).weight, 0.5f);
  ASSERT_EQ(layer.color_maps.size(), 1u);
  const auto& colors = layer.color_maps[0].continuous;
  ASSERT_EQ(colors.size(), 2u);
  EXPECT_EQ(colors[0].a, 0.0f);
  EXPECT_EQ(colors[0].g, 0.5f);
  EXPECT_EQ(colors[1].a, 0.5f);
  ASSERT_EQ(layer.displacement_maps.size(), 1u);
  EXPECT_EQ(layer.displacement_maps[0].continuous.size(), 2u);
  EXPECT_FALSE(layer.displacement_maps[0].relative);
  // A polygon can be left without a surface and without a word in the log, so code that walks
  // these lists has to allow for null.
  EXPECT_EQ(layer.polygon_lists[0].polygons[0].surface, nullptr);
  EXPECT_EQ(read->logs.engine, Line("maps.lwo", "All >3 vertices polygons passed over") +
                                   Line("maps.lwo", "Invalid UV mapping dimension") +
                                   Line("maps.lwo", "Invalid discontinuous vertex mapping type"));
}

TEST(LwoSurfaceTest, ColoursImagesAndTheReset) {
  // An image in the first colour slot takes the place of the surface's colour, leaving 0.5 in all
  // three channels, while multiplied.lwo has the same image and keeps its red tint. The expected
  // map "" stands for no map at all.
  struct {
    const char* file;
    vector3_c diffusion;
    const char* map;
  } const cases[] = {{"tint.lwo", {0.5f, 0, 0}, ""},
                     {"imaged.lwo", {0.5f, 0.5f, 0.5f}, "wood.png"},
                     {"multiplied.lwo", {0.5f, 0, 0}, "wood.png"},
                     {"early.lwo", {k_gray, k_gray, k_gray}, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto read = Read(c.file);
    const material_c& material = OnlySurface(*read).material;
    EXPECT_TRUE(VectorEq(material.diffusion, vector3_c(c.diffusion.x, c.diffusion.y, c.diffusion.z)));
    EXPECT_TRUE(VectorEq(material.ambient, vector3_c(c.diffusion.x, c.diffusion.y, c.diffusion.z)));
    // The surface of early.lwo exists but keeps its starting values: the default grey and a
    // shininess of 0 where the others have 64. Its luminosity is left unchecked.
    const bool read_surface = std::string(c.file) != "early.lwo";
    if (read_surface) {
      EXPECT_TRUE(VectorEq(material.luminosity, vector3_c(0, 0, 0)));
    }
    EXPECT_EQ(material.shininess, read_surface ? 64.0f : 0.0f);
    EXPECT_EQ(MapFile(material.GetColorMap(0)), *c.map ? Folder() + c.map : "");
    EXPECT_EQ(read->logs.engine, "");
  }
}

TEST(LwoSurfaceTest, TextureBlocks) {
  auto read = Read("blocks.lwo");
  const lwo_surface_t& surface = OnlySurface(*read);
  const material_c& material = surface.material;
  EXPECT_EQ(read->logs.engine, "");
  // Procedural and disabled blocks take their slots without maps; the fifth colour block and the second bump
  // block are dropped.
  EXPECT_EQ(surface.texture_layers, 5u);
  EXPECT_EQ(material.GetColorMap(0), nullptr);
  EXPECT_EQ(material.GetColorMap(2), nullptr);
  EXPECT_EQ(MapFile(material.GetColorMap(1)), Folder() + "a.png");
  EXPECT_EQ(MapFile(material.GetColorMap(3)), Folder() + "b.png");
  EXPECT_EQ(MapFile(material.GetBumpMap()), Folder() + "bump.png");
  EXPECT_EQ(MapFile(material.GetReflectionMap()), Folder() + "refl.png");
  EXPECT_FLOAT_EQ(material.bumpiness, -1.0f);

  const map_c* first = material.GetColorMap(1);
  // A map's coordinate set is the number of its slot: 1 here, 3 for the UV block and 4 for the
  // bump map. The same number indexes mapping and uv_map in the surface, so the slots must not be
  // renumbered on one side alone.
  EXPECT_EQ(first->GetCoordinateSet(), 1);
  EXPECT_EQ(first->GetBlendMode(), 3u);
  EXPECT_TRUE(first->GetFiltered());
  EXPECT_FALSE(first->GetWrap());
  // Filtering and wrapping are the reverse of the first map's, so each flag is seen both on and
  // off and neither can pass by being a default.
  const map_c* uv = material.GetColorMap(3);
  EXPECT_EQ(uv->GetCoordinateSet(), 3);
  EXPECT_EQ(uv->GetBlendMode(), 0u);
  EXPECT_FALSE(uv->GetFiltered());
  EXPECT_TRUE(uv->GetWrap());
  EXPECT_EQ(material.GetBumpMap()->GetCoordinateSet(), 4);

  const texture_mapping_t& cylinder = surface.mapping[1];
  EXPECT_EQ(cylinder.projection, uint32_t(k_projection_cylindrical));
  EXPECT_EQ(cylinder.axis, 1u);
  EXPECT_EQ(cylinder.wrap_width, 2.0f);
  EXPECT_TRUE(VectorEq(cylinder.centre, vector3_c(1, 2, 3)));
  EXPECT_TRUE(VectorEq(cylinder.size, vector3_c(4, 5, 6)));
  EXPECT_TRUE(VectorEq(cylinder.rotation, vector3_c(0.5f, 0, 0)));
  EXPECT_EQ(surface.mapping[0].projection, uint32_t(k_projection_none));
  // Slot 3 does have a map, but its coordinates come from the vertex map named in uv_map[3], so
  // there is no projection to work out. In slot 0 there is no map to project.
  EXPECT_EQ(surface.mapping[3].projection, uint32_t(k_projection_none));
  EXPECT_STREQ(surface.uv_map[3].GetData(), "uvmap");
  EXPECT_EQ(surface.mapping[4].projection, uint32_t(k_projection_cubic));

  EXPECT_EQ(material.GetFlags() & 0xF, 0xFu);
  // The file's angle is kept as its cosine: 1 radian gives about 0.54.
  EXPECT_FLOAT_EQ(surface.smoothing_cosine, std::cos(1.0f));
  EXPECT_EQ(material.transparency, 0.25f);
  EXPECT_STREQ(surface.vertex_color_map.GetData(), "paint");
  // No image in the first slot: the colour (the default grey) tints the lighting.
  EXPECT_TRUE(VectorEq(material.diffusion, vector3_c(k_gray, k_gray, k_gray)));
}

TEST(LwoSurfaceTest, ImageSequencesAndReferences) {
  auto read = Read("sequence.lwo");
  EXPECT_EQ(read->logs.engine, Line("sequence.lwo", "Unsupported image definition"));
  const auto* sequence = dynamic_cast<const sequent_map_c*>(OnlySurface(*read).material.GetColorMap(0));
  ASSERT_NE(sequence, nullptr);
  ASSERT_EQ(sequence->GetFrameCount(), 3u);
  EXPECT_EQ(sequence->GetFirstFrame(), 2);
  EXPECT_TRUE(sequence->GetLoop());
  for (int k = 0; k < 3; ++k) {
    // The time is set in the middle of each frame, so rounding cannot tip it into a neighbour. The
    // sequence starts at frame 2, so for k = 0 it is 2.5 / 30, about 0.083 s, and shows
    // img001.png.
    EXPECT_EQ(MapFile(sequence, (2 + k + 0.5f) / 30.0f), Folder() + "img00" + std::to_string(k + 1) + ".png");
  }

  const std::vector<lwo_clip_t>& clips = read->layer.clips;
  ASSERT_EQ(clips.size(), 4u);
  lwo_clip_t clip;
  ASSERT_TRUE(FindClip(clip, clips, 2));
  // The stored prefix keeps its folder, though the frame names above carry Folder() and no "seq".
  EXPECT_STREQ(clip.prefix.GetData(), "seq\\img");
  // References are followed until a real clip turns up, so a ring of them must be noticed and end
  // in false instead of running on.
  EXPECT_FALSE(FindClip(clip, clips, 3));  // 3 and 4 refer to each other
  EXPECT_FALSE(FindClip(clip, clips, 5));
  EXPECT_FALSE(FindClip(clip, clips, 0));

  // Time limits: frames 30 to 39 at 30 per second are 1 s to 4/3 s.
  lwo_clip_t timed;
  timed.prefix = "f";
  // Frames 0 to 100 alone would be far more than ten, so the size checked below shows that the
  // time limits narrow the range.
  timed.start = 0;
  timed.end = 100;
  timed.start_time = 1.0f;
  timed.duration = 1.0f / 3.0f;
  std::vector<string_c> frames;
  {
    // GetClipFrameNames is not told a folder, yet its names start with one: it comes from the
    // directory_cache_c alive at the time of the call. Without this object, or after the block has
    // ended it, the expected Folder() would be missing.
    directory_cache_c folder(file_path_c(Case("x").c_str()));
    GetClipFrameNames(timed, frames);
  }
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_EQ(std::string(frames[0].GetData()), Folder() + "f30");
}

TEST(LwoSurfaceTest, ProblemsGiveOneLinePerChunk) {
  struct {
    const char* name;
    const char* message;
  } const problems[] = {{"lumi", "Luminosity envelope ignored"},
                        {"diff", "Diffuse envelope ignored"},
                        {"spec", "Specular envelope ignored"},
                        {"refl", "Reflection envelope ignored"},
                        {"glos", "Glossiness envelope ignored"},
                        {"adtr", "Additive transparency envelope ignored"},
                        {"clrh", "Color highlights envelope ignored"},
                        {"vcol", "Vertex coloring envelope ignored"},
                        {"vcol_type", "Unsupported vertex color map type"},
                        {"bump", "Bump envelope ignored"},
                        {"projection", "Unsupported projection mode"},
                        {"axis", "Invalid axis"},
                        {"tamp", "Texture amplitude envelope ignored"},
                        {"last", "Bump envelope ignored"},
                        {"source", "Source surface ignored"}};
  for (const auto& p : problems) {
    const std::string file = std::string("problem_") + p.name + ".lwo";
    // Comparing the whole log shows both that the message comes and that nothing else does.
    EXPECT_EQ(Read(file)->logs.engine, Line(file, p.message));
  }
  auto vcol = Read("problem_vcol_type.lwo");
  // The type is complained about, but the map's name is kept all the same.
  EXPECT_STREQ(OnlySurface(*vcol).vertex_color_map.GetData(), "x");
}

TEST(LwoSurfaceTest, EnvelopesAreReadAndBound) {
  auto read = Read("envelopes.lwo");
  EXPECT_EQ(read->logs.engine, Line("envelopes.lwo", "Unsupported interpolation algorithm"));
  ASSERT_EQ(read->layer.envelopes.size(), 4u);
  const envelope_c& envelope = read->layer.envelopes[0].envelope;
  EXPECT_EQ(envelope.GetPreBehavior(), envelope_behavior_constant);
  EXPECT_EQ(envelope.GetPostBehavior(), envelope_behavior_offset);
  ASSERT_EQ(envelope.GetKeyCount(), 5u);
  struct {
    uint32_t shape;
    float p0, p1, p2, p3, tension;
  } const keys[] = {{envelope_shape_tcb, 0, 0, 0, 0, 0.1f},
                    {envelope_shape_bezier, 1, 2, 0, 0, 0},
                    {envelope_shape_hermite, 1, 2, 3, 4, 0},
                    {envelope_shape_stepped, 0, 0, 0, 0, 0},
                    {envelope_shape_tcb, 0, 0, 0, 0, 0}};
  for (uint32_t i = 0; i < 5; ++i) {
    const envelope_key_t& key = envelope.GetKey(i);
    EXPECT_EQ(key.time, float(i));
    // Times run from 0 and values from 1, so the first key has value 1; the channel checks at the
    // end of this test rest on that.
    EXPECT_EQ(key.value, float(i + 1));
    EXPECT_EQ(key.shape, keys[i].shape) << i;
    EXPECT_EQ(key.param0, keys[i].p0) << i;
    EXPECT_EQ(key.param1, keys[i].p1) << i;
    EXPECT_EQ(key.param2, keys[i].p2) << i;
    EXPECT_EQ(key.param3, keys[i].p3) << i;
    EXPECT_FLOAT_EQ(key.tension, keys[i].tension) << i;
  }

  // COLR's envelopes 1, 2, 3 drive red, green and blue of luminosity (scale 1), base and diffusion colour (scale
  // 0.5): the one-key green is a value, the others channels. TRAN's envelope 9 becomes a channel of its own.
  material_c& material = OnlySurface(*read).material;
  // The green envelope's one key is 0.5: times scale 1 that is 0.5 for luminosity, and times scale
  // 0.5 it is 0.25 for the other two colours.
  EXPECT_FLOAT_EQ(material.luminosity.y, 0.5f);
  EXPECT_FLOAT_EQ(material.ambient.y, 0.25f);
  EXPECT_FLOAT_EQ(material.diffusion.y, 0.25f);
  // Channels 1 to 3, 4 to 6 and 7 to 9 are red, green and blue of the three colours, and 14 is
  // transparency. 2, 5 and 8 are missing because green became a plain value. The first key's 1 is
  // multiplied by the colour's scale, which gives 1 or 0.5.
  struct {
    uint32_t channel;
    float first_value;
  } const channels[] = {{1, 1}, {3, 1}, {4, 0.5f}, {6, 0.5f}, {7, 0.5f}, {9, 0.5f}, {14, 0.5f}};
  // The exact count is what proves the three greens absent, as the loop below looks only for
  // channels that should be there.
  ASSERT_EQ(material.GetChannels().size(), 7u);
  for (const auto& c : channels) {
    const envelope_c* bound = nullptr;
    for (channel_controller_c* controller : material.GetChannels()) {
      // A controller with the right number that is not an envelope leaves bound null, and the
      // ASSERT catches that too.
      if (controller->GetChannelId() == c.channel) bound = dynamic_cast<const envelope_c*>(controller);
    }
    ASSERT_NE(bound, nullptr) << c.channel;
    EXPECT_FLOAT_EQ(bound->GetKey(0).value, c.first_value) << c.channel;
  }
}

TEST(LwoSurfaceTest, CommentsRunAsScriptsOnTheSurface) {
  struct {
    const char* name;
    bool additive;
    const char* error;  // a part of the logged line, null for none
  } const scripts[] = {{"additive", true, nullptr},
                       // Taken as it is, and Lua's names keep their case.
                       {"prefixed", false, "attempt to index global 'THIS'"},
                       {"maths", false, nullptr},
                       {"empty", false, "'<name>' expected"},
                       {"remark", false, "'<name>' expected"},
                       {"print", false, "print"},
                       {"endless", true, "stopped after 1000000 instructions"},
                       {"hungry", false, "not enough memory"},
                       {"copier", true, "stopped after allocating 67108864 bytes"}};
  for (const auto& s : scripts) {
    SCOPED_TRACE(s.name);
    const std::string file = std::string("script_") + s.name + ".lwo";
    auto read = Read(file);
    const material_c& material = OnlySurface(*read).material;
    // "endless" and "copier" are stopped by their limits and still have the flag: what a script
    // set before it was stopped is not taken back.
    EXPECT_EQ((material.GetFlags() & k_material_additive) != 0, s.additive);
    // The import goes on: the DIFF after the comment is read.
    EXPECT_FLOAT_EQ(material.diffusion.x, k_gray * 0.5f);
    if (!s.error) {
      EXPECT_EQ(read->logs.engine, "");
      continue;
    }
    const std::string& log = read->logs.engine;
    // Line(file, "") is the prefix with a newline at its end; without that last character it must
    // stand at the very start of the log.
    EXPECT_EQ(log.rfind(Line(file, "").substr(0, Line(file, "").size() - 1), 0), 0u) << log;
    EXPECT_NE(log.find(s.error), std::string::npos) << log;
    // One line feed in all: an error from a script must not spread over several lines.
    EXPECT_EQ(Count(log, "\n"), 1) << log;
  }
  // The script's work is seen in the value it leaves on the material, not just in a quiet log.
  EXPECT_FLOAT_EQ(OnlySurface(*Read("script_maths.lwo")).material.alpha_threshold, 0.4f);
}

TEST(LwoSurfaceTest, SlowScriptsAreBoundedPerCallAndPerImport) {
  for (const char* kind : {"copier", "comparer"}) {
    SCOPED_TRACE(kind);
    const std::string name = std::string("scripts_") + kind + ".lwo";
    ifs_file_c file(Case(name).c_str());
    aggregate_c aggregate("(Unnamed)", nullptr);
    // All twenty surfaces go through one Import, because the script time is added up over the
    // import; separate imports would each start afresh.
    const captured_logs_t logs = Logged([&] { lwo_file_c(file).Import(&aggregate, nullptr); });
    ASSERT_EQ(aggregate.GetObjectCount(), 1u);
    const auto* object = dynamic_cast<const geom_object_c*>(aggregate.GetObject(0));
    ASSERT_NE(object, nullptr);
    // Every surface is made with its other settings, whether its script ran or was skipped.
    ASSERT_EQ(object->GetSurfaceCount(), 20u);
    for (uint32_t i = 0; i < 20; ++i) {
      const auto* material = dynamic_cast<const material_c*>(object->GetSurfaceByIndex(i));
      ASSERT_NE(material, nullptr);
      EXPECT_FLOAT_EQ(material->diffusion.x, k_gray * 0.5f) << i;
    }
    const std::string& log = logs.engine;
    const int allocating = Count(log, "stopped after allocating 67108864 bytes\n");
    // The limit itself is left out of the search text; only the ending common to these lines is
    // counted.
    const int timed = Count(log, " s of processor time\n");
    const int skipped = Count(log, "] Scripts skipped after 5 s of script time\n");
    if (std::string(kind) == "copier") {
      // Each copier is stopped by what it allocates, before its first look at the time. Where allocating is
      // slow (a sanitizer's allocator) the import's time may still run out first.
      EXPECT_EQ(timed, 0) << log;
      EXPECT_GE(allocating, 1) << log;
      // If all twenty were stopped by their allocations, none was skipped and there is no such
      // line. With fewer, the rest were skipped together and share one.
      EXPECT_EQ(skipped, allocating < 20 ? 1 : 0) << log;
      EXPECT_EQ(Count(log, "\n"), allocating + skipped) << log;
    } else {
      // Half a second each, until the import's five seconds are gone; the rest are skipped with one line.
      EXPECT_EQ(allocating, 0) << log;
      // 5 s at half a second each is 10 scripts; one either way allows for the clock.
      EXPECT_GE(timed, 9) << log;
      EXPECT_LE(timed, 11) << log;
      EXPECT_EQ(skipped, 1) << log;
      // The counts must account for each line of the log, so a message of another kind fails the
      // test.
      EXPECT_EQ(Count(log, "\n"), timed + skipped) << log;
    }
  }
}

}  // namespace
