// Loading and saving of images: the probe order of the readers and the writer chosen by type or file name.
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "core/string.h"
#include "image/bmp.h"
#include "image/dds.h"
#include "image/image.h"
#include "image/image_local.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/psd.h"

#include <cstring>

namespace {

// The type named by the text from the last "." of the name; PNG for anything else.
image_base_c::type_e TypeOfName(const char* _name) {
  const char* dot = _name ? std::strrchr(_name, '.') : nullptr;
  const image_base_c::type_e type = dot ? TypeOfEnding(dot) : image_base_c::none;
  return type == image_base_c::none ? image_base_c::png : type;
}

}  // namespace

image_base_c::type_e TypeOfEnding(const char* _ending) {
  static const struct {
    const char* ending;
    image_base_c::type_e type;
  } k_endings[] = {{".bmp", image_base_c::bmp},  {".psd", image_base_c::psd},   {".png", image_base_c::png},
                   {".jpg", image_base_c::jpeg}, {".jpeg", image_base_c::jpeg}, {".dds", image_base_c::dds}};
  for (const auto& ending : k_endings) {
    if (CompareNoCase(_ending, ending.ending) == 0) return ending.type;
  }
  return image_base_c::none;
}

image_c::image_c(ifs_file_c& _file) { Load(_file); }

image_c::image_c(const char* _path) { Load(_path); }

image_base_c::type_e image_c::Load(const char* _path) {
  ifs_file_c file(_path);
  return Load(file);
}

image_base_c::type_e image_c::Load(ifs_file_c& _file) {
  if (IsBmpFile(_file)) {
    ReadBmp(*this, _file);
    return bmp;
  }
  if (IsPsdFile(_file)) {
    ReadPsd(*this, _file);
    return psd;
  }
  if (IsPngFile(_file)) {
    ReadPng(*this, _file);
    return png;
  }
  if (IsDdsFile(_file)) {
    ReadDds(*this, _file);
    return dds;
  }
  ReadJpeg(*this, _file);
  return jpeg;
}

void image_c::Save(ofs_file_c& _file, type_e _type) const {
  if (_type == none) _type = TypeOfName(_file.GetName().GetData());
  switch (_type) {
    case bmp:
      WriteBmp(*this, _file);
      break;
    case psd:
      WritePsd(*this, _file);
      break;
    case png:
      WritePng(*this, _file);
      break;
    case jpeg:
      WriteJpeg(*this, _file);
      break;
    case dds:
      SaveDDS(_file);
      break;
    default:
      break;
  }
}

void image_c::Save(const char* _path, type_e _type) const {
  // Nothing to write (no pixels, or a type without a writer) leaves the file at the path as it is.
  if (_type == none) _type = TypeOfName(_path);
  if (!IsValid() || _type < bmp || _type > dds) return;
  ofs_file_c file(_path);
  Save(file, _type);
  file.Close();
}
