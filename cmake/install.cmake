# What `cmake --install` puts under the prefix, in the GNU directory layout,
# and the Debian package of the same files (`cpack -G DEB`):
#   lib/libzarn.so.0.x.y, its SONAME link libzarn.so.0 and the link libzarn.so
#   include/zarn/zarn.h, include/zarn/zarnlib.h
#   bin/zarn, bin/zarn-devserver
#   lib/pkgconfig/zarn.pc, lib/cmake/ZARN/ (find_package(ZARN CONFIG) -> ZARN::zarn)
#   lib/libzarn-pkcs11.so, the PKCS#11 module, and share/p11-kit/modules/zarn.module
include(CMakePackageConfigHelpers)

set(ZARN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZARN)

install(TARGETS zarn EXPORT ZARNTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zarn.h ${PROJECT_SOURCE_DIR}/include/zarnlib.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarn)

# The command finds the library next to it, relative to its own place, so the
# installed tree works under any prefix without LD_LIBRARY_PATH.
if(TARGET zarn-cli)
  file(RELATIVE_PATH zarn_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(zarn-cli PROPERTIES INSTALL_RPATH "\$ORIGIN/${zarn_bin_to_lib}")
  # RUNPATH, not RPATH: LD_LIBRARY_PATH still wins, as users expect.
  target_link_options(zarn-cli PRIVATE -Wl,--enable-new-dtags)
  install(TARGETS zarn-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET zarn-devserver)
  install(TARGETS zarn-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The PKCS#11 module beside the library it hosts, and p11-kit's file for it,
# which names it by its installed path (written at install time, as zarn.pc).
if(TARGET zarn-pkcs11)
  set_target_properties(zarn-pkcs11 PROPERTIES INSTALL_RPATH "\$ORIGIN")
  target_link_options(zarn-pkcs11 PRIVATE -Wl,--enable-new-dtags)
  install(TARGETS zarn-pkcs11 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(CODE "
    file(READ \"${CMAKE_CURRENT_LIST_DIR}/zarn-pkcs11.module.in\" zarn_module)
    string(REPLACE \"@ZARN_PKCS11_MODULE_PATH@\"
      \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libzarn-pkcs11.so\" zarn_module \"\${zarn_module}\")
    file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/zarn.module\" \"\${zarn_module}\")")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zarn.module
    DESTINATION ${CMAKE_INSTALL_DATADIR}/p11-kit/modules)
endif()

install(EXPORT ZARNTargets NAMESPACE ZARN:: DESTINATION ${ZARN_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZARNConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZARNConfig.cmake INSTALL_DESTINATION ${ZARN_CMAKE_PACKAGE_DIR})
# The SONAME stays libzarn.so.0 across 0.x releases, and so does the package.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZARNConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZARNConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ZARNConfigVersion.cmake DESTINATION ${ZARN_CMAKE_PACKAGE_DIR})

# The prefix is the one of the install itself (`--prefix`, or /usr for the
# package), so zarn.pc is written when the tree is installed.
set(ZARN_PC_PREFIX "@ZARN_PC_PREFIX@")  # kept for the install step to fill in
configure_file(${CMAKE_CURRENT_LIST_DIR}/zarn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zarn.pc.in @ONLY)
install(CODE "
  file(READ \"${CMAKE_CURRENT_BINARY_DIR}/zarn.pc.in\" zarn_pc)
  string(REPLACE \"@ZARN_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" zarn_pc \"\${zarn_pc}\")
  file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/zarn.pc\" \"\${zarn_pc}\")")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zarn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME zarnlib)
set(CPACK_PACKAGE_VENDOR "ZARN")
set(CPACK_PACKAGE_CONTACT "ZARNlib developers <zarnlib@zarn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "client library of the ZARN remote code-signing service, its command and stand-in server")
set(CPACK_PACKAGE_DESCRIPTION
  "libzarn.so with its C and C++ headers, pkg-config file and CMake package, the zarn command and zarn-devserver, a stand-in server for trials and tests.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Debian ships binaries stripped (the debug information goes to -dbgsym packages).
set(CPACK_STRIP_FILES ON)
# The dependencies are read off the binaries (dpkg-shlibdeps), so they name
# exactly the Debian libraries that the build linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
# libsecret is loaded with dlopen() when the Secret Service is first used, so
# dpkg-shlibdeps cannot see it; it is declared here (appended to the above).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0 (>= 0.20)")
# A shlibs file and the ldconfig trigger, as Debian's own library packages have.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)
