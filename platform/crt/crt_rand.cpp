/*
 * Steps one seed shared by the whole process; seed 1 first yields 41.
 */
#include "crt/crt_rand.h"

namespace {
uint32_t g_seed = 1;
}

int crt_rand() {
  g_seed = g_seed * 214013u + 2531011u;
  return static_cast<int>((g_seed >> 16) & 0x7FFF);
}

void crt_srand(uint32_t _seed) { g_seed = _seed; }
