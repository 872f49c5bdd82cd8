#pragma once
// RunPatch: one patch run over every package of the list, in list order.
// Per package: its log is opened, the package checked, the patcher's own
// files replaced (a new program ends the run and starts a new patcher that
// goes on with this package), its files copied, its SQL schema and then
// data scripts run, and its result and history lines written. A failure is
// logged and counted for its package and never stops the run.
//
// Threads: the patcher's one thread (the window's, inside a button or timer
// handler; or the headless main). Uses the process's PatchInfoConfig, its
// database table and the patch log.
#include "patcher/run/PatchRunHost.h"

namespace zqm {

struct PatchRunResult {
    int packages = 0;   // packages taken up (begin line written)
    int succeeded = 0;  // result line "patch success all"
    int failed = 0;     // result line "patch failed", unreadable, or left out of a restart
    bool restarted = false;
};

PatchRunResult RunPatch(PatchRunHost& host);

}  // namespace zqm
