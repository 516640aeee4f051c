// One function that hears of every entity, surface and mesh as it is destroyed, so that a layer above (the script
// bindings) can forget the objects it handed out. The scene graph owns the pointer; nothing is installed by default.
#pragma once

// Called with the object's address as the destroyed class sees it (entity_c*, surface_c* or mesh_c*).
using destruction_hook_t = void (*)(const void* _object);

void SetDestructionHook(destruction_hook_t _hook);
destruction_hook_t GetDestructionHook();
// Runs the installed hook, if any.
void NotifyDestroyed(const void* _object);
