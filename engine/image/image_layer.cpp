/*
 * Places images in a document and keeps those placed images in an ordered list. A layer gets its
 * pixels from image_c and adds a name, a position and an opacity; because image_c code releases a
 * layer through the virtual Release, which empties those fields, the operations that create or
 * load pixels write the fields again afterwards. The layered document owns its layers and forwards
 * the loading of a whole document to the free LoadImageLayers functions. Inserting by file or path
 * goes through InsertLoaded, which takes the new layer out again when the load throws.
 */
#include "image/image_layer.h"

#include "core/ifs_file.h"
#include "image/psd.h"

#include <stdexcept>

image_layer_c::image_layer_c() = default;

image_layer_c::image_layer_c(const string_c& _name, int _left, int _top, int _right, int _bottom, format_e _format) {
  SetRect(_name, _left, _top, _right, _bottom, _format);
}

image_layer_c::image_layer_c(const string_c& _name, int _left, int _top, ifs_file_c& _file) {
  LoadLayer(_name, _left, _top, _file);
}

image_layer_c::image_layer_c(const string_c& _name, int _left, int _top, const char* _path) {
  LoadLayer(_name, _left, _top, _path);
}

image_layer_c::image_layer_c(const image_layer_c& _layer)
    : image_c(_layer), name(_layer.name), left(_layer.left), top(_layer.top), opacity(_layer.opacity) {}

image_layer_c::image_layer_c(const image_layer_c& _layer, format_e _format)
    : image_c(_layer, _format), name(_layer.name), left(_layer.left), top(_layer.top), opacity(_layer.opacity) {}

// The rectangle only supplies a size here: 10, 10, 74, 42 scales the pixels to 64 x 32.
image_layer_c::image_layer_c(const image_layer_c& _layer, int _left, int _top, int _right, int _bottom,
                             resample_e _resample)
    : image_c(_layer, _right - _left, _bottom - _top, _resample),
      name(_layer.name),
      left(_layer.left),
      top(_layer.top),
      opacity(_layer.opacity) {}

image_layer_c::~image_layer_c() = default;

image_layer_c& image_layer_c::operator=(const image_layer_c& _layer) {
  // Self-assignment stops here, before the base assignment touches the pixels it would be copying
  // from.
  if (&_layer == this) return *this;
  image_c::operator=(_layer);
  // Written after the base assignment, so that a Release made during it could not leave the fields
  // empty.
  SetFields(_layer.name, _layer.left, _layer.top, _layer.opacity);
  return *this;
}

// Closes the inherited slot for callers that hold the layer as an image_c. SetRect gets past it by
// naming image_c::Create, which skips the virtual call.
void image_layer_c::Create(int, int, format_e) {
  throw std::logic_error("void image_layer_c::Create(int _width, int _height, format_e _format)");
}

image_base_c::type_e image_layer_c::Load(const char*) {
  throw std::logic_error("image_base_c::type_e image_layer_c::Load(const char* _path)");
}

image_base_c::type_e image_layer_c::Load(ifs_file_c&) {
  throw std::logic_error("image_base_c::type_e image_layer_c::Load(ifs_file_c& _file)");
}

void image_layer_c::Release() {
  image_c::Release();
  SetFields(string_c(), 0, 0, 0);
}

void image_layer_c::SetFields(const string_c& _name, int _left, int _top, uint8_t _opacity) {
  // A caller may pass this layer's own name, in which case there is nothing to assign.
  if (&_name != &name) name = _name;
  left = _left;
  top = _top;
  opacity = _opacity;
}

void image_layer_c::SetRect(const string_c& _name, int _left, int _top, int _right, int _bottom, format_e _format) {
  // Copied first: the image's Create releases through this class, which empties the name.
  const string_c layer_name(_name);
  // The size is the difference of the edges, so left 10 and right 74 give a width of 64.
  image_c::Create(_right - _left, _bottom - _top, _format);
  SetFields(layer_name, _left, _top, 255);
}

void image_layer_c::SetPosition(int _left, int _top) {
  left = _left;
  top = _top;
}

// Scale swaps the pixel buffer without calling Release, so name and opacity survive and only the
// position needs setting. If Scale throws, the old position stays.
void image_layer_c::ScaleToRect(int _left, int _top, int _right, int _bottom, resample_e _resample) {
  image_c::Scale(_right - _left, _bottom - _top, _resample);
  SetPosition(_left, _top);
}

image_base_c::type_e image_layer_c::LoadLayer(const string_c& _name, int _left, int _top, ifs_file_c& _file) {
  // The copy is needed because _name may refer to this layer's own name, which Release empties
  // during the load.
  const string_c layer_name(_name);
  // Set before the load as well, so the layer already bears its new name and position if the load
  // throws before releasing anything.
  SetFields(layer_name, _left, _top, 255);
  const type_e type = image_c::Load(_file);
  // The readers release the image through this class first, which empties the fields.
  SetFields(layer_name, _left, _top, 255);
  return type;
}

