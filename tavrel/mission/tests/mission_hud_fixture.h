// A mission fixture whose level has a real HUD of one panel and one font.
#pragma once

#include <filesystem>

#include "core/ofs_file.h"
#include "hud/hud.h"
#include "mission_fixture.h"
#include "z3k/aggregate.h"

namespace mission_test {

template <class fixture_t>
class with_hud_c : public fixture_t {
 protected:
  void SetUp() override {
    fixture_t::SetUp();
    hud_ = new hud_c;
    hud_->AddPanel(vector2_c(0.1f, 0.1f), vector2_c(0.8f, 0.3f));
    hud_->AddFont("Arial", 0.03f, false, false);
    this->level_->hud = hud_;
  }
  void TearDown() override {
    this->level_->holder.DestroyMissionScript();
    this->level_->hud = nullptr;
    delete hud_;
    fixture_t::TearDown();
  }
  // The icon prototype "icon_proto" in the game's HUD folder.
  void SaveIconPrototype() {
    std::filesystem::create_directories(this->dir_ + "/data/hud/ikonki");
    aggregate_c icon("icon_proto", nullptr);
    ofs_file_c file((this->dir_ + "/data/hud/ikonki/icon_proto.z3k").c_str());
    icon.Save(file);
  }

  hud_c* hud_ = nullptr;
};

}  // namespace mission_test
