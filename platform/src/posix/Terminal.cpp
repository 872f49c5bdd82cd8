#include "platform/Terminal.h"

#include <unistd.h>

namespace zqm::platform {

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace zqm::platform
