# `make package`: a Debian package of everything `cmake --install` puts under /usr, with its
# dependencies worked out from the shared libraries the programs link. It is checked with lintian.

# The files every Debian package carries in its documentation folder, and the note that tells
# lintian why the help texts live in the program folder.
set(zef_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zef)
set(zef_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${zef_changelog}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/data/debian/changelog > ${zef_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog
  COMMENT "Package changelog" VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${zef_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${zef_changelog}
        DESTINATION ${zef_doc_dir} COMPONENT data)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides RENAME zef
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT data)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zef)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZEF_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hide a file inside a picture or a sound and take it out again")
# Lines of at most 72 characters, paragraphs apart by an empty line.
set(CPACK_PACKAGE_DESCRIPTION
"ZEF hides any file inside a BMP, PNG or JPEG picture or a WAV sound,
which still opens, looks and sounds the same, and takes it out again.

Its protected format derives the key from a password with Argon2id,
seals the file and its name with an authenticated cipher and spreads
them over the whole container: nothing of it can be read without the
password. BMP pictures can also carry a simpler format with four
classroom ciphers (wave, Caesar, Vigenere and none).

The package holds the windowed program, with a Russian interface, and
the command-line tool zef-cli for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZEF_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without them Qt's standard dialogs (file, print, colour) speak English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# Stripped as Debian's own packages are: no symbols, no compiler notes.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StripPackage.cmake)
include(CPack)
