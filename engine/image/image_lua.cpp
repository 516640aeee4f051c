#include "image/image_lua.h"

#include <strings.h>

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/lua_state.h"
#include "core/math_lua.h"
#include "image/color.h"
#include "image/image_local.h"
#include "image/sub_image.h"

namespace {

// Indexed by format_e.
const char* const k_format_names[] = {
    "unspecified", "grayscale", "alpha", "bgr",  "bgra", "bgr_565", "bgr_555", "bgra_5551",
    "bgr_444",     "bgra_4444", "dxt1",  "dxt3", "dxt5", "uv",      "uvw",
};
static_assert(sizeof(k_format_names) / sizeof(k_format_names[0]) == uvw + 1, "one name per format");

const char* const k_no_object = "image: not an image object";
const char* const k_deleted = "image: image object used after image.delete";
const char* const k_windowed = "image: the pixels are in use by a window";
const char* const k_too_large = "Image too large";
const char* const k_zero_in_name = "image: a file name holds a 0 byte";

// The images one state's scripts made. A deleted image stays until the last window onto it is deleted, so that
// a window never outlives the pixels it points into.
class image_registry_c {
 public:
  image_c* Add(std::unique_ptr<image_c> _image, image_c* _parent) {
    image_c* image = _image.get();
    entry_t& entry = entries_[image];
    entry.image = std::move(_image);
    entry.parent = _parent;
    if (_parent) ++entries_.at(_parent).windows;
    return image;
  }

  image_c* Live(const void* _this) const {
    const auto it = entries_.find(_this);
    return it != entries_.end() && !it->second.deleted ? it->second.image.get() : nullptr;
  }

  bool HasWindows(const image_c* _image) const {
    const auto it = entries_.find(_image);
    return it != entries_.end() && it->second.windows > 0;
  }

  void Delete(image_c* _image) {
    auto it = entries_.find(_image);
    if (it == entries_.end() || it->second.deleted) return;
    it->second.deleted = true;
    // Frees the image and then every deleted parent that this was the last window of.
    while (it != entries_.end() && it->second.deleted && it->second.windows == 0) {
      image_c* parent = it->second.parent;
      entries_.erase(it);
      if (!parent) return;
      it = entries_.find(parent);
      if (it != entries_.end()) --it->second.windows;
    }
  }

