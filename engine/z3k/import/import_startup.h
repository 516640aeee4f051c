// Start-up of the import library: installs the importers into the scene graph's readers, so that a scene read by
// name can come from a foreign file. Programs that read scenes call it once, after CoreStartup().
#pragma once

void ImportStartup();
