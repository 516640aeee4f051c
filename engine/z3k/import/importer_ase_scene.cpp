// The ASCII export importer's scene settings, cameras and lights.
#include <cstring>

#include "core/file_path.h"
#include "z3k/camera.h"
#include "z3k/import/import_path.h"
#include "z3k/import/importer_ase.h"
#include "z3k/import/importer_ase_local.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/scene.h"

namespace {

// Used for the light cone angles; the camera's field of view is taken from the file without
// conversion.
constexpr double k_degrees_to_radians = 0.017453292519943295;

// A camera or light block may hold two transforms, told apart by name: "Camera01.Target" is the
// target, "Camera01" the object itself.
bool IsTargetNode(const node_ase_t& _node) { return std::strstr(_node.name.GetData(), ".Target") != nullptr; }

}  // namespace

// Name and colours go to the scene as they are read. The environment map waits for the end of the
// block, because its class, amount and bitmap are needed together.
void importer_ase_c::ReadScene(scene_c* _scene) {
  map_ase_t environment;
  ReadBlock([&](std::string_view _token) {
    if (_token == "*SCENE_FILENAME") {
      _scene->SetName(GetBaseName(ReadQuotedString().c_str()));
    } else if (_token == "*SCENE_ENVMAP") {
      ReadMap(environment, 0);
    } else if (_token == "*SCENE_BACKGROUND_STATIC") {
      _scene->SetBackgroundColor(ReadVector());
    } else if (_token == "*SCENE_AMBIENT_STATIC") {
      _scene->SetAmbientColor(ReadVector());
    }
  });

  // Without an environment block the class is empty, and the scene's reflection map is left alone.
  if (environment.map_class.IsEmpty() || !(environment.amount > 0.0f)) return;
  if (!SameText(environment.map_class.GetData(), "Bitmap")) {
    Warn("Unsupported map type - environment map ignored");
    return;
  }
  _scene->SetGlobalReflectionMap(GetFullPath(environment.bitmap.GetData()).GetData());
  if (map_c* map = _scene->GetGlobalReflectionMap()) map->SetFiltered(environment.filter != 0);
}

void importer_ase_c::ReadCamera(scene_c* _scene) {
  string_c name, type;
  node_ase_t camera_node, target_node;
  float field_of_view = 0.7854f;
  ReadBlock([&](std::string_view _token) {
    if (_token == "*NODE_NAME") {
      name = ReadQuotedString().c_str();
    } else if (_token == "*CAMERA_TYPE") {
      // A token is a view into the input with no terminator of its own, so a terminated copy is
      // made first.
      type = std::string(ReadToken()).c_str();
    } else if (_token == "*NODE_TM") {
      node_ase_t node;
      // The node is read into a temporary because its name, which decides where it goes, is known
      // after the block has been read. This keeps the target's position from replacing the
      // camera's.
      ReadNodeTransform(node);
      (IsTargetNode(node) ? target_node : camera_node) = node;
    } else if (_token == "*CAMERA_SETTINGS") {
      ReadCameraSettings(field_of_view);
    }
  });

  // The factor applies to the default as well: 0.7854 becomes about 0.589 when the file gives no
  // angle.
  field_of_view *= 0.75f;
  camera_c* camera = new camera_c(name);
  camera->SetPosition(camera_node.position);
  camera->SetFieldOfView(field_of_view);
  // An unknown type draws a warning, but the camera is still added with what was read.
  if (!SameText(type.GetData(), "Target") && !SameText(type.GetData(), "Free")) Warn("Unsupported camera type");
  _scene->AddCamera(camera);
}

void importer_ase_c::ReadCameraSettings(float& _field_of_view) {
  ReadBlock([&](std::string_view _token) {
    if (_token == "*CAMERA_FOV") _field_of_view = ReadFloat();
  });
}

void importer_ase_c::ReadLight(scene_c* _scene) {
  string_c name, type;
  node_ase_t light_node, target_node;
  bool shadows = false, use_light = true;
  vector3_c color(1.0f, 1.0f, 1.0f);
  float intensity = 1.0f;
  // The defaults are in radians, about 43 and 45 degrees, like the values ReadLightSettings
  // stores.
  float hotspot = 0.75049156f;
  float falloff = 0.7853982f;
  ReadBlock([&](std::string_view _token) {
    if (_token == "*NODE_NAME") {
      name = ReadQuotedString().c_str();
    } else if (_token == "*LIGHT_TYPE") {
      type = std::string(ReadToken()).c_str();
    } else if (_token == "*NODE_TM") {
      node_ase_t node;
      ReadNodeTransform(node);
      (IsTargetNode(node) ? target_node : light_node) = node;
    } else if (_token == "*LIGHT_SHADOWS") {
      // Any word but "Off" turns shadows on; without the keyword they stay off.
      shadows = !SameText(ReadToken(), "Off");
    } else if (_token == "*LIGHT_USELIGHT") {
      use_light = ReadInt() != 0;
    } else if (_token == "*LIGHT_SETTINGS") {
      ReadLightSettings(color, intensity, hotspot, falloff);
    }
  });

  light_c* light = new light_c(name);
  light->SetPosition(light_node.position);
  light->SetColor(color);
  // A light that is switched off is still added to the scene, with intensity 0.
  light->SetIntensity(use_light ? intensity : 0.0f);
  light->SetConeAngles(hotspot, falloff);
  if (shadows) light->AddFlags(k_light_shadows);
  if (SameText(type.GetData(), "Omni")) {
    light->SetType(k_light_point);
  } else if (SameText(type.GetData(), "Target")) {
    light->SetType(k_light_spot);
  } else if (SameText(type.GetData(), "Directional")) {
    light->SetType(k_light_distant);
  } else {
    // The light keeps the type its constructor gave it and is added all the same.
    Warn("Unsupported light type");
  }
  _scene->AddLight(light);
}

// Overwrites the caller's defaults one by one, so a missing keyword keeps its default. Both cone
// angles are turned from degrees into radians, for example 45 into 0.7854.
void importer_ase_c::ReadLightSettings(vector3_c& _color, float& _intensity, float& _hotspot, float& _falloff) {
  ReadBlock([&](std::string_view _token) {
    if (_token == "*LIGHT_COLOR") {
      _color = ReadVector();
    } else if (_token == "*LIGHT_INTENS") {
      _intensity = ReadFloat();
    } else if (_token == "*LIGHT_HOTSPOT") {
      _hotspot = static_cast<float>(ReadFloat() * k_degrees_to_radians);
    } else if (_token == "*LIGHT_FALLOFF") {
      _falloff = static_cast<float>(ReadFloat() * k_degrees_to_radians);
    }
  });
}
