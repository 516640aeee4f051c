// A scene object that draws another object's bounding box as twelve white lines (robots show it for their model).
#pragma once

class geom_object_c;
class null_object_c;

// A new geometry object owned by the caller, named "bbox_" + the source's name + "_obj", with one line-list mesh
// of the source's box (its class's bounding-box query; an empty box still gives eight points from its size and
// centre) and one white material. Made with the current systems' renderer.
geom_object_c* BuildBoundingBoxObject(const null_object_c& _source);
