// zqm-wine-keeper: holds the Wine session of a Windows test run open, so
// that services and the warm session survive between tests
// (cmake/ZqmWine.cmake); it is ended with the session.
#include "platform/Time.h"

int main() {
    for (;;) zqm::platform::SleepMs(60000);
}
