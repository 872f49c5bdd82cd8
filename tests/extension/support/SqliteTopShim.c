/*
 * Test-only: lets the SQLite test database take the SQL Server form
 * "select top N <rest>" that the extension sends, by rewriting it to SQLite's
 * "select <rest> limit N" on its way into SQLite. Nothing else is changed.
 *
 * The game database is SQL Server; the tests stand SQLite behind the real
 * ODBC driver manager and the real SQLite ODBC driver in its place, and
 * SQLite has no "top". This library is loaded into the test process (or the
 * stand-in host) with global symbol scope before the driver, so the driver's
 * calls of sqlite3_prepare_v2 resolve here; the call is forwarded to the real
 * SQLite library with the rewritten text. The extension's query text stays
 * exactly as it is.
 */
#include <ctype.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

typedef struct sqlite3 sqlite3;
typedef struct sqlite3_stmt sqlite3_stmt;
typedef int (*PrepareFn)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);

static PrepareFn RealPrepare(void) {
    static PrepareFn real = NULL;
    if (real == NULL) {
        void* library = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library != NULL) real = (PrepareFn)dlsym(library, "sqlite3_prepare_v2");
    }
    return real;
}

static const char* SkipSpace(const char* p, const char* end) {
    while (p < end && isspace((unsigned char)*p)) ++p;
    return p;
}

static int Word(const char* p, const char* end, const char* word) {
    size_t n = strlen(word);
    if ((size_t)(end - p) < n || strncasecmp(p, word, n) != 0) return 0;
    return p + n == end || isspace((unsigned char)p[n]);
}

/* "select top N rest" -> "select rest limit N"; NULL when the text has another form. */
static char* Rewrite(const char* sql, const char* end) {
    const char* p = SkipSpace(sql, end);
    if (!Word(p, end, "select")) return NULL;
    p = SkipSpace(p + 6, end);
    if (!Word(p, end, "top")) return NULL;
    p = SkipSpace(p + 3, end);
    const char* digits = p;
    while (p < end && isdigit((unsigned char)*p)) ++p;
    if (p == digits || p == end || !isspace((unsigned char)*p)) return NULL;
    const size_t digitCount = (size_t)(p - digits);
    const char* rest = SkipSpace(p, end);
    const char* restEnd = end;
    while (restEnd > rest && (isspace((unsigned char)restEnd[-1]) || restEnd[-1] == ';')) --restEnd;
    const size_t restLength = (size_t)(restEnd - rest);
    char* out = malloc(7 + restLength + 7 + digitCount + 1);
    if (out == NULL) return NULL;
    char* w = out;
    memcpy(w, "select ", 7);
    w += 7;
    memcpy(w, rest, restLength);
    w += restLength;
    memcpy(w, " limit ", 7);
    w += 7;
    memcpy(w, digits, digitCount);
    w += digitCount;
    *w = '\0';
    return out;
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement,
                       const char** tail) {
    PrepareFn real = RealPrepare();
    if (real == NULL) return 1; /* SQLITE_ERROR */
    const char* end = sql + (bytes >= 0 ? strnlen(sql, (size_t)bytes) : strlen(sql));
    char* rewritten = Rewrite(sql, end);
    if (rewritten == NULL) return real(db, sql, bytes, statement, tail);
    const int rc = real(db, rewritten, -1, statement, NULL);
    free(rewritten);
    if (tail != NULL) *tail = end; /* the whole original text was one statement */
    return rc;
}
