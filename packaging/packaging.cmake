# The vudu command in the install tree, with its manual page and bash completion, and a Debian package
# of the whole install tree: `cpack -G DEB` in a build configured with -DCMAKE_INSTALL_PREFIX=/usr
# (GNUInstallDirs then picks the multiarch library directory). tools/ci/packaging.sh builds and checks
# it. The Python module stays out: pip installs it for the Python its user works with.

# The command's directory may be added after this file is read, so its rule waits for the end of the
# top-level directory.
function(vudu_install_cli)
  if(TARGET vudu)
    install(TARGETS vudu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vudu_install_cli)

# The manual page is written from the program's own help, whenever help2man is there.
find_program(VUDU_HELP2MAN help2man)
if(VUDU_HELP2MAN)
  set(VUDU_MANPAGE ${PROJECT_BINARY_DIR}/packaging/vudu.1.gz)
  add_custom_command(OUTPUT ${VUDU_MANPAGE}
                     COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/manpage.sh $<TARGET_FILE:vudu> ${VUDU_HELP2MAN} ${VUDU_MANPAGE}
                     DEPENDS vudu ${CMAKE_CURRENT_LIST_DIR}/manpage.sh ${CMAKE_CURRENT_LIST_DIR}/man-help.sh
                             ${CMAKE_CURRENT_LIST_DIR}/vudu.h2m
                     COMMENT "Writing vudu.1 from vudu --help" VERBATIM)
  add_custom_target(vudu_manpage ALL DEPENDS ${VUDU_MANPAGE})
  install(FILES ${VUDU_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "vudu.1 skipped: help2man not found (tools/install-deps.sh package)")
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vudu.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME vudu)

set(VUDU_DEB_MAINTAINER "VuDudivizedu developers <vudu@example.org>" CACHE STRING "The Debian package's maintainer")
# Debian wants a copyright file and a changelog beside every package's documentation.
set(VUDU_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vudu)
string(TIMESTAMP VUDU_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/changelog)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${VUDU_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vudu)
set(CPACK_PACKAGE_VENDOR "VuDudivizedu")
set(CPACK_PACKAGE_CONTACT "${VUDU_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "x86 and x86-64 decoder, and a PE walk that follows jumps")
set(CPACK_PACKAGE_DESCRIPTION
    "vudu decodes x86 and x86-64 code into Intel-syntax text, and walks the code of\n\
PE32 and PE32+ files from an address, following direct jumps and paired\n\
conditional jumps, so that the junk jumps of obfuscated code disappear.\n\
The decoder is also a C library, libvudu, with its header, CMake package and\n\
pkg-config file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
# dpkg-shlibdeps fills in Depends; the shlibs file and the ldconfig trigger come with the library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# ldconfig runs through dpkg's trigger (CPack's own scripts still call it too, which does no harm).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
