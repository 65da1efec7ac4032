# Every library the build uses, found once, each under one target name; the folders only link them.
# All come from Debian packages that scripts/install-deps.sh installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Pictures: PNG and WebP for the map pyramids, the demo world's art and the icons; zlib for the embedded page.
find_package(PNG REQUIRED)                                   # PNG::PNG
find_package(ZLIB REQUIRED)                                  # ZLIB::ZLIB
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)     # PkgConfig::WEBP

# Documents: simdjson reads packs, nlohmann builds the bridge's answers and the generator's documents.
find_package(simdjson REQUIRED)                              # simdjson::simdjson
find_package(nlohmann_json 3.10 REQUIRED)                    # nlohmann_json::nlohmann_json

# The world index: ICU folds text for search, xxHash checks its cache file.
find_package(ICU REQUIRED COMPONENTS uc)                     # ICU::uc
find_path(XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
find_library(XXHASH_LIBRARY xxhash REQUIRED)
add_library(xxhash::xxhash UNKNOWN IMPORTED)                 # xxhash::xxhash
set_target_properties(xxhash::xxhash PROPERTIES IMPORTED_LOCATION ${XXHASH_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${XXHASH_INCLUDE_DIR})

# The player's own data (bookmarks, notes, the last place).
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)   # PkgConfig::SQLITE

# The demo world's music as MP3 when LAME is there, WAV otherwise.
find_path(LAME_INCLUDE_DIR lame/lame.h)
find_library(LAME_LIBRARY mp3lame)
if(LAME_INCLUDE_DIR AND LAME_LIBRARY)
  add_library(lame::lame UNKNOWN IMPORTED)                   # lame::lame, when found
  set_target_properties(lame::lame PROPERTIES IMPORTED_LOCATION ${LAME_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${LAME_INCLUDE_DIR})
else()
  message(STATUS "LAME not found: the demo world's music will be WAV only")
endif()

# Tests and benchmarks; the blocking pool the benchmarks measure runs on GLib.
find_package(GTest REQUIRED)                                 # GTest::gtest_main
find_package(benchmark REQUIRED)                             # benchmark::benchmark
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)    # PkgConfig::GLIB

# The desktop host and its window tools (not in sanitizer and fuzz builds of the core).
if(KELVARIN_GUI)
  # libepoxy names the display's GL renderer, from which the shell picks the painting mode.
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 epoxy)  # PkgConfig::WEBKIT
  find_package(X11 REQUIRED)                                 # X11::X11
  find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
  find_program(NODE node REQUIRED)
endif()
