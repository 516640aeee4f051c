// The tool over Debian's assimp test models: import_all.lua imports every file with each import function, saves
// what it got, loads it back and prints the counts of both; "assimp info -r" is the independent reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../import/tests/assimp_info.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string k_models = "/usr/share/assimp/models/";

struct counts_t {
  int objects, meshes, parts, surfaces, cameras, lights;
};

bool ParseCounts(const std::string& _text, counts_t& _counts) {
  return std::sscanf(_text.c_str(), "objects %d, meshes %d, parts %d, surfaces %d, cameras %d, lights %d",
                     &_counts.objects, &_counts.meshes, &_counts.parts, &_counts.surfaces, &_counts.cameras,
                     &_counts.lights) == 6;
}

TEST(QuillmeshInterop, ImportsSavesAndReloadsTheAssimpCorpus) {
  // Written under the build folder, never beside the installed models.
  const fs::path out = fs::current_path() / "import_all_out";
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> files;
  for (const char* folder : {"LWO", "LWS", "3DS", "ASE", "invalid"})
    for (const auto& entry : fs::recursive_directory_iterator(k_models + folder))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  {
    std::ofstream list(out / "list.txt");
    for (const std::string& file : files) list << file << "\n";
  }
  fs::copy_file(fs::path(Z_EXAMPLES_DIR) / "counts.lua", out / "counts.lua");

  std::string output;
  const std::string command = test_support::ShellQuote(QUILLMESH_PATH) + " " +
                              test_support::ShellQuote(std::string(QUILLMESH_TEST_DIR) + "/import_all.lua") + " " +
                              test_support::ShellQuote(out.string()) + " 2>/dev/null";
  ASSERT_EQ(test_support::RunCommand(command, &output), 0) << output;

  std::map<std::string, std::string> taken_by;  // file -> import function
  std::map<std::string, int> untaken;
  std::istringstream lines(output);
  std::string previous_path;
  counts_t imported{};
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string word = line.substr(0, space);
    // The tool's own lines and the importers' warnings are passed over.
    if (word != "none" && word != "loaded" && word.compare(0, 7, "import_") != 0) continue;
    if (word == "none") {
      ++untaken[line.substr(space + 1)];
      continue;
    }
    const size_t colon = line.find(": ", space);
    if (colon == std::string::npos) continue;
    const std::string path = line.substr(space + 1, colon - space - 1);
    counts_t counts;
    ASSERT_TRUE(ParseCounts(line.substr(colon + 2), counts)) << line;
    if (word == "loaded") {
      ASSERT_EQ(path, previous_path) << line;
      EXPECT_EQ(std::vector<int>(
                    {counts.objects, counts.meshes, counts.parts, counts.surfaces, counts.cameras, counts.lights}),
                std::vector<int>({imported.objects, imported.meshes, imported.parts, imported.surfaces,
                                  imported.cameras, imported.lights}))
          << path;
      continue;
    }
    EXPECT_EQ(taken_by.count(path), 0u) << "taken twice: " << path;
    taken_by[path] = word;
    previous_path = path;
    imported = counts;

    // assimp makes one mesh per surface of each of our meshes, and reads the same cameras and lights.
    const assimp_info_t assimp = AssimpInfo(path);
    const bool patches_only = path.find("Subdivision.lwo") != std::string::npos;
    EXPECT_EQ(counts.parts, patches_only ? 0 : assimp.meshes) << path;
    EXPECT_EQ(counts.cameras, assimp.cameras) << path;
    EXPECT_EQ(counts.lights, assimp.lights) << path;
    EXPECT_EQ(counts.surfaces, counts.parts) << path;
    EXPECT_GE(counts.objects, 1) << path;
  }

  // Every file is either taken by one import or refused by all four.
  EXPECT_EQ(taken_by.size() + untaken.size(), files.size());
  for (const auto& [path, function] : taken_by) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(c));
    const char* expect = ext == ".lwo"   ? "import_lwo"
                         : ext == ".lws" ? "import_lws"
                         : ext == ".3ds" ? "import_3ds"
                         : ext == ".ase" ? "import_ase"
                                         : "";
    if (*expect) {
      EXPECT_EQ(function, expect) << path;
    }
  }
  for (const std::string& file : files) {
    if (file.find("/invalid/") != std::string::npos) {
      EXPECT_EQ(untaken.count(file), 1u) << file;
    }
  }
  EXPECT_EQ(taken_by.size(), 61u);
  // One saved scene per import, in the content directory.
  int saved = 0;
  for (const auto& entry : fs::directory_iterator(out)) saved += entry.path().extension() == ".z3k";
  EXPECT_EQ(saved, static_cast<int>(taken_by.size()));
}

}  // namespace
