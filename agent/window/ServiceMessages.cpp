#include "agent/window/ServiceMessages.h"

namespace zqm {
namespace {

// The texts, UTF-8 here (the original kept them in code page 949).
constexpr const char* kNoManager =
    "서비스 관리자에 연결할 수 없습니다";  // cannot connect to the service manager
constexpr const char* kNoExecutable =
    "실행 파일을 찾을 수 없습니다";                              // cannot find the executable file
constexpr const char* kNoService = "서비스를 찾을 수 없습니다";  // cannot find the service
constexpr const char* kCannotInstall = "설치할 수 없습니다";
constexpr const char* kCannotDelete = "삭제할 수 없습니다";
constexpr const char* kCannotStart = "시작 할 수 없습니다";
constexpr const char* kCannotStop = "종료 할 수 없습니다";

}  // namespace

const char* ServiceFailureMessage(ServiceOperation operation, ServiceState result) {
    if (result == kServiceStateSuccess) {
        return nullptr;
    }
    if (result == kServiceStateNoManager) {
        return kNoManager;
    }
    switch (operation) {
        case ServiceOperation::Install:
            return result == kServiceStateNoExecutable ? kNoExecutable : kCannotInstall;
        case ServiceOperation::Uninstall:
            return result == kServiceStateNoService ? kNoService : kCannotDelete;
        case ServiceOperation::Start:
            return result == kServiceStateNoService ? kNoService : kCannotStart;
        case ServiceOperation::Stop:
            return result == kServiceStateNoService ? kNoService : kCannotStop;
    }
    return nullptr;
}

}  // namespace zqm
