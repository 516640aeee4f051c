// Layers placed in a document (an image with a name, a position and an opacity) and the layered document.
#pragma once

#include "core/string.h"
#include "image/image.h"

#include <memory>
#include <vector>

class ifs_file_c;

class image_layer_c : public image_c {
 public:
  // Empty image and name, at 0, 0, opacity 0.
  image_layer_c();
  // (right - left) x (bottom - top) pixels, opacity 255.
  image_layer_c(const string_c& _name, int _left, int _top, int _right, int _bottom, format_e _format);
  // The pixels loaded from the file or path, opacity 255.
  image_layer_c(const string_c& _name, int _left, int _top, ifs_file_c& _file);
  image_layer_c(const string_c& _name, int _left, int _top, const char* _path);
  image_layer_c(const image_layer_c& _layer);
  image_layer_c(const image_layer_c& _layer, format_e _format);
  // Scaled to the rectangle's size; name, position and opacity come from the source layer.
  image_layer_c(const image_layer_c& _layer, int _left, int _top, int _right, int _bottom, resample_e _resample);
  ~image_layer_c() override;

  image_layer_c& operator=(const image_layer_c& _layer);
  using image_c::operator=;

  // A layer's pixels come only from the operations below: these slots throw std::logic_error.
  void Create(int _width, int _height, format_e _format) override;
  type_e Load(const char* _path) override;
  type_e Load(ifs_file_c& _file) override;
  // The pixels released; name emptied, position 0, 0, opacity 0.
  void Release() override;

  void SetRect(const string_c& _name, int _left, int _top, int _right, int _bottom, format_e _format);
  void SetPosition(int _left, int _top);
  void ScaleToRect(int _left, int _top, int _right, int _bottom, resample_e _resample);
  type_e LoadLayer(const string_c& _name, int _left, int _top, ifs_file_c& _file);
  type_e LoadLayer(const string_c& _name, int _left, int _top, const char* _path);

  const string_c& Name() const { return name; }
  int Left() const { return left; }
  int Top() const { return top; }
  uint8_t Opacity() const { return opacity; }
  void SetOpacity(uint8_t _opacity) { opacity = _opacity; }

 private:
  void SetFields(const string_c& _name, int _left, int _top, uint8_t _opacity);

  string_c name;
  int32_t left = 0;
  int32_t top = 0;
  uint8_t opacity = 0;
};

class layered_image_c {
 public:
  using type_e = image_base_c::type_e;

  layered_image_c() = default;
  layered_image_c(int _width, int _height);
  explicit layered_image_c(const char* _path);

  // Removes every layer; the size when both sides are 1 or more, else 0 x 0.
  void SetSize(int _width, int _height);
  // 0 x 0 without layers.
  void Release();
  // Sets the size of a valid layered image when both sides are 1 or more; the layers stay as they are.
  void Resize(int _width, int _height);
  bool IsValid() const;
  // Bytes of all the layers' pixels.
  size_t Size() const;

  int Width() const { return width; }
  int Height() const { return height; }
  int LayerCount() const { return int(layers.size()); }
  // The index must be below the layer count (std::out_of_range otherwise).
  image_layer_c& Layer(int _index);
  const image_layer_c& Layer(int _index) const;

  // A default layer before the one at the index, or at the end for an index that is negative or not below the count.
  image_layer_c& InsertLayer(int _index);
  image_layer_c& InsertLayer(const string_c& _name, int _left, int _top, int _right, int _bottom, format_e _format,
                             int _index);
  image_layer_c& InsertLayer(const string_c& _name, int _left, int _top, ifs_file_c& _file, int _index);
  image_layer_c& InsertLayer(const string_c& _name, int _left, int _top, const char* _path, int _index);
  // An index that is negative or not below the count does nothing.
  void RemoveLayer(int _index);

  type_e LoadImageLayers(ifs_file_c& _file);
  type_e LoadImageLayers(const char* _path);

 private:
  template <class F>
  image_layer_c& InsertLoaded(int _index, F _load);

  int32_t width = 0;
  int32_t height = 0;
  // Each layer has its own allocation, so references stay valid while layers are inserted.
  std::vector<std::unique_ptr<image_layer_c>> layers;
};
