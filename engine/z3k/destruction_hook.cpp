/*
 * Holds a single process-wide callback; setting another replaces it, and null turns notification
 * off.
 */
#include "z3k/destruction_hook.h"

namespace {

destruction_hook_t g_hook = nullptr;

}  // namespace

void SetDestructionHook(destruction_hook_t _hook) { g_hook = _hook; }

destruction_hook_t GetDestructionHook() { return g_hook; }

void NotifyDestroyed(const void* _object) {
  if (g_hook) g_hook(_object);
}
