#include "core/core_startup.h"

#include "core/file_loader.h"

void CoreStartup() {
  // Made on first use and never destroyed, so files saved by static objects at exit still find a saver.
  static ill_access_c* loader = new ill_access_c;
  static disk_saver_c* saver = new disk_saver_c;
  (void)loader;
  (void)saver;
}
