/*
 * Holds the one ModuleState object and resets it by assigning a fresh one.
 */
#include "frame/module_state.h"

ModuleState moduleState;

void ResetModule() { moduleState = ModuleState{}; }
