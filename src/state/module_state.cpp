/*
 * Defines the one state object, reset by assignment so that references to its members stay valid.
 */
#include "state/module_state.h"

ModuleState moduleState;

void ResetModule() { moduleState = ModuleState{}; }
