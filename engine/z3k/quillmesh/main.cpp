#include "core/core_startup.h"
#include "quillmesh.h"
#include "z3k/import/import_startup.h"
#include "z3k/z3k_startup.h"

int main(int _argc, char** _argv) {
  CoreStartup();  // every name a script gives then reads from and writes to the disk
  Z3kStartup();
  ImportStartup();
  return QuillmeshMain(_argc, _argv, RegisterToolLibraries);
}
