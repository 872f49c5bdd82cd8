#include "agent/update/SUpdater.h"

namespace zqm {

std::uint8_t SUpdater::StartUpdateRun(const char*) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return kRunNotStarted;
}

bool SUpdater::UpdateInProgress() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return false;
}

void SUpdater::UpdateSessionClosed(SManagedSession*) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
}

}  // namespace zqm
