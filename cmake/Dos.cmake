# The DOS build: flat .COM programs compiled by clang for 16-bit real mode and linked by GNU ld
# with platform/dos16/com.ld, from the same sources as the host programs where those are shared.
#   zun_dos_program(NAME SOURCES... [DEFINES ...])  build/dos/NAME.COM, part of the target `dos`
# ZUN_DOS (on where clang++ and ld are found, off in sanitizer trees) puts `dos` into the
# default build; ZUN_DOS_DIR is where the programs go.
find_program(ZUN_DOS_CXX NAMES clang++ clang++-14)
find_program(ZUN_DOS_LD NAMES ld.bfd ld)
set(dos_default OFF)
if(ZUN_DOS_CXX AND ZUN_DOS_LD AND NOT ZUN_SANITIZE)
  set(dos_default ON)
endif()
option(ZUN_DOS "Build the DOS programs (needs clang++ and GNU ld)" ${dos_default})
set(ZUN_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(ZUN_DOS_RUNTIME start.cpp console.cpp memory.cpp arithmetic.cpp file.cpp pc.cpp)

if(ZUN_DOS)
  add_custom_target(dos ALL)
else()
  add_custom_target(dos)
endif()

set(ZUN_DOS_FLAGS -m16 -march=i386 -Os -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
    -fno-stack-protector -fno-pic -DZUN_DOS16 -ffunction-sections -fdata-sections -nostdinc++ -Wall -Wextra -Werror
    -isystem ${CMAKE_SOURCE_DIR}/platform/dos16/include -I${CMAKE_SOURCE_DIR})

function(zun_dos_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINES" ${ARGN})
  if(NOT ZUN_DOS_CXX OR NOT ZUN_DOS_LD)
    return()
  endif()
  set(runtime)
  foreach(source IN LISTS ZUN_DOS_RUNTIME)
    list(APPEND runtime ${CMAKE_SOURCE_DIR}/platform/dos16/${source})
  endforeach()
  set(defines)
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND defines -D${define})
  endforeach()
  set(objects)
  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.dos)
  foreach(source IN LISTS ARG_SOURCES runtime)
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
    set(object ${objdir}/${relative}.o)
    get_filename_component(folder ${object} DIRECTORY)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${ZUN_DOS_CXX} ${ZUN_DOS_FLAGS} ${defines} -MD -MF ${object}.d -c ${path} -o ${object}
      DEPENDS ${path}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} for DOS"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(image ${ZUN_DOS_DIR}/${name}.COM)
  set(script ${CMAKE_SOURCE_DIR}/platform/dos16/com.ld)
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZUN_DOS_DIR}
    COMMAND ${ZUN_DOS_LD} -m elf_i386 -nostdlib --gc-sections -T ${script}
            -Map ${objdir}/${name}.map -o ${image} ${objects}
    DEPENDS ${objects} ${script}
    COMMENT "Linking ${name}.COM"
    VERBATIM)
  add_custom_target(dos_${name} DEPENDS ${image})
  add_dependencies(dos dos_${name})
endfunction()
