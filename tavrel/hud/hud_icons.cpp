// Mission target icons at the sides of the HUD: a group of objects each, with the count of the living ones.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ifs_file.h"
#include "hud/hud.h"
#include "hud/hud_systems.h"
#include "image/texture_image.h"
#include "world/game_object.h"
#include "z3k/font.h"
#include "z3k/geom_object.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/surface.h"
#include "z3k/texture_def.h"

namespace {

// Keeps the mission target icons: adding one takes its objects from a pool or a file, removing one
// returns them to the pool, and both lay the columns out again. UpdateMissionTargetIcons counts
// the living targets from their ids, moves the border animation with the damage and runs the
// blinking; RenderIconNumbers then draws the counts. Icons refer to targets by id, so a target may
// vanish between frames.
constexpr float k_blink = 3.5f;  // five blinks of 0.7 s
constexpr float k_two_pi = 6.2831855f;

// One counter for the whole run: ids stay unique across levels.
int32_t& NextIconId() {
  static int32_t next = 0;
  return next;
}

float Blink(float _blink) {
  // Without this case a finished blink would give 1, since the cosine of zero is 1, and the icon
  // would stay dissolved. At 0.35, half a period, the result is 0, and at 0.7 it is 1 again.
  if (_blink == 0.0f) return 0.0f;
  const float f = (std::cos(_blink / 0.7f * k_two_pi) + 1.0f) * 0.5f;
  return f * f;
}

}  // namespace

// Pooled objects come back as they were left. Only a newly loaded one has its time range extended
// to FLT_MAX and its lights and cameras deleted.
null_object_c* hud_c::TakeIconObject(std::vector<null_object_c*>& _pool, const char* _file) {
  if (!_pool.empty()) {
    null_object_c* object = _pool.back();
    _pool.pop_back();
    return object;
  }
  ifs_file_c file(_file);
  null_object_c* object = LoadObject(file, hud_systems::Renderer());
  if (!object) return nullptr;
  if (auto* scene = dynamic_cast<scene_c*>(object))
    scene->SetTimeRange(scene->GetTimeOffset(), scene->GetTimeStart(), FLT_MAX, scene->IsLooping());
  if (auto* aggregate = dynamic_cast<aggregate_c*>(object)) DeleteLightsAndCameras(aggregate);
  return object;
}

void hud_c::DressIcon(mission_target_icon_t& _icon, const char* _image) {
  const float u = icon_unit_;
  if (_icon.border) _icon.border->SetScale(vector3_c(u * 8.0f, u * 6.0f, 1.0f));
  auto* aggregate = dynamic_cast<aggregate_c*>(_icon.icon);
  // The layer has to be found before SetIconImage runs, because that method works on the layer and
  // does nothing without it.
  _icon.layer = aggregate ? dynamic_cast<geom_object_c*>(FindLayer(aggregate, k_icon_layer)) : nullptr;
  SetIconImage(_icon, _image);
}

// Reaches only the geometry directly under the icon and the border; a missing border casts to null
// and is skipped.
void hud_c::SetIconDissolve(const mission_target_icon_t& _icon, float _dissolve) {
  for (null_object_c* holder : {_icon.icon, _icon.border}) {
    auto* aggregate = dynamic_cast<aggregate_c*>(holder);
    if (!aggregate) continue;
    for (null_object_c* object : aggregate->GetObjects())
      if (dynamic_cast<geom_object_c*>(object)) object->SetDissolve(_dissolve);
  }
}

