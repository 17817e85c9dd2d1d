# vq_thrift: the Thrift C++ library that the RPC service, its users and the canaries link.
#
# Normally Debian's libthrift. Under ThreadSanitizer (VQ_TSAN) it is the same version built with
# the sanitizer from Debian's own source package, which the machine's apt sources provide: the
# sanitizer then sees the library's reference counts, locks and hand-overs, so its frames need no
# suppression, and a suppression cannot hide a race of ours that runs under them. Only lib/cpp is
# built, without the parts nothing here uses (compiler, OpenSSL, libevent, zlib, Qt, tests); it is
# fetched and built once per build tree, into <build>/thrift-tsan, and the targets find it there
# through their RUNPATH. The code generator stays Debian's thrift-compiler, of the same version.
find_package(PkgConfig REQUIRED)
add_library(vq_thrift INTERFACE)

if(NOT VQ_TSAN)
  pkg_check_modules(THRIFT REQUIRED IMPORTED_TARGET thrift)
  target_link_libraries(vq_thrift INTERFACE PkgConfig::THRIFT)
  return()
endif()

# The version of the source package that Debian's libthrift-dev was built from.
execute_process(
  COMMAND dpkg-query -W -f=\${source:Version} libthrift-dev
  OUTPUT_VARIABLE VQ_THRIFT_SOURCE_VERSION
  RESULT_VARIABLE result
  ERROR_QUIET)
if(NOT result EQUAL 0 OR VQ_THRIFT_SOURCE_VERSION STREQUAL "")
  message(FATAL_ERROR "libthrift-dev is not installed (scripts/install-deps.sh): the ThreadSanitizer "
                      "build compiles the same version of Thrift from Debian's source package")
endif()

include(ExternalProject)
set(prefix ${CMAKE_BINARY_DIR}/thrift-tsan)
set(install_dir ${prefix}/install)
set(library ${install_dir}/lib/libthrift.so)
set(skip_packages Qt5 Libevent ZLIB OpenSSL GLIB Java Gradle PythonInterp PythonLibs)
list(TRANSFORM skip_packages REPLACE "(.+)" "-DCMAKE_DISABLE_FIND_PACKAGE_\\1=ON")
ExternalProject_Add(thrift_tsan
  PREFIX ${prefix}
  INSTALL_DIR ${install_dir}
  DOWNLOAD_COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source.sh
                   thrift ${VQ_THRIFT_SOURCE_VERSION} ${prefix}/apt <SOURCE_DIR>
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}
    -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
    -DCMAKE_SHARED_LINKER_FLAGS=${CMAKE_SHARED_LINKER_FLAGS}
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_INSTALL_MESSAGE=NEVER
    -DBUILD_SHARED_LIBS=ON
    -DBUILD_COMPILER=OFF -DBUILD_TESTING=OFF -DBUILD_TUTORIALS=OFF
    -DWITH_AS3=OFF -DWITH_C_GLIB=OFF -DWITH_JAVA=OFF -DWITH_JAVASCRIPT=OFF -DWITH_NODEJS=OFF
    -DWITH_PYTHON=OFF -DWITH_OPENSSL=OFF -DWITH_LIBEVENT=OFF -DWITH_ZLIB=OFF -DWITH_QT5=OFF
    ${skip_packages}
  BUILD_BYPRODUCTS ${library}
  LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# The include folder exists before the library is built, as CMake requires of an imported target.
file(MAKE_DIRECTORY ${install_dir}/include)
add_library(vq_thrift_tsan SHARED IMPORTED)
set_target_properties(vq_thrift_tsan PROPERTIES
  IMPORTED_LOCATION ${library}
  INTERFACE_INCLUDE_DIRECTORIES ${install_dir}/include)
target_link_libraries(vq_thrift INTERFACE vq_thrift_tsan)
add_dependencies(vq_thrift thrift_tsan)
