#pragma once
// The SQL steps of a patch run: PatchSqlSchema runs the package's schema
// scripts ("[PATCH_SQL_SCHEMA_LIST]", cut into batches at GO lines) and
// PatchSqlData its data scripts ("[PATCH_SQL_DATA_LIST]", line by line)
// against every server of every target database. Scripts are extracted into
// the shared extraction buffer and run from there. Failures are logged as
// errors of the package; the run does not look at a result.
//
// Threads: the patcher's one thread (inside a patch run).
#include "patcher/zip/PatchPackage.h"

namespace zqm {

void PatchSqlSchema(const char* packagePath);
void PatchSqlData(const char* packagePath);

void ProcessPatchSqlSchema(PackageHandle package, int index, const PackageItem& item);
void ProcessPatchSqlData(PackageHandle package, int index, const PackageItem& item);

}  // namespace zqm
