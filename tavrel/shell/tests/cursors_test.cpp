/*
 * Checks how cursors_c loads four cursor files from the working directory and how Set drives the
 * screen cursor. The fixture writes the files into a scratch folder and moves there, so Load finds
 * them by relative path. The tests then compare GetCursor with the handles cursors_c holds.
 */
#include "shell/cursors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support.h"

namespace {

class Cursors : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the ASSERT below can fail: gtest runs TearDown even then, and it returns to
    // this path.
    old_dir_ = std::filesystem::current_path();
    const std::string dir = test_support::ScratchDir();
    std::filesystem::create_directories(dir + "/Movies");  // found ignoring letter case
    for (const char* name : {"select.cur", "wait.ani", "move.ani", "attack.ani"}) {
      const bool animated = std::string(name).find(".ani") != std::string::npos;
      ASSERT_EQ(test_support::RunPython(WIN32_CURSOR_WRITER, {animated ? "animated" : "palette", dir + "/Movies/" + name}),
                0);
    }
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    SetCursor(nullptr);
    std::filesystem::current_path(old_dir_);
  }
  std::filesystem::path old_dir_;
};

TEST_F(Cursors, TheIndexRules) {
  cursors_c cursors;
  cursors.Load();
  cursors.Set(cursors_c::wait);
  EXPECT_EQ(GetCursor(), cursors.Cursor(cursors_c::wait));
  EXPECT_EQ(cursors.CurrentIndex(), 2);
  cursors.Set(5);  // stored, and nothing changes on the screen
  EXPECT_EQ(cursors.CurrentIndex(), 5);
  EXPECT_EQ(GetCursor(), cursors.Cursor(cursors_c::wait));
  // An index without a cursor does not block the next change.
  cursors.Set(cursors_c::attack);
  EXPECT_EQ(GetCursor(), cursors.Cursor(cursors_c::attack));
  cursors.Set(cursors_c::none);
  EXPECT_EQ(GetCursor(), nullptr);
  cursors.Set(cursors_c::none);
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_EQ(cursors.CurrentIndex(), 0);
}

TEST_F(Cursors, AMissingFileFailsAfterAllFourWereTried) {
  std::filesystem::remove("Movies/move.ani");
  test_support::WriteText("Movies/wait.ani", "RIFF");  // malformed
  cursors_c cursors;
  try {
    // Load keeps the handles it got and leaves null for a failed file, and it throws after the
    // last attempt.
    cursors.Load();
    FAIL() << "no error";
  } catch (const std::runtime_error& _error) {
    EXPECT_STREQ(_error.what(), "Cannot load cursor");
  }
  EXPECT_NE(cursors.Cursor(cursors_c::select), nullptr);
  EXPECT_EQ(cursors.Cursor(cursors_c::wait), nullptr);
  EXPECT_NE(cursors.Cursor(cursors_c::attack), nullptr);  // tried after the failures
}

}  // namespace
