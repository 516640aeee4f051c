// Start-up of the core library. Every program calls CoreStartup first: it makes the plain-disk loader and saver
// current (once; later calls do nothing), so that names open disk files until another loader is made current.
#pragma once

void CoreStartup();
