# Kernel-readiness checks for freestanding sources that are meant to be linked into a kernel module.
# There is no kernel build on this machine; these CTest tests check what can be checked without one.
#
# vq_add_kernel_object_check(<name> SOURCES <files...> [INCLUDE_DIRS <dirs...>]
#                            [ALLOW_PREFIXES <prefixes...>] [ALLOW <symbols...>])
#   Compiles every source with kernel-like flags (freestanding, no standard headers, no exceptions,
#   no RTTI, no stack protector, no floating-point registers, kernel code model), links them with
#   `ld -r` into one relocatable object and requires every undefined symbol of that object to start
#   with one of ALLOW_PREFIXES or to be one of ALLOW.
#
# vq_add_arm32_syntax_check(<name> SOURCES <files...> [INCLUDE_DIRS <dirs...>])
#   Compiles every source (headers included, as C++) syntax-only with Debian's ARM cross compiler
#   (g++-arm-linux-gnueabihf), with the same freestanding flags; a header of static assertions
#   checks the 32-bit layouts this way.

set(VQ_KERNEL_CXX_FLAGS
  -std=c++17 -O2 -Wall -Wextra
  -ffreestanding -nostdinc -nostdinc++ -fno-builtin -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-use-cxa-atexit -fno-stack-protector -fno-common
  -fno-strict-aliasing -fno-delete-null-pointer-checks -fno-asynchronous-unwind-tables)
set(VQ_KERNEL_X86_64_FLAGS
  -fno-pic -fno-pie -mcmodel=kernel -mno-red-zone -mno-sse -mno-sse2 -mno-mmx -mno-avx)
set(VQ_ARM32_CXX_FLAGS
  -std=c++17 -Wall -Wextra -ffreestanding -nostdinc -nostdinc++ -fno-exceptions -fno-rtti
  -fno-threadsafe-statics)

find_program(VQ_ARM32_CXX arm-linux-gnueabihf-g++)
set(VQ_KERNEL_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VqKernelCheckRun.cmake)

# Writes the check's settings into a file the test reads, so lists survive the command line.
function(_vq_kernel_check_settings name mode compiler flags)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE_DIRS;ALLOW_PREFIXES;ALLOW" ${ARGN})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/${name}.settings.cmake)
  set(includes "")
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND includes "-I${dir}")
  endforeach()
  file(GENERATE OUTPUT ${settings} CONTENT
"set(MODE \"${mode}\")
set(CXX \"${compiler}\")
set(LD \"${CMAKE_LINKER}\")
set(NM \"${CMAKE_NM}\")
set(WORK \"${work}\")
set(FLAGS \"${flags};${includes}\")
set(SOURCES \"${ARG_SOURCES}\")
set(ALLOW_PREFIXES \"${ARG_ALLOW_PREFIXES}\")
set(ALLOW \"${ARG_ALLOW}\")
")
  set(_vq_settings ${settings} PARENT_SCOPE)
endfunction()

function(vq_add_kernel_object_check name)
  if(NOT VQ_TESTS)
    return()
  endif()
  set(flags ${VQ_KERNEL_CXX_FLAGS})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    list(APPEND flags ${VQ_KERNEL_X86_64_FLAGS})
  endif()
  _vq_kernel_check_settings(${name} object "${CMAKE_CXX_COMPILER}" "${flags}" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${_vq_settings} -P ${VQ_KERNEL_CHECK_SCRIPT})
endfunction()

function(vq_add_arm32_syntax_check name)
  if(NOT VQ_TESTS)
    return()
  endif()
  set(compiler "${VQ_ARM32_CXX}")
  if(NOT VQ_ARM32_CXX)
    set(compiler "arm-linux-gnueabihf-g++")  # the test then reports it missing
  endif()
  _vq_kernel_check_settings(${name} arm32 "${compiler}" "${VQ_ARM32_CXX_FLAGS}" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${_vq_settings} -P ${VQ_KERNEL_CHECK_SCRIPT})
endfunction()
