# The Debian package: `cpack -G DEB` in the build directory makes chitalka_VERSION_ARCH.deb with
# both programs (stripped), their manual pages in English and Russian, the sample book, the README
# and the licence. dpkg-shlibdeps works out what it depends on.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chitalka)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "chitalka maintainers <chitalka@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text-mode reader of books divided into chapters")
set(CPACK_PACKAGE_DESCRIPTION "chitalka shows one document divided into chapters in a terminal: a contents
list with a red highlight bar, a chapter view that scrolls by line and by page
with a page number, a help box, and held keys that wait half a second and then
repeat. Texts are Russian in code page 866. chitalka-index makes a book's files
from FB2, EPUB or plain text, and checks them.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SOURCE_IGNORE_FILES /build /\\.git/)
include(CPack)

# What goes beside the programs: Debian keeps a package's licence as its copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)
