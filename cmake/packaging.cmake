# Installation extras and the Debian package (`cpack -G DEB` in the build directory). The programs, the desktop
# entry and the icons have their install rules beside their targets; this adds the AppStream metainfo, the man
# pages and the pack format, and describes the package.

set(KELVARIN_HOMEPAGE "https://kelvarin.org/" CACHE STRING "Project home page, named by the package and the metainfo")
set(KELVARIN_SCREENSHOT_URL "${KELVARIN_HOMEPAGE}screenshots/window.png" CACHE STRING
    "Published copy of docs/window.png, the screenshot software centres show")
set(KELVARIN_MAINTAINER "Kelvarin developers <maintainers@kelvarin.org>" CACHE STRING "The package's Maintainer")
# Fixed, not the build's date, so that two builds describe the same release alike.
set(KELVARIN_RELEASE_DATE "2026-12-19")

set(kelvarin_packaging_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/org.kelvarin.Kelvarin.metainfo.xml.in
               ${kelvarin_packaging_dir}/org.kelvarin.Kelvarin.metainfo.xml @ONLY)
install(FILES ${kelvarin_packaging_dir}/org.kelvarin.Kelvarin.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Man pages go in compressed, as Debian keeps them; configure_file re-runs this when a page changes.
foreach(page kelvarin kelvarin-pack)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in ${kelvarin_packaging_dir}/${page}.1 @ONLY)
  file(ARCHIVE_CREATE OUTPUT ${kelvarin_packaging_dir}/${page}.1.gz PATHS ${kelvarin_packaging_dir}/${page}.1
       FORMAT raw COMPRESSION GZip)
  install(FILES ${kelvarin_packaging_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/pack-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian's machine-readable copyright file. Its licence text is LICENSE's permission notice (everything after
# the copyright line), in the format's layout: each line indented by one space, an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kelvarin_license)
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n*" "" kelvarin_license "${kelvarin_license}")
string(STRIP "${kelvarin_license}" kelvarin_license)
string(REPLACE "\n\n" "\n.\n" kelvarin_license "${kelvarin_license}")
string(REPLACE "\n" "\n " KELVARIN_LICENSE_BODY " ${kelvarin_license}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${kelvarin_packaging_dir}/copyright @ONLY)
install(FILES ${kelvarin_packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kelvarin developers")
set(CPACK_PACKAGE_CONTACT ${KELVARIN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browser for the world maps of an online role-playing game")
# The long description below the summary line; CPack indents it and marks the blank line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kelvarin lists every map of a game world by category, shows the selected map's
isometric picture with pan and zoom, pins its gates, NPCs, encounter and
gathering zones and dungeon entrances, and walks from map to map through the
gates while the music follows.

The game content comes from two content packs that are not part of this
package. kelvarin-pack makes a demo world and checks packs.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KELVARIN_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# kelvarin_{version}_{arch}.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries come from the binaries; the music needs GStreamer's WAV and MP3 elements and an audio sink,
# which WebKitGTK loads at run time and so no binary names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, libsqlite3-0")
# The page's texts are Chinese and its badges emoji; ALSA output where no sound server runs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji, gstreamer1.0-alsa")
include(CPack)
