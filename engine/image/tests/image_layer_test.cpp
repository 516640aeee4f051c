/*
 * Checks single image layers and the layered image that holds them. A layer is an image with a
 * name, a position and an opacity, and the tests follow these through construction, copying,
 * scaling, loading and release, mostly by way of ExpectPlaced. The layered image is checked for
 * its insert and remove indices, its rules for a valid size and the lifetime of references to its
 * layers. Encoded files are made in memory by the writers and read back from there, so no disk is
 * needed.
 */
#include "image/image_layer.h"

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/bmp.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/psd.h"

#include <gtest/gtest.h>

#include "image_checks.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Compares what a layer adds to a plain image; size, format and pixels are checked by the callers.
void ExpectPlaced(const image_layer_c& _layer, const char* _name, int _left, int _top, int _opacity) {
  EXPECT_STREQ(_layer.Name().GetData(), _name);
  EXPECT_EQ(_layer.Left(), _left);
  EXPECT_EQ(_layer.Top(), _top);
  EXPECT_EQ(_layer.Opacity(), _opacity);
}

TEST(ImageLayer, BuildsCopiesAndScales) {
  image_layer_c empty;
  EXPECT_EQ(empty.Data(), nullptr);
  ExpectPlaced(empty, "", 0, 0, 0);

  // The numbers are left, top, right and bottom, with right and bottom exclusive: 30 - 10 = 20
  // wide and 25 - 20 = 5 high. A built layer starts fully opaque at 255, an empty one at 0.
  image_layer_c layer("sky", 10, 20, 30, 25, bgra);
  EXPECT_EQ(layer.Width(), 20);
  EXPECT_EQ(layer.Height(), 5);
  EXPECT_EQ(layer.Format(), bgra);
  ExpectPlaced(layer, "sky", 10, 20, 255);
  layer.Fill(bgra_c(1, 2, 3, 4));
  // Any value other than the default of 255 will do, so that a copy which resets the opacity is
  // noticed.
  layer.SetOpacity(9);

  const image_layer_c copy(layer);
  ExpectPlaced(copy, "sky", 10, 20, 9);
  EXPECT_EQ(Bytes(copy), Bytes(layer));
  const image_layer_c grey(layer, grayscale);
  EXPECT_EQ(grey.Format(), grayscale);
  ExpectPlaced(grey, "sky", 10, 20, 9);
  image_layer_c assigned;
  assigned = layer;
  ExpectPlaced(assigned, "sky", 10, 20, 9);
  EXPECT_EQ(Bytes(assigned), Bytes(layer));

  // The rectangle gives only the size of a scaled copy.
  layer.SetPosition(5, 7);
  const image_layer_c scaled(layer, 0, 0, 64, 64, resample_bilinear);
  EXPECT_EQ(scaled.Width(), 64);
  EXPECT_EQ(scaled.Height(), 64);
  ExpectPlaced(scaled, "sky", 5, 7, 9);

  // Unlike the scaling copy above, this also moves the layer to the rectangle's corner. The size
  // is 9 - 1 = 8 by 6 - 2 = 4, and name and opacity stay.
  layer.ScaleToRect(1, 2, 9, 6, resample_point);
  EXPECT_EQ(layer.Width(), 8);
  EXPECT_EQ(layer.Height(), 4);
  ExpectPlaced(layer, "sky", 1, 2, 9);

  // Starts the layer afresh: new name, place and format, and opacity back at 255. Negative corners
  // count as usual, so the width is 1 - (-3) = 4 and the height 1 - (-4) = 5.
  layer.SetRect("ground", -3, -4, 1, 1, bgr);
  EXPECT_EQ(layer.Width(), 4);
  EXPECT_EQ(layer.Height(), 5);
  EXPECT_EQ(layer.Format(), bgr);
  ExpectPlaced(layer, "ground", -3, -4, 255);

  layer.Release();
  EXPECT_EQ(layer.Data(), nullptr);
  ExpectPlaced(layer, "", 0, 0, 0);
}

// Creating or loading through a reference to the base class would bypass name and position, so the
// layer's overrides throw std::logic_error. The unchanged data pointer shows that the pixels were
// not allocated anew.
TEST(ImageLayer, BaseSlotsThrowAndLeaveTheLayer) {
  image_layer_c layer("a", 1, 2, 4, 4, bgr);
  image_c& base = layer;
  const uint8_t* data = layer.Data();
  ifs_file_c file;
  const std::pair<std::function<void()>, std::string> calls[] = {
      {[&] { base.Create(8, 8, bgra); }, "void image_layer_c::Create(int _width, int _height, format_e _format)"},
      {[&] { base.Load("x.psd"); }, "image_base_c::type_e image_layer_c::Load(const char* _path)"},
      {[&] { base.Load(file); }, "image_base_c::type_e image_layer_c::Load(ifs_file_c& _file)"},
  };
  for (const auto& call : calls) {
    ExpectMessage<std::logic_error>(call.first, call.second);
    EXPECT_EQ(layer.Data(), data);
    EXPECT_EQ(layer.Width(), 3);
    ExpectPlaced(layer, "a", 1, 2, 255);
  }
}

