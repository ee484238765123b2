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
  # gtest_discover_tests keeps one label only; wallclock wins, since it keeps
  # a suite out of the sanitizer runs.
  set(props TIMEOUT 300)
  if("wallclock" IN_LIST K_LABELS)
    list(APPEND props LABELS wallclock)
  elseif(K_LABELS)
    list(GET K_LABELS 0 first_label)
    list(APPEND props LABELS ${first_label})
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
