#include "net/session/SStepSends.h"

#include "net/session/SSession.h"

namespace zqm {

namespace {

thread_local SStepSends* t_step = nullptr;

}  // namespace

SStepSends::SStepSends(SSession* session) : m_session(session), m_outer(t_step) { t_step = this; }

SStepSends::~SStepSends() {
    t_step = m_outer;
    if (m_held) m_session->FlushSends();
}

bool SStepSends::Holds(const SSession* session) {
    SStepSends* step = t_step;
    if (step == nullptr || step->m_session != session) return false;
    step->m_held = true;
    return true;
}

}  // namespace zqm