 private:
  struct entry_t {
    std::unique_ptr<image_c> image;
    image_c* parent = nullptr;  // the image a window points into
    int windows = 0;            // windows made onto this image and not yet freed
    bool deleted = false;
  };
  std::unordered_map<const void*, entry_t> entries_;
};

// The address of this byte is the key of the registry's userdata in the Lua registry.
const char k_registry_key = 0;

int CloseRegistry(lua_State* _state) {
  image_registry_c** slot = static_cast<image_registry_c**>(lua_touserdata(_state, 1));
  if (slot) {
    delete *slot;
    *slot = nullptr;
  }
  return 0;
}

image_registry_c* FindRegistry(lua_State* _state) {
  lua_pushlightuserdata(_state, const_cast<char*>(&k_registry_key));
  lua_rawget(_state, LUA_REGISTRYINDEX);
  image_registry_c** slot = static_cast<image_registry_c**>(lua_touserdata(_state, -1));
  lua_pop(_state, 1);
  return slot ? *slot : nullptr;
}

// Made once per state; the userdata's finaliser frees the images that are left when the state closes.
image_registry_c& MakeRegistry(lua_State* _state) {
  if (image_registry_c* registry = FindRegistry(_state)) return *registry;
  lua_pushlightuserdata(_state, const_cast<char*>(&k_registry_key));
  image_registry_c** slot = static_cast<image_registry_c**>(lua_newuserdata(_state, sizeof(image_registry_c*)));
  *slot = nullptr;
  lua_newtable(_state);
  lua_pushstring(_state, "__gc");
  lua_pushcclosure(_state, CloseRegistry, 0);
  lua_settable(_state, -3);
  lua_setmetatable(_state, -2);
  *slot = new image_registry_c;
  lua_rawset(_state, LUA_REGISTRYINDEX);
  return **slot;
}

image_registry_c& Registry(lua_State* _state) {
  image_registry_c* registry = FindRegistry(_state);
  if (!registry) throw std::logic_error("image: the image library is not registered");
  return *registry;
}

int AbsoluteIndex(lua_State* _state, int _index) {
  return _index < 0 && _index > LUA_REGISTRYINDEX ? lua_gettop(_state) + _index + 1 : _index;
}

// The image of the object at _index, or an exception naming why there is none.
image_c* ObjectImage(lua_State* _state, int _index = 1) {
  _index = AbsoluteIndex(_state, _index);
  if (lua_type(_state, _index) == LUA_TTABLE) {
    lua_pushstring(_state, "this");
    lua_gettable(_state, _index);
    const bool dead = lua_type(_state, -1) == LUA_TBOOLEAN && !lua_toboolean(_state, -1);
    lua_pop(_state, 1);
    if (dead) throw std::invalid_argument(k_deleted);
  }
  image_c* image = Registry(_state).Live(LuaGetThis(_state, _index));
  if (!image) throw std::invalid_argument(k_no_object);
  return image;
}

// A script number as an int, truncated toward zero; out-of-range values are clamped and NaN reads as 0.
int ArgInt(lua_State* _state, int _index) {
  const double value = lua_tonumber(_state, _index);
  if (!(value == value)) return 0;
  if (value <= double(INT_MIN)) return INT_MIN;
  if (value >= double(INT_MAX)) return INT_MAX;
  return int(value);
}

format_e ArgFormat(lua_State* _state, int _index) { return FormatFromName(lua_tostring(_state, _index)); }

// Sizes past the library's caps are refused before the allocation, which could not be satisfied anyway.
void CheckSize(int _width, int _height) {
  if (!IsImageSizeAllowed(_width, _height)) throw std::length_error(k_too_large);
}

// A path argument, or null when it is no string. A name holding a 0 byte would reach the disk cut short, as
// another file, and is refused.
const char* ArgPath(lua_State* _state, int _index) {
  size_t length = 0;
  const char* path = lua_tolstring(_state, _index, &length);
  if (path && std::strlen(path) != length) throw std::invalid_argument(k_zero_in_name);
  return path;
}

// Methods.

template <int (image_c::*_property)() const>
int NumberMethod(lua_State* _state) {
  lua_pushnumber(_state, (ObjectImage(_state)->*_property)());
  return 1;
}

template <bool (image_c::*_property)() const>
int BooleanMethod(lua_State* _state) {
  lua_pushboolean(_state, (ObjectImage(_state)->*_property)());
  return 1;
}

int Format(lua_State* _state) {
  lua_pushstring(_state, FormatName(ObjectImage(_state)->Format()));
  return 1;
}

int Fill(lua_State* _state) {
  image_c* image = ObjectImage(_state);
  image->Fill(ColorToBgra(LuaToVector3(_state, 2)));
  return 0;
}

int DiffuseError(lua_State* _state) {
  ObjectImage(_state)->DiffuseError(ArgFormat(_state, 2));
  return 0;
}

// An image that owns its pixels may not replace its buffer while windows point into it. Windows themselves keep
// their own refusal.
image_c* ResizableImage(lua_State* _state) {
  image_c* image = ObjectImage(_state);
  if (!dynamic_cast<sub_image_c*>(image) && Registry(_state).HasWindows(image)) throw std::logic_error(k_windowed);
  return image;
}

int ChangeFormat(lua_State* _state) {
  image_c* image = ResizableImage(_state);
  image->ChangeFormat(ArgFormat(_state, 2));
  return 0;
}

int Scale(lua_State* _state) {
  image_c* image = ResizableImage(_state);
  resample_e resample = resample_point;
  if (lua_gettop(_state) >= 4) {
    const char* filter = lua_tostring(_state, 4);
    if (filter && strcasecmp(filter, "bilinear") == 0) resample = resample_bilinear;
    if (filter && strcasecmp(filter, "bicubic") == 0) resample = resample_bicubic;
  }
  const int width = ArgInt(_state, 2), height = ArgInt(_state, 3);
  CheckSize(width, height);
  image->Scale(width, height, resample);
  return 0;
}

int GaussianBlur(lua_State* _state) {
  image_c* image = ObjectImage(_state);
  const bool wrap = lua_gettop(_state) >= 3 && lua_toboolean(_state, 3);
  image->GaussianBlur(float(lua_tonumber(_state, 2)), wrap);
  return 0;
}

// Pushes a fresh object table for an image of the registry.
void PushObject(lua_State* _state, image_c* _image) {
  lua_newtable(_state);
  LuaSetThis(_state, _image);
  LuaSetClass(_state, dynamic_cast<sub_image_c*>(_image) ? "sub_image" : "image");
  LuaSetFunctionField(_state, "width", LuaGuard<NumberMethod<&image_c::Width>>);
  LuaSetFunctionField(_state, "height", LuaGuard<NumberMethod<&image_c::Height>>);
  LuaSetFunctionField(_state, "modulo", LuaGuard<NumberMethod<&image_c::Modulo>>);
  LuaSetFunctionField(_state, "format", LuaGuard<Format>);
  LuaSetFunctionField(_state, "color_channels", LuaGuard<NumberMethod<&image_c::ColorChannels>>);
  LuaSetFunctionField(_state, "alpha_channel", LuaGuard<BooleanMethod<&image_c::AlphaChannel>>);
  LuaSetFunctionField(_state, "compressed", LuaGuard<BooleanMethod<&image_c::Compressed>>);
  LuaSetFunctionField(_state, "bpp", LuaGuard<NumberMethod<&image_c::Bpp>>);
  LuaSetFunctionField(_state, "fill", LuaGuard<Fill>);
  LuaSetFunctionField(_state, "diffuse_error", LuaGuard<DiffuseError>);
  LuaSetFunctionField(_state, "change_format", LuaGuard<ChangeFormat>);
  LuaSetFunctionField(_state, "scale", LuaGuard<Scale>);
  LuaSetFunctionField(_state, "gaussian_blur", LuaGuard<GaussianBlur>);
}

int PushNew(lua_State* _state, std::unique_ptr<image_c> _image, image_c* _parent = nullptr) {
  PushObject(_state, Registry(_state).Add(std::move(_image), _parent));
  return 1;
}

// Functions of the table "image".

int New(lua_State* _state) {
  if (lua_type(_state, 1) == LUA_TTABLE) {
    image_c* parent = ObjectImage(_state);
    return PushNew(_state,
                   std::make_unique<sub_image_c>(*parent, ArgInt(_state, 2), ArgInt(_state, 3), ArgInt(_state, 4),
                                                 ArgInt(_state, 5)),
                   parent);
  }
  const int width = ArgInt(_state, 1), height = ArgInt(_state, 2);
  CheckSize(width, height);
  return PushNew(_state, std::make_unique<image_c>(width, height, ArgFormat(_state, 3)));
}

// Anything that is not a live object is ignored; a deleted object's table is marked so that later calls say so.
int Delete(lua_State* _state) {
  image_c* image = LuaGetImage(_state, 1);
  if (!image) return 0;
  Registry(_state).Delete(image);
  lua_pushvalue(_state, 1);
  lua_pushstring(_state, "this");
  lua_pushboolean(_state, 0);
  lua_settable(_state, -3);
  lua_pop(_state, 1);
  return 0;
}

int Clone(lua_State* _state) { return PushNew(_state, std::make_unique<image_c>(*ObjectImage(_state))); }

int Load(lua_State* _state) {
  luaL_checkstring(_state, 1);
  const char* path = ArgPath(_state, 1);
  std::unique_ptr<image_c> image = std::make_unique<image_c>();
  image->Load(path);
  return PushNew(_state, std::move(image));
}

// The type comes from the path's last four characters; any other ending saves nothing.
int Save(lua_State* _state) {
  image_c* image = ObjectImage(_state);
  const char* path = ArgPath(_state, 2);
  const size_t length = path ? strlen(path) : 0;
  if (length < 4) return 0;
  const image_base_c::type_e type = TypeOfEnding(path + length - 4);
  if (type != image_base_c::none) image->Save(path, type);
  return 0;
}

}  // namespace

