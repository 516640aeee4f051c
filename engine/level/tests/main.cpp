/*
 * Runs CoreStartup and Z3kStartup before the registered tests, whose result becomes the exit code.
 */
#include <gtest/gtest.h>

#include "core/core_startup.h"
#include "z3k/z3k_startup.h"

int main(int _argc, char** _argv) {
  CoreStartup();
  Z3kStartup();
  ::testing::InitGoogleTest(&_argc, _argv);
  return RUN_ALL_TESTS();
}