TEST(ImageLayer, LoadsPixelsThroughTheImageLoader) {
  ofs_file_c out;
  WritePsd(Pixels(2, 1, grayscale, {7, 9}), out);
  ifs_file_c file(out.GetData(), out.GetSize());
  image_layer_c layer;
  EXPECT_EQ(layer.LoadLayer("loaded", 3, 4, file), image_base_c::psd);
  EXPECT_EQ(Bytes(layer), (std::vector<uint8_t>{7, 9}));
  ExpectPlaced(layer, "loaded", 3, 4, 255);

  // Every other reader fills a layer too.
  const image_c source = Pixels(4, 4, bgra, std::vector<uint8_t>(64, 200));
  // Plain function pointers let the writers share a table. SaveDDS is a member function, so a
  // lambda without captures, which converts to such a pointer, stands in for it.
  struct {
    void (*write)(const image_c&, ofs_file_c&);
    image_base_c::type_e type;
  } const writers[] = {{WriteBmp, image_base_c::bmp},
                       {WritePng, image_base_c::png},
                       {WriteJpeg, image_base_c::jpeg},
                       {[](const image_c& _i, ofs_file_c& _f) { _i.SaveDDS(_f); }, image_base_c::dds}};
  for (const auto& w : writers) {
    ofs_file_c encoded;
    w.write(source, encoded);
    ifs_file_c in(encoded.GetData(), encoded.GetSize());
    image_layer_c other;
    EXPECT_EQ(other.LoadLayer("other", 0, 0, in), w.type);
    // Only the size is compared, because JPEG does not keep pixel values exactly.
    EXPECT_EQ(other.Width(), 4);
  }

  // A layer whose file fails to load is not left in the layered image.
  layered_image_c layers(4, 4);
  layers.InsertLayer(-1);
  // The bytes 8BPS select the PSD reader, but the file ends after the version, far short of a full
  // header.
  const uint8_t junk[] = {'8', 'B', 'P', 'S', 0, 1};
  ifs_file_c bad(junk, sizeof junk);
  EXPECT_THROW(layers.InsertLayer("bad", 0, 0, bad, 0), file_error_c);
  EXPECT_EQ(layers.LayerCount(), 1);
  ifs_file_c good(out.GetData(), out.GetSize());
  const image_layer_c* inserted = &layers.InsertLayer("good", 1, 1, good, 0);
  // The returned reference is the stored layer itself, and index 0 has put it in front of the
  // default layer.
  EXPECT_EQ(inserted, &layers.Layer(0));
  ExpectPlaced(layers.Layer(0), "good", 1, 1, 255);
}

TEST(LayeredImage, SizesAndLayerLists) {
  // One side of 0 makes the whole size 0 by 0.
  layered_image_c layers(0, 10);
  EXPECT_EQ(layers.Width(), 0);
  EXPECT_EQ(layers.Height(), 0);
  EXPECT_FALSE(layers.IsValid());
  layers.Resize(5, 5);  // not valid: unchanged
  EXPECT_EQ(layers.Width(), 0);

  layers.SetSize(8, 6);
  EXPECT_TRUE(layers.IsValid());
  layers.InsertLayer("one", 0, 0, 2, 2, bgra, -1);
  layers.InsertLayer("two", 0, 0, 1, 1, grayscale, -1);
  layers.InsertLayer("three", 0, 0, 3, 1, bgr, 99);
  // The layers take 2 * 2 * 4 = 16, 1 * 1 * 1 = 1 and 3 * 1 * 4 = 12 bytes, as bgr uses four bytes
  // per pixel. The index 99 used for the third lies past the end and appends.
  EXPECT_EQ(layers.Size(), 16u + 1u + 12u);

  // -1 appends, 0 puts in front; references stay valid across inserts.
  image_layer_c& fourth = layers.InsertLayer(-1);
  image_layer_c& first = layers.InsertLayer(0);
  ASSERT_EQ(layers.LayerCount(), 5);
  EXPECT_EQ(&layers.Layer(4), &fourth);
  EXPECT_EQ(&layers.Layer(0), &first);
  EXPECT_STREQ(layers.Layer(1).Name().GetData(), "one");
  EXPECT_FALSE(layers.IsValid());  // the default layers have no pixels
  EXPECT_THROW(layers.Layer(5), std::out_of_range);
  EXPECT_THROW(layers.Layer(-1), std::out_of_range);

  // Removing at a bad index does nothing, while Layer throws for the same index.
  layers.RemoveLayer(5);
  layers.RemoveLayer(-1);
  EXPECT_EQ(layers.LayerCount(), 5);
  // The last layer goes first. Had layer 0 been removed before it, the indices would have moved
  // down and 4 would no longer exist.
  layers.RemoveLayer(4);
  layers.RemoveLayer(0);
  EXPECT_TRUE(layers.IsValid());
  EXPECT_STREQ(layers.Layer(2).Name().GetData(), "three");

  // A size with a 0 is ignored. A valid Resize keeps the layers, whereas SetSize drops them.
  layers.Resize(20, 0);
  EXPECT_EQ(layers.Width(), 8);
  layers.Resize(20, 30);
  EXPECT_EQ(layers.Width(), 20);
  EXPECT_EQ(layers.Height(), 30);
  EXPECT_EQ(layers.LayerCount(), 3);

  layers.SetSize(4, 4);
  EXPECT_EQ(layers.LayerCount(), 0);
  layers.InsertLayer(-1);
  layers.Release();
  EXPECT_EQ(layers.Width(), 0);
  EXPECT_EQ(layers.LayerCount(), 0);
}

}  // namespace
