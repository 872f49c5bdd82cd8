#pragma once
// The ODBC API (sql.h, sqlext.h) as the kit calls it: unixODBC here,
// odbc32 on Windows, where the headers need the Windows types declared
// first. Code above the platform layer includes this instead of the ODBC
// headers themselves.
//
// The calls are the plain (ANSI) names: UNICODE is never defined for the
// kit, so SQLDriverConnect stays SQLDriverConnect and does not become the
// wide form.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
