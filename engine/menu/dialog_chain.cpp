/*
 * Defines the destructor where any_menu_c is complete, as deleting pages requires.
 */
#include "menu/dialog_chain.h"

#include "menu/any_menu.h"

dialog_chain_c::dialog_chain_c(const char* _name) : name(_name) {}

dialog_chain_c::~dialog_chain_c() = default;
