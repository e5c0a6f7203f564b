# Shared build helpers.
#   zun_library(NAME SOURCES... [LIBS ...])  a static library with the repository root on its include path
#   zun_program(NAME SOURCES... [LIBS ...])  an installed program in build/bin
#   zun_test_program(NAME [FOR TEST] SOURCES... [LIBS ...])  a program only tests run, in build/testbin
#   zun_test(NAME SOURCES... [LIBS ...] [LOCK RESOURCE])
#                                            a GoogleTest executable registered with ctest; it gets
#                                            ZUN_BIN_DIR in its environment and ZUN_SOURCE_DIR as a
#                                            macro; tests holding one LOCK never run at once
#                                            in one tree (label "locked")
#   zun_man_page(NAME)                       doc/NAME.1 compressed and installed in share/man/man1
# With ZUN_TESTS off, zun_test and zun_test_program declare nothing.
set(ZUN_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
# What is installed belongs to the package of the programs unless it names another component
# (the window frontend's files: "window").
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)

# A library of the product sees only its own folder and the public folders of what it links:
# its include directory holds one link, to its folder, so that an include across the layers'
# rules (a program's header in platform/, one program's header in another) fails to build.
# Test support and tools keep the whole tree.
function(zun_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^(tests|tools)(/|$)")
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  else()
    set(include ${CMAKE_BINARY_DIR}/include/${name})
    get_filename_component(parent ${include}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include}/${folder} SYMBOLIC)
    target_include_directories(${name} PUBLIC ${include})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# A program's main sees what its libraries offer, nothing else.
function(zun_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZUN_BIN_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

function(zun_test name)
  if(NOT ZUN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # One variable only: a list here would be split into separate properties.
  target_compile_definitions(${name} PRIVATE ZUN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Tests holding one lock run one after the other, as long as all of them together: labelled,
  # so that the suite can run their chain from the start beside the rest.
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK} LABELS locked)
  endif()
  # NO_PRETTY_VALUES: a parameter's name from a name generator is the test's name, as without a
  # generator its index; else the test's name holds the "  # GetParam() = ..." that gtest lists,
  # and ctest, which splits its cost data at blanks, loses the test's cost and starts it last.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "ZUN_BIN_DIR=${ZUN_BIN_DIR}" ${lock})
endfunction()

# Programs that only tests run: kept out of bin (which holds what is installed) in a folder of
# their own. The test named by FOR gets the program's path as the macro <NAME>_PATH, upper case.
set(ZUN_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/testbin)
function(zun_test_program name)
  if(NOT ZUN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "FOR" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZUN_TEST_BIN_DIR})
  if(ARG_FOR)
    string(TOUPPER ${name} macro)
    target_compile_definitions(${ARG_FOR} PRIVATE ${macro}_PATH="$<TARGET_FILE:${name}>")
    add_dependencies(${ARG_FOR} ${name})
  endif()
endfunction()

# The page gets the project's version (@PROJECT_VERSION@ in its source); -n keeps the name and
# time out of the gzip header, so that the same page gives the same bytes.
function(zun_man_page name)
  set(page ${CMAKE_SOURCE_DIR}/doc/${name}.1)
  set(configured ${CMAKE_BINARY_DIR}/man/${name}.1)
  set(compressed ${configured}.gz)
  configure_file(${page} ${configured} @ONLY)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9 -n -c ${configured} > ${compressed}
    DEPENDS ${configured} VERBATIM)
  add_custom_target(${name}_man_page ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION share/man/man1)
endfunction()
