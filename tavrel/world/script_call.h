// Calls into the mission script on behalf of a game object.
#pragma once

#include <initializer_list>
#include <string>

class game_object_c;

// Calls the global function _name of the object's script with numeric arguments. A name that is not a function is
// skipped. A script error is logged and dropped: one broken mission callback must not end the game.
void CallScript(const game_object_c& _object, const std::string& _name, std::initializer_list<double> _args);
