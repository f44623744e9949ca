# What `cmake --install` puts under the prefix, in the GNU directory layout
# with Debian's multiarch library folder (LIBDIR, e.g. lib/x86_64-linux-gnu),
# by component, and the Debian packages made of the components
# (`cpack -G DEB`):
#   library      LIBDIR/libzarn.so.0.x.y and its SONAME link libzarn.so.0    libzarn0
#   development  include/zarn/zarn.h, include/zarn/zarnlib.h, LIBDIR/libzarn.so,
#                LIBDIR/pkgconfig/zarn.pc, LIBDIR/cmake/ZARN/             libzarn-dev
#   command      bin/zarn, its manual page and shell completions           zarn
#   pkcs11       LIBDIR/pkcs11/libzarn-pkcs11.so and
#                share/p11-kit/modules/zarn.module                          zarn-pkcs11
#   provider     LIBDIR/ossl-modules/zarn.so, the OpenSSL provider          zarn-openssl-provider
#   python       lib/python3/dist-packages/zarn/                            python3-zarn
#   devserver    bin/zarn-devserver, the stand-in server for trials and tests (not packaged)
include(CMakePackageConfigHelpers)

set(ZARN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZARN)
# Where p11-kit looks for modules on Debian, below the prefix.
set(ZARN_PKCS11_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/pkcs11)
# Debian's folder for pure-Python packages of every Python 3 version.
set(ZARN_PYTHON_DIR lib/python3/dist-packages)

install(TARGETS zarn EXPORT ZARNTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/zarn.h ${PROJECT_SOURCE_DIR}/include/zarnlib.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarn COMPONENT development)

