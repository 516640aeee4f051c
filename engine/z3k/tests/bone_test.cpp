#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "vector_check.h"
#include "z3k/bone.h"
#include "z3k/geom_object.h"
#include "z3k/record.h"

namespace {

using test_support::VectorNear;

// One log line of a reader that skipped a record (a memory file's name is whatever it was given).
bool IsOneInvalidVersionLine(const std::string& _log) {
  const std::string tail = "] Invalid version\n";
  return _log.size() > tail.size() && _log[0] == '[' &&
         _log.compare(_log.size() - tail.size(), tail.size(), tail) == 0 && _log.find('\n') == _log.size() - 1;
}

float LeFloat(const uint8_t* _p) {
  const uint32_t bits = GetLe32(_p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

bool IsIdentity(const matrix4x3_c& _m) {
  matrix4x3_c identity;
  identity.SetIdentity();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(_m.m[i][j] - identity.m[i][j]) > 1e-6f) return false;
  return true;
}

}  // namespace

TEST(Bone, RestMatricesSkinAndViewMatrices) {
  geom_object_c object("object", nullptr);
  bone_c* root = object.AddBone(new bone_c("root"));
  bone_c* child = object.AddBone(new bone_c("child"));
  child->SetParent(root);

  // A bone without rotations at (1, 2, 3): its bind matrix translates there and its inverse back.
  root->SetRestPosition(vector3_c(1, 2, 3));
  root->UpdateBindMatrix();
  EXPECT_TRUE(VectorNear(vector3_c(0, 0, 0) * root->GetBindMatrix(), vector3_c(1, 2, 3), 1e-5f));
  EXPECT_TRUE(VectorNear(vector3_c(0, 0, 0) * root->GetInverseBindMatrix(), vector3_c(-1, -2, -3), 1e-5f));
  // Posed where it rests, it deforms nothing.
  root->SetPosition(vector3_c(1, 2, 3));
  root->UpdateTransform();
  root->UpdateSkinMatrix();
  EXPECT_TRUE(IsIdentity(root->GetSkinMatrix()));

  // Rest rotation before the rest position, the parent's bind matrix last: heading 90 degrees turns +Z into +X.
  child->SetRestRotation(euler_c(float(M_PI / 2), 0, 0));
  child->SetRestPosition(vector3_c(0, 1, 0));
  child->UpdateBindMatrix();
  EXPECT_TRUE(VectorNear(vector3_c(0, 0, 1) * child->GetBindMatrix(), vector3_c(2, 3, 3), 1e-5f));
  // The pivot rotation comes after the rest rotation: heading 90 leaves +Y alone, then pitch 90 turns it into +Z
  // (the other order would give +X).
  child->SetPivotRotation(euler_c(0, float(M_PI / 2), 0));
  child->UpdateBindMatrix();
  EXPECT_TRUE(VectorNear(vector3_c(0, 1, 0) * child->GetBindMatrix(), vector3_c(1, 3, 4), 1e-5f));
  EXPECT_TRUE(VectorNear(vector3_c(1, 3, 4) * child->GetInverseBindMatrix(), vector3_c(0, 1, 0), 1e-5f));

  // View and view skinning: the world pose seen from a camera 5 units back along Z.
  entity_c camera("camera");
  camera.SetPosition(vector3_c(0, 0, -5));
  camera.UpdateTransform();
  root->UpdateViewMatrix(&camera);
  root->UpdateViewSkinMatrix();
  EXPECT_TRUE(VectorNear(vector3_c(0, 0, 0) * root->GetViewMatrix(), vector3_c(1, 2, 8), 1e-5f));
  // A vertex at the bind position of the bone moves with it: into the bone's place in camera space.
  EXPECT_TRUE(VectorNear(vector3_c(1, 2, 3) * root->GetViewSkinMatrix(), vector3_c(1, 2, 8), 1e-5f));
}

TEST(Bone, RecordRoundTripAndRefusals) {
  bone_c bone("arm");
  bone.SetBlendId(7);
  bone.SetRestPosition(vector3_c(1, 2, 3));
  bone.SetRestRotation(euler_c(0.5f, -0.25f, 0.125f));
  bone.SetRestLength(2.5f);
  bone.SetPosition(vector3_c(4, 5, 6));
  ofs_file_c out;
  bone.Save(out);

  // Tag, version, body block: the entity body block, then blend id, rest position, rest rotation, rest length.
  const uint8_t* d = out.GetData();
  ASSERT_GE(out.GetSize(), 12u);
  EXPECT_EQ(GetLe32(d), RecordTag("BONE"));
  EXPECT_EQ(GetLe32(d + 4), 5u);
  const uint32_t body = GetLe32(d + 8);
  ASSERT_EQ(out.GetSize(), 12u + body);
  const uint32_t entity = GetLe32(d + 12);
  const uint8_t* tail = d + 16 + ((entity + 3) & ~3u);
  ASSERT_EQ(tail + 32, d + 12 + body);
  EXPECT_EQ(GetLe32(tail), 7u);
  const float expected[7] = {1, 2, 3, 0.5f, -0.25f, 0.125f, 2.5f};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(LeFloat(tail + 4 + 4 * i), expected[i]) << i;

  // A record of version 4 is logged and skipped; the record after it reads back whole.
  std::vector<uint8_t> bytes = {'B', 'O', 'N', 'E', 4, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4};
  bytes.insert(bytes.end(), d, d + out.GetSize());
  ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
  testing::internal::CaptureStdout();
  EXPECT_EQ(bone_c::Load(in), nullptr);
  EXPECT_TRUE(IsOneInvalidVersionLine(testing::internal::GetCapturedStdout()));
  EXPECT_EQ(in.GetPosition(), 16u);
  bone_c* loaded = bone_c::Load(in);
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->GetName().GetData(), "arm");
  EXPECT_EQ(loaded->GetBlendId(), 7u);
  EXPECT_EQ(loaded->GetRestPosition().z, 3.0f);
  EXPECT_EQ(loaded->GetRestRotation().bank, 0.125f);
  EXPECT_EQ(loaded->GetRestLength(), 2.5f);
  EXPECT_EQ(loaded->GetPosition().y, 5.0f);
  EXPECT_TRUE(IsIdentity(loaded->GetBindMatrix()));
  EXPECT_TRUE(IsIdentity(loaded->GetInverseBindMatrix()));
  EXPECT_EQ(loaded->GetAggregate(), nullptr);
  delete loaded;

