# Everything `cmake --install` puts beside the two programs (they install themselves from
# src/cli and src/gui), and the Debian package that CPack makes of it (`cpack -G DEB` in the
# build folder; scripts/package does the whole Release build).

set(QUARVEL_HOMEPAGE "https://quarvel.org" CACHE STRING
    "The project's web address, named in the AppStream metainfo and the package")
set(QUARVEL_MAINTAINER "Quarvel developers <developers@quarvel.org>" CACHE STRING
    "The Debian package's maintainer field")

set(QUARVEL_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)
set(QUARVEL_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(QUARVEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quarvel)
find_program(QUARVEL_GZIP gzip REQUIRED)

# The menu entry, its icon (scalable, and rendered by scripts/render-icons at the usual
# sizes) and the AppStream description of the application.
install(FILES ${QUARVEL_PACKAGING_SOURCE}/${QUARVEL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${QUARVEL_PACKAGING_SOURCE}/icons/${QUARVEL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${QUARVEL_PACKAGING_SOURCE}/icons/${QUARVEL_APP_ID}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${QUARVEL_APP_ID}.png)
endforeach()
configure_file(${QUARVEL_PACKAGING_SOURCE}/${QUARVEL_APP_ID}.metainfo.xml.in
               ${QUARVEL_PACKAGING_OUT}/${QUARVEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${QUARVEL_PACKAGING_OUT}/${QUARVEL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

# Manual pages, with the version and release date filled in, compressed as Debian keeps them
# (gzip -9 without a name or time stamp, so that two builds give the same bytes).
set(QUARVEL_COMPRESSED)
foreach(page quarvel.1 quarvel-cli.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in ${QUARVEL_PACKAGING_OUT}/${page} @ONLY)
  list(APPEND QUARVEL_COMPRESSED ${QUARVEL_PACKAGING_OUT}/${page}.gz)
  install(FILES ${QUARVEL_PACKAGING_OUT}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${QUARVEL_PACKAGING_SOURCE}/quarvel-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME quarvel-cli)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${QUARVEL_DOC_DIR})

# Only in the Debian package: the copyright file and the changelog that Debian's policy asks
# for (the component is left out of a plain `cmake --install`).
execute_process(COMMAND date -u -R -d "${QUARVEL_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE QUARVEL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE QUARVEL_LICENSE_TEXT)
# Copyright-format's license text: each line indented by one space, empty lines as " .".
string(REGEX REPLACE "\n$" "" QUARVEL_LICENSE_TEXT "${QUARVEL_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" QUARVEL_LICENSE_TEXT "${QUARVEL_LICENSE_TEXT}")
string(REPLACE "\n" "\n " QUARVEL_LICENSE_TEXT " ${QUARVEL_LICENSE_TEXT}")
configure_file(${QUARVEL_PACKAGING_SOURCE}/debian/copyright.in
               ${QUARVEL_PACKAGING_OUT}/copyright @ONLY)
configure_file(${QUARVEL_PACKAGING_SOURCE}/debian/changelog.in
               ${QUARVEL_PACKAGING_OUT}/changelog @ONLY)
list(APPEND QUARVEL_COMPRESSED ${QUARVEL_PACKAGING_OUT}/changelog.gz)
install(FILES ${QUARVEL_PACKAGING_OUT}/copyright ${QUARVEL_PACKAGING_OUT}/changelog.gz
        DESTINATION ${QUARVEL_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)

foreach(compressed ${QUARVEL_COMPRESSED})
  string(REGEX REPLACE "\\.gz$" "" plain ${compressed})
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${QUARVEL_GZIP} -9nkf ${plain}
                     DEPENDS ${plain}
                     COMMENT "Compressing ${plain}")
endforeach()
add_custom_target(quarvel_packaging_files ALL DEPENDS ${QUARVEL_COMPRESSED})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvel)
set(CPACK_PACKAGE_VENDOR "Quarvel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUARVEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download measurement series into Excel 97-2003 workbooks")
# The extended description; CPack puts the summary line before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quarvel downloads a table of measurement data (CSV over HTTP) for a data
source picked from a list of links, a date range and an aggregation term,
shows it in a grid and writes it as an Excel 97-2003 workbook (.xls); a
workbook that is there already gets a further sheet.
.
quarvel-cli runs the same download and export from the command line, and
converts, dumps and edits .xls workbooks.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUARVEL_HOMEPAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link come from dpkg-shlibdeps; libcurl is loaded with dlopen when
# the first download starts, so it is named here. xdg-open opens folders and workbooks.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)
