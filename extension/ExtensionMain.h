#pragma once
// ExtensionMain: the extension's one thread, started when the library is
// loaded into the game server. It reads "Tv.ini" beside the library, installs
// the chat hook when [XSE_Mgr] load is on, waits 10 s, opens the game
// database when [namecolor] Enable is on, and then runs a name-colour round
// every 20 s for the life of the process. A failed open is not retried.
//
// Threads: runs on its own thread and never returns.
// Owns: the settings, the database helper and the extension's log file
// "ExtServer.log" beside the library, all kept until the process ends.

namespace zqm {

[[noreturn]] void ExtensionMain();

}  // namespace zqm
