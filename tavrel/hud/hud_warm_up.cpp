// What the HUD shows only later, drawn once at load into the frame being drawn, so that a software rasteriser builds
// the shader variants of those draws then and not in the frame that first shows them.
#include <exception>
#include <string>
#include <vector>

#include "hud/hud.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

// Shows the hidden objects of the aggregate and of the aggregates in it, appending each to _shown.
void ShowHiddenObjects(const aggregate_c* _aggregate, std::vector<null_object_c*>& _shown) {
  for (null_object_c* object : _aggregate->GetObjects()) {
    if (!object->GetFlags(k_render_drawn)) {
      object->SetFlag(k_render_drawn, true);
      _shown.push_back(object);
    }
    if (auto* inner = dynamic_cast<aggregate_c*>(object)) ShowHiddenObjects(inner, _shown);
  }
}

}  // namespace

void hud_c::WarmUpDraws(const std::vector<std::string>& _icon_images) {
  std::vector<null_object_c*> shown;
  ShowHiddenObjects(scene_, shown);

  // Fresh icons, one an image, and a border, made as AddMissionTargetIcon makes them and deleted afterwards.
  const size_t own_icons = icons_.size();
  std::vector<null_object_c*> copies;
  auto take = [&](const char* _file) -> null_object_c* {
    std::vector<null_object_c*> none;
    try {
      null_object_c* object = TakeIconObject(none, _file);
      if (object) {
        copies.push_back(object);
        scene_->AddObject(object);
      }
      return object;
    } catch (const std::exception&) {
      return nullptr;  // a file that does not load is reported when the mission asks for it
    }
  };
  for (const std::string& image : _icon_images) {
    mission_target_icon_t icon;
    icon.icon = take(k_icon_file);
    if (!icon.icon) break;
    if (icons_.size() == own_icons) icon.border = take(k_border_file);
    try {
      DressIcon(icon, image.c_str());
    } catch (const std::exception&) {
      // Shown without the image; the mission's own call reports it.
    }
    icons_.push_back(icon);
  }
  LayoutMissionTargetIcons();

  // Blinking, then still.
  for (const float dissolve : {0.5f, 0.0f}) {
    for (size_t i = own_icons; i < icons_.size(); ++i) SetIconDissolve(icons_[i], dissolve);
    scene_->Prepare();
    scene_->Render();
  }
  for (scene_c* head : talking_heads_) {
    head->Prepare();
    head->Render();
  }
  for (font_c* font : fonts_) font->DrawText(0.5f, 0.5f, u"0", vector3_c(1.0f, 1.0f, 1.0f), 0.0f, 0);

  for (null_object_c* object : shown) object->SetFlag(k_render_drawn, false);
  icons_.resize(own_icons);
  LayoutMissionTargetIcons();
  for (null_object_c* copy : copies) {
    scene_->RemoveObject(copy);
    delete copy;
  }
  scene_->Prepare();
}