image_base_c::type_e image_layer_c::LoadLayer(const string_c& _name, int _left, int _top, const char* _path) {
  ifs_file_c file(_path);
  return LoadLayer(_name, _left, _top, file);
}

layered_image_c::layered_image_c(int _width, int _height) { SetSize(_width, _height); }

layered_image_c::layered_image_c(const char* _path) { LoadImageLayers(_path); }

void layered_image_c::SetSize(int _width, int _height) {
  layers.clear();
  // The two sides stand or fall together: 640 x 0 is stored as 0 x 0. Resize keeps the same rule,
  // so width and height are either both positive or both 0.
  const bool valid = _width >= 1 && _height >= 1;
  width = valid ? _width : 0;
  height = valid ? _height : 0;
}

void layered_image_c::Release() { SetSize(0, 0); }

void layered_image_c::Resize(int _width, int _height) {
  // IsValid also looks at the layers, so one invalid layer is enough to block the resize.
  if (!IsValid() || _width < 1 || _height < 1) return;
  width = _width;
  height = _height;
}

// A document with positive sides and no layers is valid.
bool layered_image_c::IsValid() const {
  if (width < 1 || height < 1) return false;
  for (const auto& layer : layers)
    if (!layer->IsValid()) return false;
  return true;
}

size_t layered_image_c::Size() const {
  size_t size = 0;
  for (const auto& layer : layers) size += layer->Size();
  return size;
}

image_layer_c& layered_image_c::Layer(int _index) {
  if (_index < 0 || _index >= LayerCount())
    throw std::out_of_range("image_layer_c& layered_image_c::Layer(int _index)");
  return *layers[size_t(_index)];
}

const image_layer_c& layered_image_c::Layer(int _index) const {
  // Shares the range check of the other overload, which changes nothing, so casting const away has
  // no effect on the object.
  return const_cast<layered_image_c*>(this)->Layer(_index);
}

image_layer_c& layered_image_c::InsertLayer(int _index) {
  // Signed on purpose: -1 appends.
  const bool append = _index < 0 || _index >= LayerCount();
  const auto position = append ? layers.end() : layers.begin() + _index;
  // With 3 layers, index 1 puts the new layer before the second one, whose index becomes 2, while
  // -1 and 3 both append.
  return **layers.insert(position, std::make_unique<image_layer_c>());
}

image_layer_c& layered_image_c::InsertLayer(const string_c& _name, int _left, int _top, int _right, int _bottom,
                                            format_e _format, int _index) {
  image_layer_c& layer = InsertLayer(_index);
  layer.SetRect(_name, _left, _top, _right, _bottom, _format);
  return layer;
}

image_layer_c& layered_image_c::InsertLayer(const string_c& _name, int _left, int _top, ifs_file_c& _file, int _index) {
  // The lambda captures by reference and runs before InsertLoaded returns, while the arguments
  // still exist.
  return InsertLoaded(_index, [&](image_layer_c& _layer) { _layer.LoadLayer(_name, _left, _top, _file); });
}

image_layer_c& layered_image_c::InsertLayer(const string_c& _name, int _left, int _top, const char* _path, int _index) {
  return InsertLoaded(_index, [&](image_layer_c& _layer) { _layer.LoadLayer(_name, _left, _top, _path); });
}

template <class F>
image_layer_c& layered_image_c::InsertLoaded(int _index, F _load) {
  // Worked out before the insertion, because the count then grows by one. With 3 layers, an index
  // of -1 or 7 puts the new layer at 3, which the cleanup finds as the new count less one.
  const bool append = _index < 0 || _index >= LayerCount();
  image_layer_c& layer = InsertLayer(_index);
  try {
    _load(layer);
  } catch (...) {
    // A layer that failed to load is not left behind.
    RemoveLayer(append ? LayerCount() - 1 : _index);
    throw;
  }
  return layer;
}

void layered_image_c::RemoveLayer(int _index) {
  if (_index < 0 || _index >= LayerCount()) return;
  // Destroys the layer, so references to it end here. Later layers move down one index, but
  // references to them stay valid.
  layers.erase(layers.begin() + _index);
}

// The leading :: is needed because the member of the same name hides the free function.
layered_image_c::type_e layered_image_c::LoadImageLayers(ifs_file_c& _file) { return ::LoadImageLayers(*this, _file); }

layered_image_c::type_e layered_image_c::LoadImageLayers(const char* _path) { return ::LoadImageLayers(*this, _path); }
