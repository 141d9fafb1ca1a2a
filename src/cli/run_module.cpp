/*
 * Resets the module state before installing the host, and uninstalls it after a normal return or a
 * Hangup.
 */
#include "cli/run_module.h"

#include "frame/browse.h"
#include "host/host.h"
#include "host/services.h"
#include "state/module_state.h"

int RunModule(Host& host) {
  ResetModule();
  InstallHost(&host);
  int status = 0;
  try {
    status = ModuleMain(0, nullptr);
  } catch (const Hangup& hangup) {
    status = hangup.exitStatus;
  }
  InstallHost(nullptr);
  return status;
}
