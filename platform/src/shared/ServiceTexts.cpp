// The texts of the service manager's results and states, the same on both
// systems (the results are the Windows error numbers on both).
#include "platform/ServiceManager.h"

namespace zqm::platform {

const char* ServiceErrorText(std::uint32_t error) {
    switch (error) {
        case kErrorSuccess:
            return "the operation completed successfully";
        case kErrorFileNotFound:
            return "the executable file cannot be found";
        case kErrorAccessDenied:
            return "access is denied";
        case kErrorNotEnoughMemory:
            return "not enough memory";
        case kErrorInvalidParameter:
            return "a parameter is invalid";
        case kErrorInvalidName:
            return "the service name is invalid";
        case kErrorBadExeFormat:
            return "the executable file is not a valid program";
        case 1052:  // ERROR_INVALID_SERVICE_CONTROL
            return "the service cannot accept the control now";
        case 1053:  // ERROR_SERVICE_REQUEST_TIMEOUT
            return "the service did not respond in time";
        case kErrorServiceAlreadyRunning:
            return "the service is already running";
        case kErrorServiceDisabled:
            return "the service is disabled";
        case kErrorServiceDoesNotExist:
            return "the service does not exist";
        case kErrorServiceNotActive:
            return "the service has not been started";
        case kErrorDatabaseDoesNotExist:
            return "the service database cannot be opened";
        case kErrorServiceMarkedForDelete:
            return "the service has been marked for deletion";
        case kErrorServiceExists:
            return "the service already exists";
        default:
            return "unknown error";
    }
}

const char* ServiceStateName(std::uint32_t state) {
    switch (state) {
        case kServiceStopped:
            return "STOPPED";
        case kServiceStartPending:
            return "START_PENDING";
        case kServiceStopPending:
            return "STOP_PENDING";
        case kServiceRunning:
            return "RUNNING";
        case kServiceContinuePending:
            return "CONTINUE_PENDING";
        case kServicePausePending:
            return "PAUSE_PENDING";
        case kServicePaused:
            return "PAUSED";
        default:
            return "UNKNOWN";
    }
}

}  // namespace zqm::platform
