# Helpers shared by the subsystem folders.

# kantar_library(name SOURCES ... DEPS ...): one static library per subsystem,
# so a sanitizer build compiles only what its suites need.
function(kantar_library name)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${K_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${K_DEPS})
  set_property(GLOBAL APPEND PROPERTY KANTAR_LIBRARIES ${name})
endfunction()

# kantar_test(name SOURCES ... DEPS ... [LABELS ...])
# Labels: "threads" suites also run under TSan; "wallclock" suites (real
# processes, real timing) run once, in the normal build only.
function(kantar_test name)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_link_libraries(${name} PRIVATE ${K_DEPS} kantar_testing GTest::gtest GTest::gtest_main)
  if(KANTAR_SANITIZE STREQUAL "address")
    # CTest starts the suite once per test; a fixed-address executable skips
    # the start-up relocation of ASan's and UBSan's tables (a third of the
    # start-up cost, hundreds of starts per run).
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # gtest_discover_tests keeps one label only; wallclock wins, since it keeps
  # a suite out of the sanitizer runs.
  set(props TIMEOUT 300)
  set(label "")
  if("wallclock" IN_LIST K_LABELS)
    set(label wallclock)
  elseif(K_LABELS)
    list(GET K_LABELS 0 label)
  endif()
  if(label)
    list(APPEND props LABELS ${label})
  endif()
  # A sanitizer build holds only the suites its stage runs (ASan+UBSan: all
  # but the wallclock ones; TSan: the threaded ones). The others keep their
  # target, for the settings made after this call, but are neither built
  # nor registered with CTest.
  if((KANTAR_SANITIZE STREQUAL "address" AND label STREQUAL "wallclock") OR
     (KANTAR_SANITIZE STREQUAL "thread" AND NOT label STREQUAL "threads"))
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
  add_dependencies(all_tests ${name})
  if("threads" IN_LIST K_LABELS)
    add_dependencies(thread_tests ${name})
  endif()
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt.
macro(kantar_add_subdirs)
  file(GLOB _kantar_dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_dir ${_kantar_dirs})
    if(IS_DIRECTORY ${_dir} AND EXISTS ${_dir}/CMakeLists.txt)
      add_subdirectory(${_dir})
    endif()
  endforeach()
endmacro()