  // Another tag: nothing read. A body that ends after the entity body keeps the rest pose at zero.
  ifs_file_c other(d + 4, 8);
  EXPECT_EQ(bone_c::Load(other), nullptr);
  EXPECT_EQ(other.GetPosition(), 0u);
  std::vector<uint8_t> short_record(d, d + 16 + ((entity + 3) & ~3u));
  PutLe32(short_record.data() + 8, uint32_t(short_record.size() - 12));
  ifs_file_c short_in(short_record.data(), uint32_t(short_record.size()));
  bone_c* partial = bone_c::Load(short_in);
  ASSERT_NE(partial, nullptr);
  EXPECT_STREQ(partial->GetName().GetData(), "arm");
  EXPECT_EQ(partial->GetBlendId(), 0u);
  EXPECT_EQ(partial->GetRestLength(), 0.0f);
  delete partial;
}

TEST(Bone, CopiesAndDetachesOnDestruction) {
  geom_object_c object("object", nullptr);
  bone_c* parent = object.AddBone(new bone_c("parent"));
  bone_c* bone = object.AddBone(new bone_c("bone"));
  bone->SetParent(parent);
  bone->SetBlendId(3);
  bone->SetRestLength(1.5f);
  bone->SetRestPosition(vector3_c(0, 1, 0));
  bone->UpdateBindMatrix();

  bone_c copy(*bone);
  EXPECT_EQ(copy.GetAggregate(), nullptr);
  EXPECT_EQ(copy.GetParent(), nullptr);
  EXPECT_EQ(copy.GetBlendId(), 3u);
  EXPECT_EQ(copy.GetRestLength(), 1.5f);
  EXPECT_TRUE(copy.GetBindMatrix() == bone->GetBindMatrix());

  // Deleting a bone of an object takes it out of the object first; deleting a free bone does nothing else.
  delete parent;
  EXPECT_EQ(object.GetBoneCount(), 1u);
  EXPECT_EQ(object.GetBoneByIndex(0), bone);
  EXPECT_EQ(bone->GetParent(), nullptr);
  delete bone;
  EXPECT_EQ(object.GetBoneCount(), 0u);
}
