#pragma once
// The programs of the kit that the patcher starts by name, and the agent
// executable whose replacement also calls for the agent installer.
//
// Threads: constants only.

namespace zqm {

// The patcher itself, started again from the base folder after a package
// replaced it.
inline constexpr const char* kPatcherProgram = "ZQMServer_Patch.exe";
// The agent installer, started with kStartAgentWord after a package
// replaced it or the agent executable.
inline constexpr const char* kAgentInstaller = "ZQMServer_AgentInstall.exe";
inline constexpr const char* kAgentProgram = "ZQMServer_Agent.exe";
inline constexpr const char* kStartAgentWord = "StartAgent";

}  // namespace zqm
