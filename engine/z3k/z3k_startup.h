// Start-up of the scene-graph library. Every program that uses it calls Z3kStartup once, after CoreStartup(): it
// fills the channel field table with each class's range, so that stored channel ids bind before any object exists.
#pragma once

void Z3kStartup();
