/*
 * Runs the module once with the host installed, uninstalls it afterwards, and turns a Hangup into
 * its exit status.
 */
#include "frame/browse.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "host/run_module.h"
#include "host/services.h"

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
