# What `cmake --install` puts where, and the packages CPack makes of it
# (bash scripts/package.sh makes all three; docs/packaging.md):
#   Linux:   tarnwick_VERSION_amd64.deb and tarnwick-VERSION-Linux.tar.gz, both
#            holding bin/tarnwick, its manual page, the copyright file and the changelog;
#   Windows: tarnwick-VERSION-win64.zip, Tarnwick.exe with README, LICENSE and the
#            licences of the libraries linked into the programs, and bin/tarnwick.exe.
# VERSION is project(VERSION) everywhere. Included after add_subdirectory(src),
# so that the targets exist.
include(GNUInstallDirs)

set(TARNWICK_PACKAGE_NAME tarnwick)
set(TARNWICK_MAINTAINER "The Tarnwick developers <developers@tarnwick.example.org>")
set(TARNWICK_HOMEPAGE "https://tarnwick.example.org")

if(WIN32)
  # The window program is unpacked and run where it lies, README and licences
  # beside it. The command-line tool stays in bin/ (install(TARGETS tarnwick)):
  # Windows does not tell Tarnwick.exe from tarnwick.exe, so the two cannot
  # share a folder, and bin/ is the folder to put on PATH.
  if(TARGET tarnwick_gui)
    install(TARGETS tarnwick_gui RUNTIME DESTINATION .)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)
elseif(TARGET tarnwick)
  # Debian wants the manual page and the changelog compressed with gzip -9n (no
  # name, no time stamp, so the same input gives the same bytes).
  find_program(TARNWICK_GZIP gzip REQUIRED)
  set(man_page ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.1)
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
  configure_file(${PROJECT_SOURCE_DIR}/docs/tarnwick.1 ${man_page} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${changelog} COPYONLY)

  # The changelog's latest entry names the version being packaged.
  file(READ ${changelog} changelog_text LIMIT 200)
  string(REGEX MATCH "^[^\n]*" changelog_head "${changelog_text}")
  string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
  if(NOT changelog_head MATCHES "^tarnwick \\(${version_pattern}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog: its first entry must be for version "
                        "${PROJECT_VERSION} (project(VERSION)); it begins \"${changelog_head}\"")
  endif()

  add_custom_command(OUTPUT ${man_page}.gz
    COMMAND ${TARNWICK_GZIP} -9nkf ${man_page}
    DEPENDS ${man_page}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${TARNWICK_GZIP} -9nkf ${changelog}
    DEPENDS ${changelog}
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(tarnwick_package_docs ALL DEPENDS ${man_page}.gz ${changelog}.gz)

  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TARNWICK_PACKAGE_NAME})
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${changelog}.gz DESTINATION ${doc_dir})

  # An option added to the tool without an entry in the manual page fails the tests.
  if(TARNWICK_BUILD_TESTS)
    add_test(NAME man_page.documents_every_option_of_help
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-man-page.sh $<TARGET_FILE:tarnwick>
              ${PROJECT_SOURCE_DIR}/docs/tarnwick.1)
  endif()
endif()

set(CPACK_PACKAGE_NAME ${TARNWICK_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TARNWICK_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract the media of Game Maker 5.3a, 6.x and 7.0 projects")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME Linux)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWICK_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARNWICK_HOMEPAGE}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The extended description; the synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tarnwick reads Game Maker 5.3a (.gmd), 6.0/6.1 (.gm6) and 7.0 (.gmk)
project files and writes the media stored in them to a folder as ordinary
files, byte for byte as the project stores them: the loading images, the
game icon, every sound, every sub-image of every sprite and every
background. It can also list what a project holds, test it for damage
without writing anything, and report in JSON for scripts.")
endif()

include(CPack)
