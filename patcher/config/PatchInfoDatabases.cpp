// The database table's place in the patch-info configuration: the table
// itself is the encrypted database list's (patcher/db); the configuration
// hands it out and its Reset leaves it alone.
#include "patcher/config/PatchInfoConfig.h"
#include "patcher/db/DatabaseTable.h"

namespace zqm {

DatabaseTable& PatchInfoConfig::Databases() { return TheDatabaseTable(); }

}  // namespace zqm
