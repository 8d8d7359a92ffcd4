# Installing: the programs in bin/, the generated game data in
# share/dirtwake/ (where an installed program looks for it), the desktop
# entry, icon, AppStream metadata, demo file type and manual pages; and the
# .deb package (cpack -G DEB in the build folder).
include(GNUInstallDirs)

set(DW_APP_ID net.dirtwake.Dirtwake)
install(TARGETS dirtwake dwtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Debian's games live in PREFIX/games (on the path of every shell): the game
# is there too, as a link to the program in bin/ (which finds the data).
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games\")
  file(CREATE_LINK ../${CMAKE_INSTALL_BINDIR}/dirtwake \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games/dirtwake\" SYMBOLIC)")
install(TARGETS dwserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(DW_DATA)
  # Everything the generator and the line learning wrote beside the programs,
  # but the programs themselves and the icons (they go to the desktop's
  # folders below).
  install(DIRECTORY ${DW_DATA_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/dirtwake
    PATTERN "dirtwake" EXCLUDE PATTERN "dwtool" EXCLUDE PATTERN "dwserver" EXCLUDE PATTERN "icons" EXCLUDE)
  foreach(size 16 24 32 48 64 128 256 512)
    install(FILES ${DW_DATA_DIR}/icons/dirtwake-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${DW_APP_ID}.png)
  endforeach()
endif()
install(FILES ${CMAKE_SOURCE_DIR}/dist/${DW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/dist/${DW_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/dist/${DW_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME ${DW_APP_ID}.xml)

# The Debian package: its dependencies are the shared libraries the programs
# link (dpkg-shlibdeps), its documentation the copyright and changelog
# Debian's policy asks for.
set(DW_DEB_DOC ${CMAKE_BINARY_DIR}/deb-doc)
file(MAKE_DIRECTORY ${DW_DEB_DOC})
configure_file(${CMAKE_SOURCE_DIR}/dist/copyright ${DW_DEB_DOC}/copyright COPYONLY)
add_custom_command(OUTPUT ${DW_DEB_DOC}/changelog.gz
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/dist/changelog > ${DW_DEB_DOC}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/changelog)
add_custom_target(debdoc ALL DEPENDS ${DW_DEB_DOC}/changelog.gz)
install(FILES ${DW_DEB_DOC}/copyright ${DW_DEB_DOC}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dirtwake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Dirtwake developers <developers@dirtwake.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "motocross racing simulator")
set(CPACK_PACKAGE_DESCRIPTION "Dirtwake is a motocross racing simulator. A rider and bike are seven rigid
bodies stepped 128 times a second; the tyres, suspension, engine, rider and
the ruts the wheels dig are the game's own force models. Races of up to 160
riders against robots on learnt lines, demos with rewind, time trials, points
series, multiplayer on a race server of your own, synthesised engine sound
and a track editor. The game data is generated at build time.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)

# The manual pages, made from the programs' own option and command tables so
# they cannot drift from them.
set(DW_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${DW_MAN_DIR})
set(DW_MAN_PAGES)
foreach(page dirtwake:6 dwtool:1 dwserver:6)
  string(REPLACE ":" ";" parts ${page})
  list(GET parts 0 program)
  list(GET parts 1 section)
  set(out ${DW_MAN_DIR}/${program}.${section}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_SOURCE_DIR}/dist/make-man ${CMAKE_SOURCE_DIR}/dist/${program}.${section}.in ${out}
            ${PROJECT_VERSION} ${DW_RELEASE_DATE} $<TARGET_FILE:${program}>
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/dist/${program}.${section}.in ${CMAKE_SOURCE_DIR}/dist/make-man)
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND DW_MAN_PAGES ${out})
endforeach()
add_custom_target(manpages ALL DEPENDS ${DW_MAN_PAGES})
