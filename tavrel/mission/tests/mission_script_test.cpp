#include <gtest/gtest.h>

#include "mission/mission_script.h"

TEST(MissionScript, Builds) { SUCCEED(); }
