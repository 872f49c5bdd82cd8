// The agent's start-up read as a program of its own, started by the tests in
// a chosen current directory: reads the five files, reports what it found,
// then moves its current directory elsewhere (as file serving does for a
// while) and writes the service and update lists back.
//   agent_startup_helper <other folder>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "agent/app/AgentConfiguration.h"
#include "common/fs/WorkingDirectory.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto globals = std::make_unique<zqm::AgentGlobals>();
    const zqm::AgentConfigurationResult read = zqm::ReadAgentConfiguration(*globals);
    int mapped = 0;
    for (int i = 0; i < globals->ServiceList().Count(); ++i) {
        const auto& channel = globals->ServiceList().At(i).channel;
        if (channel != nullptr && channel->IsMapped()) ++mapped;
    }
    std::printf("wd %s\n", zqm::WorkingDirectory());
    std::printf("read %d %d %d %d %d %d\n", read.workingDirectory, read.services, read.update,
                read.updateServers, read.shares, read.install);
    std::printf("counts %d %d %d %d %d channels %d\n", globals->ServiceList().Count(),
                globals->UpdateList().UpdateCount(), globals->UpdateList().ServerCount(),
                globals->ShareList().Count(), globals->InstallList().Count(), mapped);

    if (!zqm::ChangeDirectory(argv[1])) return 3;
    const std::string name = std::string("wd_added_") + std::to_string(::getpid());
    globals->ServiceList().AddOrReplace(name.c_str(), "Added", "Added", "bin/added.exe");
    const bool services = globals->ServiceList().Save(zqm::ServiceFilePath().c_str());
    globals->UpdateList().AddOrReplaceUpdateItem("added", "bin", "update\\bin");
    const bool update = globals->UpdateList().SaveUpdateList(zqm::UpdateFilePath().c_str());
    std::printf("saved %d %d\n", services, update);
    return 0;
}
