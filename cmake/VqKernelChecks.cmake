# Kernel objects: freestanding sources that are linked into a kernel module. There is no kernel build
# on this machine; these functions build what can be built without one and check it with CTest.
#
# vq_add_kernel_object(<target> SOURCES <files...> [INCLUDE_DIRS <dirs...>]
#                      [ALLOW_PREFIXES <prefixes...>] [ALLOW <symbols...>]
#                      [TEST <name>] [ARM32_TARGET <target>] [ARM32_TEST <name>])
#   Builds <target> (part of `all`): every source compiled with the kernel flags below and linked
#   with `ld -r` into the relocatable object <current binary dir>/<target>.o. The test <name>
#   (default <target>.undefined_symbols) requires every undefined symbol of that object to start
#   with one of ALLOW_PREFIXES or to be one of ALLOW. With ARM32_TARGET, the same sources are also
#   built with Debian's ARM cross compiler (g++-arm-linux-gnueabihf) into <current binary
#   dir>/arm32/<target>.o and checked the same way by ARM32_TEST (default
#   <target>.arm32_undefined_symbols); without the cross compiler that test fails, naming it.
#
# vq_add_kernel_object_check(<name> SOURCES <files...> [INCLUDE_DIRS <dirs...>]
#                            [ALLOW_PREFIXES <prefixes...>] [ALLOW <symbols...>])
#   The same for sources whose kernel object is not delivered from here: built only with the tests,
#   as the target and object <name>, and checked by the test <name>.
#
# vq_add_arm32_syntax_check(<name> SOURCES <files...> [INCLUDE_DIRS <dirs...>])
#   The test <name> compiles every source (headers included, as C++) syntax-only with the ARM cross
#   compiler and the same freestanding flags; a header of static assertions checks the 32-bit
#   layouts this way.

# Kernel code: only the compiler's own headers, no exceptions, RTTI, unwind tables, stack protector
# or run-time support for statics, nothing that would call into a run time a kernel lacks.
set(VQ_KERNEL_CXX_FLAGS
  -std=c++17 -O2 -Wall -Wextra
  -ffreestanding -nostdinc -nostdinc++ -fno-builtin -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-use-cxa-atexit -fno-stack-protector -fno-common
  -fno-strict-aliasing -fno-delete-null-pointer-checks -fno-asynchronous-unwind-tables
  -fno-unwind-tables)
set(VQ_KERNEL_X86_64_FLAGS
  -fno-pic -fno-pie -mcmodel=kernel -mno-red-zone -mno-sse -mno-sse2 -mno-mmx -mno-avx)

find_program(VQ_ARM32_CXX arm-linux-gnueabihf-g++)
find_program(VQ_ARM32_LD arm-linux-gnueabihf-ld)
find_program(VQ_ARM32_NM arm-linux-gnueabihf-nm)
set(VQ_KERNEL_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VqKernelCheckRun.cmake)

# The kernel flags for one compiler, its own header directory (stddef.h, stdint.h) included, as a
# kernel build gives it.
function(_vq_kernel_flags out compiler)
  execute_process(COMMAND ${compiler} -print-file-name=include
                  OUTPUT_VARIABLE builtin OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} ${VQ_KERNEL_CXX_FLAGS} -isystem ${builtin} PARENT_SCOPE)
endfunction()

# Compiles the sources one by one and links them into `object` with `linker -r`.
function(_vq_kernel_link target object compiler linker flags)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE_DIRS" ${ARGN})
  get_filename_component(work ${object} DIRECTORY)
  set(work ${work}/${target}.objects)
  # The compiler writes its dependency file there and Makefile generators do not create the folder.
  file(MAKE_DIRECTORY ${work})
  set(includes "")
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND includes "-I${dir}")
  endforeach()
  set(objects "")
  set(index 0)
  foreach(source ${ARG_SOURCES})
    get_filename_component(source ${source} ABSOLUTE)
    get_filename_component(stem ${source} NAME_WE)
    set(part ${work}/${index}-${stem}.o)  # the index keeps equal stems apart
    add_custom_command(OUTPUT ${part}
      COMMAND ${compiler} ${flags} ${includes} -MD -MF ${part}.d -c ${source} -o ${part}
      DEPENDS ${source} DEPFILE ${part}.d
      COMMENT "Compiling ${stem} for the kernel object ${target}"
      VERBATIM)
    list(APPEND objects ${part})
    math(EXPR index "${index} + 1")
  endforeach()
  add_custom_command(OUTPUT ${object}
    COMMAND ${linker} -r -o ${object} ${objects}
    DEPENDS ${objects}
    COMMENT "Linking relocatable object ${object}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${object})
endfunction()

# A check run by VqKernelCheckRun.cmake; its settings go through a file so lists survive the
# command line.
function(_vq_kernel_check_test name content)
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/${name}.settings.cmake)
  file(GENERATE OUTPUT ${settings} CONTENT "${content}")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DSETTINGS=${settings} -P ${VQ_KERNEL_CHECK_SCRIPT})
