// For tests: the next noise call builds the tables again from the generator's state at that moment.
#pragma once

void ResetFractalNoiseTables();
