#!/usr/bin/env bash
# The Windows build installed as a user installs it, and the user's program built against
# that prefix alone, through pkg-config and through CMake's package, both run under Wine.
#
#   installed.sh BUILD_DIR SOURCE_DIR WORK_DIR VERSION WINE
set -euo pipefail
build=$1 src=$2 work=$3 version=$4 wine=$5
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig PKG_CONFIG_LIBDIR=$work/prefix/lib/pkgconfig
# shellcheck disable=SC2046
x86_64-w64-mingw32-g++-posix -std=c++20 -static -o "$work/by-pkg-config.exe" \
  "$src/tests/consumer/consumer.cpp" $(pkg-config --cflags --libs sonvel)
cat >"$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(user CXX)
find_package(Sonvel $version REQUIRED)
add_executable(by-cmake "$src/tests/consumer/consumer.cpp")
target_link_libraries(by-cmake PRIVATE Sonvel::sonvel)
CMAKE
cmake -S "$work" -B "$work/user" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSonvel_DIR="$work/prefix/lib/cmake/Sonvel" >"$work/user.log"
cmake --build "$work/user" >>"$work/user.log"
for exe in "$work/by-pkg-config.exe" "$work/user/by-cmake.exe"; do
  "$wine" "$exe" "Z:$work/tone.wav" "$version"
done
