/*
 * Ties ranges of channel ids to the static lookup functions of the classes that own them, one
 * SetChannelFieldRange call to a range.
 */
#include "z3k/z3k_startup.h"

#include "z3k/camera.h"
#include "z3k/channel_animation.h"
#include "z3k/entity.h"
#include "z3k/flare.h"
#include "z3k/light.h"
#include "z3k/material.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"

void Z3kStartup() {
  // In index order; the ranges do not overlap, so a second call changes nothing.
  SetChannelFieldRange(k_channel_material_first, k_channel_material_last, &material_c::ChannelFieldOf);
  // Both bounds belong to the range, so a single channel such as zoom is passed twice; scale_x + 2
  // relies on the two ids after scale_x being consecutive.
  SetChannelFieldRange(k_channel_position_x, k_channel_scale_x + 2, &entity_c::ChannelFieldOf);
  SetChannelFieldRange(k_channel_zoom, k_channel_zoom, &camera_c::ChannelFieldOf);
  SetChannelFieldRange(k_channel_light_red, k_channel_light_intensity, &light_c::ChannelFieldOf);
  SetChannelFieldRange(k_channel_dissolve, k_channel_dissolve, &null_object_c::ChannelFieldOf);
  SetChannelFieldRange(k_channel_scene_first, k_channel_scene_last, &scene_c::ChannelFieldOf);
  SetChannelFieldRange(k_channel_flare_intensity, k_channel_flare_intensity, &flare_c::ChannelFieldOf);
}
