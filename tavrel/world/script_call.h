// Calls into the mission script on behalf of a game object.
#pragma once

#include <initializer_list>
#include <string>

class game_object_c;

// Calls the global function _name of the object's script with numeric arguments, within the script's limits and
// the budget of the script code running now, if any (a command that damages an object). A name that is not a
// function is skipped. A script error throws, as the mission's own callbacks do: it reaches the running script as
// its error, or leaves the frame and ends the mission.
void CallScript(const game_object_c& _object, const std::string& _name, std::initializer_list<double> _args);
