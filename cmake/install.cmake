# Installation and the Debian package.
#
# `cmake --install build` (or with --prefix / DESTDIR) installs the program, its desktop entry
# (the handler of the deep-link schemes), its icons in the hicolor sizes and the package's
# copyright and changelog; nothing else of the tree is installed (no tests, no test host).
# `scripts/package` makes the Debian package from the built tree with CPack (see
# docs/packaging.md).

include(GNUInstallDirs)

set(PEXALO_PRODUCT_NAME "Pexalo")
set(PEXALO_PACKAGE_NAME "pexalo")
set(PEXALO_EXECUTABLE_NAME "pexalo")
set(PEXALO_DEEP_LINK_SCHEME "pexalo")
set(PEXALO_PACKAGE_MAINTAINER "Pexalo <packages@pexalo.example>" CACHE STRING "Maintainer field of the Debian package")
set(PEXALO_ICON_SIZES 16 22 24 32 48 64 128 256 512)

set(PEXALO_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PEXALO_PACKAGING_DIR})

# The desktop entry, named after the application identifier.
set(PEXALO_DESKTOP_ENTRY ${PEXALO_PACKAGING_DIR}/${PEXALO_IDENTIFIER}.desktop)
configure_file(${CMAKE_SOURCE_DIR}/packaging/app.desktop.in ${PEXALO_DESKTOP_ENTRY} @ONLY)

# Icons: the window icon's drawing written as PNG files, hicolor/<N>x<N>/apps/<identifier>.png.
add_executable(pexalo_icon_gen tools/icon_gen/main.cpp src/app/app_icon.cpp)
target_include_directories(pexalo_icon_gen PRIVATE src)
target_link_libraries(pexalo_icon_gen PRIVATE PkgConfig::PNG)
set(PEXALO_ICON_DIR ${PEXALO_PACKAGING_DIR}/icons/hicolor)
set(PEXALO_ICON_FILES)
foreach(size ${PEXALO_ICON_SIZES})
  list(APPEND PEXALO_ICON_FILES ${PEXALO_ICON_DIR}/${size}x${size}/apps/${PEXALO_IDENTIFIER}.png)
endforeach()
add_custom_command(OUTPUT ${PEXALO_ICON_FILES}
  COMMAND pexalo_icon_gen ${PEXALO_ICON_DIR} ${PEXALO_IDENTIFIER} ${PEXALO_ICON_SIZES}
  DEPENDS pexalo_icon_gen
  COMMENT "Drawing the application icons")

# The package's changelog and copyright (Debian policy asks for both, the changelog compressed).
# The date follows SOURCE_DATE_EPOCH when it is set, so a package can be rebuilt identically.
string(TIMESTAMP PEXALO_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP PEXALO_PACKAGE_YEAR "%Y" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${PEXALO_PACKAGING_DIR}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${PEXALO_PACKAGING_DIR}/copyright @ONLY)
add_custom_command(OUTPUT ${PEXALO_PACKAGING_DIR}/changelog.gz
  COMMAND gzip -9nc ${PEXALO_PACKAGING_DIR}/changelog > ${PEXALO_PACKAGING_DIR}/changelog.gz
  DEPENDS ${PEXALO_PACKAGING_DIR}/changelog
  COMMENT "Compressing the package changelog")

add_custom_target(pexalo_install_data ALL DEPENDS ${PEXALO_ICON_FILES} ${PEXALO_PACKAGING_DIR}/changelog.gz)

install(TARGETS pexalo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PEXALO_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PEXALO_ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PEXALO_PACKAGING_DIR}/copyright ${PEXALO_PACKAGING_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PEXALO_PACKAGE_NAME})

# The Debian package. Its dependencies: the shared libraries the program links (dpkg-shlibdeps)
# and what it runs or loads without linking: the capture tool of interactive screenshots, xdg-open,
# the accessibility bus, and the GStreamer plugins that play meeting audio in the web view
# (containers and decoders of MP3, AAC/M4A, Ogg, WebM, FLAC and WAV, and the PulseAudio sink).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PEXALO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${PEXALO_PRODUCT_NAME})
set(CPACK_PACKAGE_CONTACT ${PEXALO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "meeting companion that records calls and takes notes")
set(CPACK_PACKAGE_DESCRIPTION
  "A tray application that notices when a meeting or call begins, records the\n"
  "microphone together with the computer's sound and sends the recording to the\n"
  "transcription service of the signed-in account, which turns it into notes.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PEXALO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "xdg-utils, maim, at-spi2-core, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
# The pages draw a few symbols (agent starters, empty states) from the colour emoji font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

# The package's contents, entry, dependencies and lintian's verdict (the package is made from the
# built tree by scripts/package, once for all tests that use it).
add_test(NAME package_contents
  COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_contents_test.sh ${CMAKE_BINARY_DIR} ${PEXALO_IDENTIFIER})
set_tests_properties(package_contents PROPERTIES LABELS package TIMEOUT 300)