# The programs find the library relative to their own place (RUNPATH with
# $ORIGIN), so an installed tree works under any prefix without
# LD_LIBRARY_PATH; RUNPATH rather than RPATH, so that LD_LIBRARY_PATH still
# wins, as users expect.
function(zarn_runpath_to_libdir target from)
  file(RELATIVE_PATH to_lib /${from} /${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" to_lib "${to_lib}")
  if(to_lib STREQUAL "")
    set(to_lib ".")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN/${to_lib}")
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
endfunction()

if(TARGET zarn-cli)
  zarn_runpath_to_libdir(zarn-cli ${CMAKE_INSTALL_BINDIR})
  install(TARGETS zarn-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
endif()
if(ZARN_DEVSERVER_BINARY)
  install(PROGRAMS ${ZARN_DEVSERVER_BINARY} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devserver)
elseif(TARGET zarn-devserver)
  install(TARGETS zarn-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devserver)
endif()

# The PKCS#11 module in the modules folder of p11-kit, and p11-kit's file for
# it, which names it by its installed path (written at install time, as zarn.pc).
if(TARGET zarn-pkcs11)
  zarn_runpath_to_libdir(zarn-pkcs11 ${ZARN_PKCS11_MODULE_DIR})
  install(TARGETS zarn-pkcs11 LIBRARY DESTINATION ${ZARN_PKCS11_MODULE_DIR} COMPONENT pkcs11)
  install(CODE "
    file(READ \"${CMAKE_CURRENT_LIST_DIR}/zarn-pkcs11.module.in\" zarn_module)
    string(REPLACE \"@ZARN_PKCS11_MODULE_PATH@\"
      \"\${CMAKE_INSTALL_PREFIX}/${ZARN_PKCS11_MODULE_DIR}/libzarn-pkcs11.so\" zarn_module \"\${zarn_module}\")
    file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/zarn.module\" \"\${zarn_module}\")"
    COMPONENT pkcs11)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zarn.module
    DESTINATION ${CMAKE_INSTALL_DATADIR}/p11-kit/modules COMPONENT pkcs11)
endif()

# The OpenSSL provider (provider/) installs itself, with COMPONENT provider,
# into OpenSSL's modules folder.

# The Python package: pure Python over the C interface, so one copy serves
# every Python 3.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/src/zarn DESTINATION ${ZARN_PYTHON_DIR}
  COMPONENT python PATTERN __pycache__ EXCLUDE PATTERN "*.pyc" EXCLUDE)

install(EXPORT ZARNTargets NAMESPACE ZARN:: DESTINATION ${ZARN_CMAKE_PACKAGE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZARNConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZARNConfig.cmake INSTALL_DESTINATION ${ZARN_CMAKE_PACKAGE_DIR})
# The SONAME stays libzarn.so.0 across 0.x releases, and so does the package.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZARNConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZARNConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ZARNConfigVersion.cmake DESTINATION ${ZARN_CMAKE_PACKAGE_DIR}
  COMPONENT development)

# The prefix is the one of the install itself (`--prefix`, or /usr for the
# package), so zarn.pc is written when the tree is installed.
set(ZARN_PC_PREFIX "@ZARN_PC_PREFIX@")  # kept for the install step to fill in
configure_file(${CMAKE_CURRENT_LIST_DIR}/zarn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zarn.pc.in @ONLY)
install(CODE "
  file(READ \"${CMAKE_CURRENT_BINARY_DIR}/zarn.pc.in\" zarn_pc)
  string(REPLACE \"@ZARN_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" zarn_pc \"\${zarn_pc}\")
  file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/zarn.pc\" \"\${zarn_pc}\")" COMPONENT development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zarn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# ---------------------------------------------------------------------------
# The Debian packages: `cpack -G DEB` in the build directory, one package per
# shipped component, laid out as Debian's own library packages are.
set(zarn_debian_packages library development command pkcs11 python)
if(TARGET zarn_provider)
  list(APPEND zarn_debian_packages provider)
endif()
set(zarn_name_library libzarn0)
set(zarn_name_development libzarn-dev)
set(zarn_name_command zarn)
set(zarn_name_pkcs11 zarn-pkcs11)
set(zarn_name_provider zarn-openssl-provider)
set(zarn_name_python python3-zarn)
set(zarn_same_library "libzarn0 (= ${PROJECT_VERSION})")

# Each package carries its copyright file and the compressed changelog in
# its own documentation folder, as Debian policy asks.
set(zarn_doc_dir ${CMAKE_CURRENT_BINARY_DIR}/package-docs)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${zarn_doc_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${zarn_doc_dir}/changelog.gz
  COMMAND gzip -9nkf ${zarn_doc_dir}/changelog
  DEPENDS ${zarn_doc_dir}/changelog VERBATIM)
add_custom_target(zarn_package_docs ALL DEPENDS ${zarn_doc_dir}/changelog.gz)
foreach(component ${zarn_debian_packages})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${zarn_doc_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${zarn_name_${component}} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_PACKAGE_NAME zarnlib)
set(CPACK_PACKAGE_VENDOR "ZARN")
set(CPACK_PACKAGE_CONTACT "ZARNlib developers <zarnlib@zarn.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${zarn_debian_packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zarn.invalid/zarnlib")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian ships binaries stripped (the debug information goes to -dbgsym packages).
set(CPACK_STRIP_FILES ON)
# The dependencies are read off the binaries (dpkg-shlibdeps), so they name
# exactly the Debian libraries that the build linked; libzarn.so.0 itself is
# found in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})

# zarn_debian_package(COMPONENT NAME SECTION SUMMARY DESCRIPTION): one package;
# the description follows its synopsis, in lines Debian's tools show unwrapped.
macro(zarn_debian_package component name section summary description)
  string(TOUPPER ${component} zarn_upper)
  set(CPACK_DEBIAN_${zarn_upper}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${zarn_upper}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${zarn_upper}_DESCRIPTION "${summary}\n${description}")
  if(NOT component STREQUAL "library")
    set(CPACK_DEBIAN_${zarn_upper}_PACKAGE_DEPENDS "${zarn_same_library}")
  endif()
endmacro()

zarn_debian_package(library libzarn0 libs "client library of the ZARN remote code-signing service"
  "libzarn.so.0 signs files and digests with keys that stay on the ZARN\nsigning server, and manages the accounts that reach it. It has a C\ninterface (zarn.h) and a C++ interface (zarnlib.h).")
# libsecret is loaded with dlopen() when the Secret Service is first used, so
# dpkg-shlibdeps cannot see it; it is declared here (added to what it finds).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libsecret-1-0 (>= 0.20)")
# A shlibs file and the ldconfig trigger, as Debian's own library packages have.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)

zarn_debian_package(development libzarn-dev libdevel
  "client library of the ZARN remote code-signing service - development files"
  "The C and C++ headers of libzarn, its pkg-config file (zarn.pc) and its\nCMake package: find_package(ZARN CONFIG) gives the target ZARN::zarn.")
zarn_debian_package(command zarn utils "command line client of the ZARN remote code-signing service"
  "zarn signs files and digests, fetches public keys, permissions and\nsigning requests, and manages the accounts of libzarn from the shell.")
zarn_debian_package(pkcs11 zarn-pkcs11 libs "PKCS#11 module of the ZARN remote code-signing service"
  "A PKCS#11 module that offers the keys of the ZARN signing server to\nPKCS#11 programs such as pkcs11-tool, OpenSSL, osslsigncode and sbsign;\np11-kit finds it through its module file.")
zarn_debian_package(provider zarn-openssl-provider libs
  "OpenSSL provider of the ZARN remote code-signing service"
  "An OpenSSL 3 provider, loaded by the name zarn, that offers the keys of\nthe ZARN signing server to OpenSSL programs.")
zarn_debian_package(python python3-zarn python "Python interface of the ZARN remote code-signing service"
  "The zarn Python package: signing, public keys, permissions and accounts\nthrough the C interface of libzarn (ctypes), with failures as\nexceptions.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# Pure Python: nothing for dpkg-shlibdeps to read.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, libzarn0 (>= ${PROJECT_VERSION})")

include(CPack)
