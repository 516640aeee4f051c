// Drawing the HUD over the level, and the state labels of AI aircraft, robots and buildings.
#include "hud/hud.h"
#include "hud/hud_systems.h"
#include "world/class_id.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/gom_profiler_block.h"
#include "z3k/camera.h"
#include "z3k/font.h"
#include "z3k/scene.h"

// A hidden HUD draws nothing at all, while a false _draw_scene leaves out just the scenes and icon
// numbers: messages still appear, and so do labels when the setting asks for them.
void hud_c::Render(bool _draw_scene) {
  gom_profiler_block_t block("hud_c::Render()");
  // Stored before the hidden_ test, so the request is recorded even when nothing gets drawn.
  drawn_last_frame_ = _draw_scene;
  if (hidden_) return;
  if (_draw_scene) {
    for (auto& view : views_) {
      // Views that are not scenes fail the cast and are skipped; the others are drawn before
      // scene_.
      auto* scene = dynamic_cast<scene_c*>(view.second);
      if (scene && scene->GetFlags(k_render_drawn)) scene->Render();
    }
    scene_->Render();
    RenderIconNumbers();
  }
  RenderMessages();
  if (hud_systems::Settings().show_planes_info) RenderLabels();
}

void hud_c::RenderLabels() {
  state_game_c* level = hud_systems::Level();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  camera_c* camera = level ? level->GetCamera() : nullptr;
  if (!manager || !camera || fonts_.empty()) return;
  struct label_class_t {
    const char* name;
    vector3_c colour;
  };
  const label_class_t classes[] = {{"aipl", vector3_c(0.5f, 0.5f, 1.0f)},
                                   {"robo", vector3_c(0.5f, 1.0f, 0.5f)},
                                   {"buil", vector3_c(1.0f, 1.0f, 1.0f)}};
  for (const label_class_t& label_class : classes) {
    std::vector<game_object_c*> objects;
    manager->GetGameObjectsOfClass(MakeClassId(label_class.name), objects);
    const bool aircraft = label_class.name[0] == 'a';
    for (game_object_c* object : objects) {
      if (!object->IsDrawn()) continue;
      vector3_c anchor = object->GetPosition();
      // The box centre is in the model's own space and needs its matrix to reach the world;
      // without a model the object's position serves.
      if (null_object_c* model = object->GetModel()) anchor = model->GetBoundingBox().GetCenter() * model->GetMatrix();
      const vector3_c p = anchor * camera->GetInverseMatrix();
      const vector4_c c = vector4_c(p.x, p.y, p.z, 1.0f) * camera->GetProjection();
      // A negative w lies behind the camera, where the divide would mirror the point back onto the
      // screen.
      if (c.w < 0.0f) continue;
      float x = c.x, y = c.y;
      if (c.w != 1.0f) {
        x /= c.w;
        y /= c.w;
      }
      string_c text;
      if (aircraft) {
        text = object->GetDebugText();
      } else {
        const vector3_c& position = object->GetPosition();
        text = string_c("%s: %.2f, %.2f %.2f\n", object->GetName().GetData(), double(position.x), double(position.y),
                        double(position.z));
        if (label_class.name[0] == 'r') text += object->GetDebugText();
      }
      // Projected coordinates run from -1 to 1 with y up, the font's from 0 to 1 with y down: x 0,
      // y 0.5 becomes 0.5, 0.25.
      fonts_.front()->DrawTextA((x + 1.0f) * 0.5f, 1.0f - (y + 1.0f) * 0.5f, text.GetData(), label_class.colour, 0.0f,
                                0);
    }
  }
}
