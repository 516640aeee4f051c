#include <gtest/gtest.h>

#include "hud/hud.h"

TEST(HudDefinition, Builds) {}