endfunction()

# The object's undefined symbols against the allowed ones.
function(_vq_kernel_symbols_test name object nm)
  cmake_parse_arguments(ARG "" "" "ALLOW_PREFIXES;ALLOW" ${ARGN})
  _vq_kernel_check_test(${name}
"set(MODE symbols)
set(NM \"${nm}\")
set(OBJECT \"${object}\")
set(ALLOW_PREFIXES \"${ARG_ALLOW_PREFIXES}\")
set(ALLOW \"${ARG_ALLOW}\")
")
endfunction()

function(_vq_missing_cross_compiler_test name)
  _vq_kernel_check_test(${name} "set(MODE missing)\n")
endfunction()

function(vq_add_kernel_object target)
  cmake_parse_arguments(ARG "" "TEST;ARM32_TARGET;ARM32_TEST" "SOURCES;INCLUDE_DIRS;ALLOW_PREFIXES;ALLOW" ${ARGN})
  set(common SOURCES ${ARG_SOURCES} INCLUDE_DIRS ${ARG_INCLUDE_DIRS})
  set(allow ALLOW_PREFIXES ${ARG_ALLOW_PREFIXES} ALLOW ${ARG_ALLOW})
  if(NOT ARG_TEST)
    set(ARG_TEST ${target}.undefined_symbols)
  endif()

  _vq_kernel_flags(flags ${CMAKE_CXX_COMPILER})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    list(APPEND flags ${VQ_KERNEL_X86_64_FLAGS})
  endif()
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}.o)
  _vq_kernel_link(${target} ${object} ${CMAKE_CXX_COMPILER} ${CMAKE_LINKER} "${flags}" ${common})
  if(VQ_TESTS)
    _vq_kernel_symbols_test(${ARG_TEST} ${object} ${CMAKE_NM} ${allow})
  endif()

  if(NOT ARG_ARM32_TARGET)
    return()
  endif()
  if(NOT ARG_ARM32_TEST)
    set(ARG_ARM32_TEST ${target}.arm32_undefined_symbols)
  endif()
  if(VQ_ARM32_CXX AND VQ_ARM32_LD AND VQ_ARM32_NM)
    _vq_kernel_flags(arm_flags ${VQ_ARM32_CXX})
    set(arm_object ${CMAKE_CURRENT_BINARY_DIR}/arm32/${target}.o)
    _vq_kernel_link(${ARG_ARM32_TARGET} ${arm_object} ${VQ_ARM32_CXX} ${VQ_ARM32_LD} "${arm_flags}" ${common})
    if(VQ_TESTS)
      _vq_kernel_symbols_test(${ARG_ARM32_TEST} ${arm_object} ${VQ_ARM32_NM} ${allow})
    endif()
  elseif(VQ_TESTS)
    _vq_missing_cross_compiler_test(${ARG_ARM32_TEST})
  endif()
endfunction()

function(vq_add_kernel_object_check name)
  if(VQ_TESTS)
    vq_add_kernel_object(${name} TEST ${name} ${ARGN})
  endif()
endfunction()

function(vq_add_arm32_syntax_check name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE_DIRS" ${ARGN})
  if(NOT VQ_TESTS)
    return()
  endif()
  if(NOT VQ_ARM32_CXX)
    _vq_missing_cross_compiler_test(${name})
    return()
  endif()
  _vq_kernel_flags(flags ${VQ_ARM32_CXX})
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND flags "-I${dir}")
  endforeach()
  _vq_kernel_check_test(${name}
"set(MODE arm32)
set(CXX \"${VQ_ARM32_CXX}\")
set(FLAGS \"${flags}\")
set(SOURCES \"${ARG_SOURCES}\")
")
endfunction()
