// What the collision context asks of the index that files a level's game objects by place (the level's octree).
#pragma once

#include <cstdint>
#include <vector>

class bounding_box_c;
class game_object_c;

class collision_space_c {
 public:
  virtual ~collision_space_c() = default;

  // Refiles the object under its new box; true when it was (re)filed.
  virtual bool Update(game_object_c* _object, const bounding_box_c& _box) = 0;
  // Appends the objects that meet the box; stores the number of nodes visited when _visited is given. Returns the
  // length of _out.
  virtual int32_t Query(const bounding_box_c& _box, std::vector<game_object_c*>& _out, uint32_t* _visited) = 0;
  // Updates of many objects: a space may hold a staged update back until CommitUpdates, which leaves every object
  // filed as the updates made one after the other in staging order would have (after any other change to the space
  // made while they were staged).
  virtual void StageUpdate(game_object_c* _object, const bounding_box_c& _box) { Update(_object, _box); }
  virtual void CommitUpdates() {}
  // A space that counts its changes stores through _revision a number that changes with everything its queries
  // read, so that a query's answer may be kept while the number stays; one that does not answers false.
  virtual bool GetRevision(uint64_t* /*_revision*/) const { return false; }
  // Boxes near each other have keys near each other: queries run in key order read what the one before read.
  virtual uint32_t GetPlaceKey(const bounding_box_c& /*_box*/) const { return 0; }
};
