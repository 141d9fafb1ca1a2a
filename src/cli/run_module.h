#pragma once

class Host;

// Runs the module's main routine on host, from the module's load values,
// and gives the exit status: 0 when the sysop left with Escape, the Hangup
// status when the run was cut short.
int RunModule(Host& host);