void hud_c::SetIconImage(mission_target_icon_t& _icon, const char* _image) {
  material_c* material = _icon.layer ? dynamic_cast<material_c*>(_icon.layer->GetSurfaceByIndex(0)) : nullptr;
  if (!material) return;
  material->SetColorMap(0, _image);
  _icon.width = _icon.height = 0.0f;
  if (map_c* map = material->GetColorMap(0)) {
    if (const texture_def_c* stored = map->GetTextureDef(0.0f)) {
      // The definition is copied because the stored one is const, and the image is loaded into the
      // copy just to read its size.
      texture_def_c def = *stored;
      def.LoadImage();
      if (texture_image_c* image = def.GetImage()) {
        // Sizes are in units of 128 pixels: a 256 by 128 image gives 2 by 1. If no image can be
        // read they stay zero, and so does the layer's scale.
        _icon.width = float(image->Width()) / 128.0f;
        _icon.height = float(image->Height()) / 128.0f;
      }
    }
  }
  const float u = icon_unit_;
  _icon.layer->SetScale(vector3_c(_icon.width * u * 2.24f, _icon.height * u * 1.68f, 1.0f));
}

int32_t hud_c::AddMissionTargetIcon(int32_t _kind, const char* _image, int32_t _flags,
                                    const std::vector<game_object_c*>& _objects, int32_t _id) {
  // A known id only adds new targets to that icon and ignores the kind, image and flags passed in.
  // An id that matches no icon falls through and creates one under a new id.
  if (_id >= 0) {
    auto icon =
        std::find_if(icons_.begin(), icons_.end(), [&](const mission_target_icon_t& _i) { return _i.id == _id; });
    if (icon != icons_.end()) {
      for (game_object_c* object : _objects) {
        if (!object) continue;
        const int32_t id = object->GetObjectId();
        if (std::find(icon->objects.begin(), icon->objects.end(), id) == icon->objects.end())
          icon->objects.push_back(id);
      }
      return _id;
    }
  }
  // This has to be read before TakeIconObject, which may empty the pool.
  const bool pooled = !icon_pool_.empty();
  mission_target_icon_t icon;
  icon.icon = TakeIconObject(icon_pool_, k_icon_file);
  if (!icon.icon) return -1;
  if (_flags & k_icon_border) {
    try {
      std::vector<null_object_c*> none;  // a fresh icon gets a fresh border
      icon.border = TakeIconObject(pooled ? border_pool_ : none, k_border_file);
    } catch (...) {
      // The icon is not in the scene or the list yet, so without this a failed border load would
      // leak it.
      icon_pool_.push_back(icon.icon);
      throw;
    }
  }
  icon.id = NextIconId()++;
  icon.kind = _kind;
  icon.flags = _flags;
  for (game_object_c* object : _objects)
    if (object) icon.objects.push_back(object->GetObjectId());
  icon.blink = k_blink;
  DressIcon(icon, _image);
  scene_->AddObject(icon.icon);
  if (icon.border) scene_->AddObject(icon.border);
  icons_.push_back(std::move(icon));
  LayoutMissionTargetIcons();
  return icons_.back().id;
}

void hud_c::ChangeMissionTargetIcon(int32_t _id, const char* _image) {
  for (mission_target_icon_t& icon : icons_) {
    if (icon.id != _id || !icon.layer) continue;
    SetIconImage(icon, _image);
    return;
  }
}

// The objects leave the scene before they enter the pools, so that a pooled object is not drawn.
void hud_c::RemoveMissionTargetIcon(int32_t _id) {
  auto icon = std::find_if(icons_.begin(), icons_.end(), [&](const mission_target_icon_t& _i) { return _i.id == _id; });
  if (icon == icons_.end()) return;
  scene_->RemoveObject(icon->icon);
  icon_pool_.push_back(icon->icon);
  if (icon->border) {
    scene_->RemoveObject(icon->border);
    border_pool_.push_back(icon->border);
  }
  icons_.erase(icon);
  LayoutMissionTargetIcons();
}

