#include <cstdlib>
#include <new>

#include "physics/physics_local.h"

namespace physics {
namespace {

// Each block starts with the allocator it came from (null: the ordinary heap), so that a block goes back where it
// came from whichever simulator is being called when Bullet frees it. 16 bytes keep the heap's alignment.
constexpr size_t k_header = 16;

neAllocatorAbstract* g_current = nullptr;
bool g_installed = false;

void* AllocateBlock(size_t _size) {
  neAllocatorAbstract* allocator = g_current;
  void* block = allocator ? allocator->Alloc(_size + k_header, 16) : std::malloc(_size + k_header);
  if (!block) throw std::bad_alloc();
  *static_cast<neAllocatorAbstract**>(block) = allocator;
  return static_cast<char*>(block) + k_header;
}

void FreeBlock(void* _memory) {
  if (!_memory) return;
  void* block = static_cast<char*>(_memory) - k_header;
  neAllocatorAbstract* allocator = *static_cast<neAllocatorAbstract**>(block);
  if (allocator)
    allocator->Free(block);
  else
    std::free(block);
}

}  // namespace

void InstallAllocatorHook() {
  if (g_installed) return;
  btAlignedAllocSetCustom(AllocateBlock, FreeBlock);
  g_installed = true;
}

allocator_scope_c::allocator_scope_c(neAllocatorAbstract* _allocator) : previous_(g_current) { g_current = _allocator; }

allocator_scope_c::~allocator_scope_c() { g_current = previous_; }

}  // namespace physics
