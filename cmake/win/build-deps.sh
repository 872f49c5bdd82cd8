#!/usr/bin/env bash
# Builds the libraries that Debian ships no mingw-w64 package of, for both
# Windows targets, once, from Debian's own sources:
#   minizip     zlib's contrib/minizip (apt-get source zlib)
#   GMP         apt-get source gmp
#   GoogleTest  /usr/src/googletest (package googletest)
# zlib itself comes from libz-mingw-w64-dev.
#
#   cmake/win/build-deps.sh [CACHE]
# CACHE defaults to .cache/win-deps in the source tree (git ignores .cache/);
# each target gets CACHE/<triplet>/{include,lib} and a stamp file, and a
# target whose stamp is there is not built again. The sources are fetched
# into CACHE/src. Needs the deb-src line that ./zqm setup adds.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CACHE=${1:-${ZQM_WIN_DEPS:-$ROOT/.cache/win-deps}}
JOBS=${ZQM_JOBS:-$(nproc)}
# Bump when what is built changes, so old caches are rebuilt.
STAMP_VERSION=1
TRIPLETS=(i686-w64-mingw32 x86_64-w64-mingw32)

log() { printf 'build-deps: %s\n' "$*" >&2; }

mkdir -p "$CACHE/src"
all_built=1
for t in "${TRIPLETS[@]}"; do
  [ "$(cat "$CACHE/$t/stamp" 2>/dev/null)" = "$STAMP_VERSION" ] || all_built=0
done
if [ $all_built -eq 1 ]; then
  exit 0
fi

fetch_source() { # package -> prints the unpacked folder
  local pkg=$1 dir
  dir=$(find "$CACHE/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort | tail -n 1)
  if [ -z "$dir" ]; then
    log "fetching the Debian source of $pkg"
    (cd "$CACHE/src" && apt-get source -qq "$pkg" >/dev/null 2>&1) || {
      log "apt-get source $pkg failed: is the deb-src line of ./zqm setup there (and apt-get update run)?"
      exit 1
    }
    dir=$(find "$CACHE/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort | tail -n 1)
  fi
  [ -n "$dir" ] || { log "no unpacked source of $pkg in $CACHE/src"; exit 1; }
  printf '%s\n' "$dir"
}

ZLIB_SRC=$(fetch_source zlib)
GMP_SRC=$(fetch_source gmp)
GTEST_SRC=/usr/src/googletest
[ -f "$GTEST_SRC/CMakeLists.txt" ] || { log "$GTEST_SRC is missing (package googletest)"; exit 1; }

build_minizip() { # triplet prefix
  local t=$1 prefix=$2 work=$CACHE/work/$1/minizip
  rm -rf "$work" && mkdir -p "$work"
  local m=$ZLIB_SRC/contrib/minizip
  # ioapi, unzip and zip are what the kit calls; iowin32 gives the wide-name
  # file functions on Windows.
  local f
  for f in ioapi unzip zip iowin32; do
    "$t-gcc" -O2 -DNOUNCRYPT=0 -I"$prefix/include" -I/usr/"$t"/include -c "$m/$f.c" -o "$work/$f.o"
  done
  "$t-ar" rcs "$prefix/lib/libminizip.a" "$work"/*.o
  mkdir -p "$prefix/include/minizip"
  cp "$m"/{ioapi.h,unzip.h,zip.h,iowin32.h,crypt.h} "$prefix/include/minizip/"
}

# The generic C code, without the assembly routines (those need m4 and add
# speed the kit's one modular power on a small list does not need). Only the
# cycle counter of GMP's own speed tools is still an .asm file, and those
# tools are not built: M4=true satisfies configure without the m4 package.
build_gmp() { # triplet prefix
  local t=$1 prefix=$2 work=$CACHE/work/$1/gmp
  rm -rf "$work" && mkdir -p "$work"
  # Debian's DFSG source has no doc/ but keeps the generated configure that
  # lists it (its own build regenerates configure); a stub stands in, and
  # the library and its header are taken.
  [ -f "$GMP_SRC/doc/Makefile.in" ] || { mkdir -p "$GMP_SRC/doc" && printf 'all:\n.DEFAULT:\n\t@:\n' > "$GMP_SRC/doc/Makefile.in"; }
  (cd "$work" && M4=true "$GMP_SRC/configure" --host="$t" --build="$(gcc -dumpmachine)" --prefix="$prefix" \
      --disable-shared --enable-static --disable-cxx --disable-assembly >/dev/null &&
    make -s -j"$JOBS" >/dev/null)
  cp "$work/.libs/libgmp.a" "$prefix/lib/"
  cp "$work/gmp.h" "$prefix/include/"
}

build_gtest() { # triplet prefix
  local t=$1 prefix=$2 work=$CACHE/work/$1/googletest
  rm -rf "$work" && mkdir -p "$work"
  cmake -S "$GTEST_SRC" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-${t%%-*}.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work" -j "$JOBS" >/dev/null
  cmake --install "$work" >/dev/null
}

for t in "${TRIPLETS[@]}"; do
  prefix=$CACHE/$t
  [ "$(cat "$prefix/stamp" 2>/dev/null)" = "$STAMP_VERSION" ] && continue
  log "building minizip, GMP and GoogleTest for $t into $prefix"
  rm -rf "$prefix" && mkdir -p "$prefix/include" "$prefix/lib"
  start=$SECONDS
  build_minizip "$t" "$prefix"
  build_gmp "$t" "$prefix"
  build_gtest "$t" "$prefix"
  echo "$STAMP_VERSION" > "$prefix/stamp"
  log "$t done in $((SECONDS - start)) s"
done
rm -rf "$CACHE/work"