const char* FormatName(format_e _format) {
  const unsigned value = unsigned(_format);
  return value < sizeof(k_format_names) / sizeof(k_format_names[0]) ? k_format_names[value] : k_format_names[0];
}

format_e FormatFromName(const char* _name) {
  if (!_name) return unspecified;
  for (unsigned value = 1; value < sizeof(k_format_names) / sizeof(k_format_names[0]); ++value)
    if (strcasecmp(_name, k_format_names[value]) == 0) return format_e(value);
  return unspecified;
}

image_c* LuaGetImage(lua_State* _state, int _index) {
  image_registry_c* registry = FindRegistry(_state);
  return registry ? registry->Live(LuaGetThis(_state, _index)) : nullptr;
}

void RegisterImageLibrary(lua_State* _state) {
  MakeRegistry(_state);
  lua_pushstring(_state, "image");
  lua_newtable(_state);
  LuaSetFunctionField(_state, "new", LuaGuard<New>);
  LuaSetFunctionField(_state, "delete", LuaGuard<Delete>);
  LuaSetFunctionField(_state, "clone", LuaGuard<Clone>);
  LuaSetFunctionField(_state, "load", LuaGuard<Load>);
  LuaSetFunctionField(_state, "save", LuaGuard<Save>);
  lua_settable(_state, LUA_GLOBALSINDEX);
}