void hud_c::LayoutMissionTargetIcons() {
  const float u = icon_unit_;
  float m = 1.0f;
  // All icons share the narrowest width, capped at 1, so that each column lines up.
  for (const mission_target_icon_t& icon : icons_) m = std::min(m, icon.width);
  float left = 0.4f, right = 0.4f;
  for (mission_target_icon_t& icon : icons_) {
    float x = 0.0f, y = 0.0f;
    if (icon.kind == 0) {
      // Kind 0 stacks down the left and kind 1 down the right; other kinds stay at the origin.
      // With a unit of 0.05 and a shared width of 1, the first left icon lands at x -3.3, y 1.2,
      // and the next at y 0.6.
      y = 3.0f * left;
      left -= 4.0f * u;
      x = 4.0f * u + (0.5f * u * m - 0.9f) * 4.0f;
    } else if (icon.kind == 1) {
      y = 3.0f * right;
      right -= 4.0f * u;
      x = (0.89f - 0.5f * u * m) * 4.0f - 4.0f * u;
    }
    if (icon.layer) icon.layer->SetPosition(vector3_c(x, y, 0.0f));
    if (icon.border) icon.border->SetPosition(vector3_c(x, y, 0.0f));
  }
}

void hud_c::UpdateMissionTargetIcons(float _time) {
  const float dt = hud_systems::FrameTime();
  for (size_t i = 0; i < icons_.size(); ++i) {
    mission_target_icon_t& icon = icons_[i];
    int32_t living = 0;
    float damage = 0.0f;
    size_t kept = 0;
    for (int32_t id : icon.objects) {
      game_object_c* object = ObjectOfId(id);
      // An object that is gone counts as destroyed; a generated one (id 0) may come back.
      if (!object && id > 0) {
        ++icon.gone;
        continue;
      }
      // Kept ids are packed to the front of the same list. The write index never passes the read
      // position, so no unread id is overwritten.
      icon.objects[kept++] = id;
      const float loss = object ? object->GetEnergyLoss() : 1.0f;
      damage += loss;
      if (loss < 1.0f) ++living;
    }
    icon.objects.resize(kept);
    // Targets already dropped count as full losses. One gone, one half damaged and one intact give
    // 1.5 out of 3, which moves the border 1 second into its animation.
    damage += float(icon.gone);
    const size_t counted = icon.objects.size() + size_t(icon.gone);
    // An icon with this flag and no targets at all also has no living ones and is removed.
    if ((icon.flags & k_icon_remove) && living == 0) {
      RemoveMissionTargetIcon(icon.id);
      // The removal erased an element, so the reference to the icon is no longer valid. The
      // increment wraps this value round to 0.
      i = size_t(-1);  // start again with the first icon
      continue;
    }
    const int32_t previous = icon.number;
    // A negative number tells RenderIconNumbers to draw nothing, so icons without the count flag
    // show no figure.
    icon.number = -1;
    if ((icon.flags & k_icon_border) && icon.border && counted > 0)
      icon.border->SetTimeOffset(_time - 2.0f * (damage / float(counted)));
    if (icon.flags & k_icon_count) {
      icon.number = living;
      if (icon.number != previous) icon.blink = k_blink;
    }
    // The blink runs down only while the HUD is being drawn, so a change that happens while it is
    // hidden can still be seen later.
    if (drawn_last_frame_) {
      SetIconDissolve(icon, Blink(icon.blink));
      icon.blink = std::max(icon.blink - dt, 0.0f);
    }
  }
}

void hud_c::RenderIconNumbers() {
  if (fonts_.empty()) return;
  for (const mission_target_icon_t& icon : icons_) {
    if (icon.number < 0 || !icon.layer) continue;
    const vector3_c& p = icon.layer->GetPosition();
    const string_c text("%d", icon.number);
    // Maps the layer's position to screen fractions: x from -4 to 4 becomes 0 to 1, and y is
    // flipped because text is placed from the top. An icon at x -3.3 gets its number at 0.0825.
    fonts_.front()->DrawTextA((p.x * 0.25f + 1.0f) * 0.5f - 0.005f, 1.0f - ((p.y * 0.37037036f + 1.0f) * 0.5f + 0.01f),
                              text.GetData(), vector3_c(1.0f, 1.0f, 1.0f), Blink(icon.blink), 0);
  }
}
