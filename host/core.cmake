# kelvarin_core: the GTK/WebKit-free part of the host (pack store, read_pack_json, asset scheme stages,
# page assets), plus the build steps that embed the page and draw the icons.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(simdjson REQUIRED)

set(KELVARIN_PAGE_DIR ${PROJECT_SOURCE_DIR}/page)
set(kelvarin_page_files ${KELVARIN_PAGE_DIR}/index.html ${KELVARIN_PAGE_DIR}/qz-pack-loader.js)
set(kelvarin_embedded_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded_page_files.cpp)

add_executable(kelvarin_embed_files ${CMAKE_CURRENT_LIST_DIR}/embed/embed_files.cpp)
target_link_libraries(kelvarin_embed_files PRIVATE ZLIB::ZLIB kelvarin_warnings)

add_custom_command(
  OUTPUT ${kelvarin_embedded_cpp}
  COMMAND kelvarin_embed_files ${kelvarin_embedded_cpp}
          /index.html=${KELVARIN_PAGE_INDEX_HTML}
          /qz-pack-loader.js=${KELVARIN_PAGE_LOADER_JS}
  DEPENDS kelvarin_embed_files kelvarin_page ${KELVARIN_PAGE_INDEX_HTML} ${KELVARIN_PAGE_LOADER_JS}
  COMMENT "Embedding the page files"
  VERBATIM)

# The pack-relative path rule alone, so the pack checker applies the host's rule without the rest.
add_library(kelvarin_pack_path STATIC ${CMAKE_CURRENT_LIST_DIR}/pack_path.cpp)
target_include_directories(kelvarin_pack_path PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kelvarin_pack_path PRIVATE kelvarin_warnings)

add_library(kelvarin_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/shared_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pack_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_pack_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/byte_range.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_scheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_assets.cpp
  ${kelvarin_embedded_cpp})
target_include_directories(kelvarin_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kelvarin_core PUBLIC kelvarin_pack_path simdjson::simdjson PRIVATE ZLIB::ZLIB kelvarin_warnings)

# The icon, drawn at build time: kelvarin-{16,24,32,48,64,256}.png and kelvarin.ico in KELVARIN_ICON_DIR.
set(KELVARIN_ICON_DIR ${CMAKE_BINARY_DIR}/host/resources/icons CACHE INTERNAL "Generated icon images")
set(KELVARIN_ICON_SIZES 16 24 32 48 64 256 CACHE INTERNAL "Sizes of the generated icon images")
set(KELVARIN_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/resources CACHE INTERNAL "Desktop entry, .rc and manifest")
set(kelvarin_icon_files ${KELVARIN_ICON_DIR}/kelvarin.ico)
foreach(size IN LISTS KELVARIN_ICON_SIZES)
  list(APPEND kelvarin_icon_files ${KELVARIN_ICON_DIR}/kelvarin-${size}.png)
endforeach()

add_executable(kelvarin_make_icons ${CMAKE_CURRENT_LIST_DIR}/resources/make_icons.cpp)
target_link_libraries(kelvarin_make_icons PRIVATE PNG::PNG kelvarin_warnings)
add_custom_command(
  OUTPUT ${kelvarin_icon_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVARIN_ICON_DIR}
  COMMAND kelvarin_make_icons ${KELVARIN_ICON_DIR}
  DEPENDS kelvarin_make_icons
  COMMENT "Drawing the icons"
  VERBATIM)
add_custom_target(kelvarin_icons ALL DEPENDS ${kelvarin_icon_files})
