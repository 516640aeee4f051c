/*
 * Checks how ReadImageList turns a text file into full image paths: blanks, empty lines, the
 * length limit and a missing file.
 */
#include "z3k/script/image_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_error.h"
#include "script_fixture.h"

namespace {

class ImageList : public ScriptFixture {
 protected:
  std::vector<std::string> Read(const char* _name) {
    std::vector<std::string> names;
    for (const string_c& name : ReadImageList(_name)) names.push_back(name.GetData());
    return names;
  }
};

TEST_F(ImageList, TrimsSkipsEmptyLinesAndResolvesInFileOrder) {
  // The first name is indented, one line holds only blanks, and the last has no line end but must
  // still be read.
  WriteFile("frames.txt", "  a.png\t\n\n\t \r\nsub\\b.png  \r\n..\\c d.png\nlast.png");
  EXPECT_EQ(Read("frames.txt"), (std::vector<std::string>{FullPath("a.png"), FullPath("sub\\b.png"),
                                                          FullPath("..\\c d.png"), FullPath("last.png")}));
  WriteFile("empty.txt", " \n\t\n");
  EXPECT_TRUE(Read("empty.txt").empty());
}

TEST_F(ImageList, StopsAtALineLongerThanTheLimit) {
  // A line of 1023 characters is the longest accepted. The one of 1024 ends the reading, so b.png
  // is lost while the earlier names stay.
  WriteFile("long.txt", "a.png\n" + std::string(1023, 'x') + "\n" + std::string(1024, 'y') + "\nb.png\n");
  EXPECT_EQ(Read("long.txt"), (std::vector<std::string>{FullPath("a.png"), FullPath(std::string(1023, 'x').c_str())}));
}

TEST_F(ImageList, MissingFileThrowsTheFileError) {
  try {
    ReadImageList("missing.txt");
    FAIL() << "no exception";
  } catch (const file_error_c& error) {
    EXPECT_EQ(std::string(error.GetPath().GetData()), FullPath("missing.txt"));
  }
}

}  // namespace
