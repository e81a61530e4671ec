# Installing the engine as a package: `cmake --install build [--prefix DIR]` puts Disasm.h in
# include/vudu, libvudu.a (and libvudu.so) in the library directory, a CMake package that gives
# vudu::engine (static) and vudu::engine_shared to find_package(vudu), and vudu.pc for pkg-config.
# Both descriptions find the files relative to themselves, so the tree can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VUDU_INSTALLED_TARGETS vudu_engine)
if(TARGET vudu_engine_shared)
  list(APPEND VUDU_INSTALLED_TARGETS vudu_engine_shared)
endif()
install(TARGETS ${VUDU_INSTALLED_TARGETS} EXPORT vudu
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/engine/include/Disasm.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vudu)

set(VUDU_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vudu)
install(EXPORT vudu NAMESPACE vudu:: FILE vudu-config.cmake DESTINATION ${VUDU_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vudu-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vudu-config-version.cmake DESTINATION ${VUDU_CMAKE_DIR})

set(VUDU_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VUDU_PC_TO_PREFIX /root/${VUDU_PC_DIR} /root)
string(REGEX REPLACE "/$" "" VUDU_PC_TO_PREFIX "${VUDU_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vudu.pc.in ${PROJECT_BINARY_DIR}/vudu.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vudu.pc DESTINATION ${VUDU_PC_DIR})

# The vudu command, its manual page and bash completion, and the Debian package (cpack -G DEB).
include(${PROJECT_SOURCE_DIR}/packaging/packaging.cmake)
