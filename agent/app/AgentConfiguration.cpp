#include "agent/app/AgentConfiguration.h"

#include "common/fs/WorkingDirectory.h"

namespace zqm {

AgentConfigurationResult ReadAgentConfiguration(AgentGlobals& globals) {
    AgentConfigurationResult result;
    result.workingDirectory = SaveWorkingDirectory();
    result.services = globals.ServiceList().Load(kServiceFile);
    globals.ServiceList().OpenChannels();
    result.update = globals.UpdateList().LoadUpdateList(kUpdateFile);
    result.updateServers = globals.UpdateList().LoadUpdateServers(kUpdateServerFile);
    result.shares = globals.ShareList().LoadShares(kShareFile);
    result.install = globals.InstallList().LoadInstallList(kInstallFile);
    return result;
}

}  // namespace zqm
