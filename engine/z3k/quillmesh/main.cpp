#include "core/core_startup.h"
#include "quillmesh.h"

int main(int _argc, char** _argv) {
  CoreStartup();  // every name a script gives then reads from and writes to the disk
  return QuillmeshMain(_argc, _argv, RegisterToolLibraries);
}
