# Helpers shared by the subsystem folders.

# Platform layers are listed once, as `foo_${KANTAR_PLATFORM}.cpp`; files
# only one platform has go after LINUX or WINDOWS.
#
# Every library and suite is listed, and built, on both platforms where it is
# listed: a missing source stops the configure, and so does a kantar_* library
# that a part links and nobody defined, checked once every folder is in
# (kantar_check_links, at the end of the top-level file), so that folders may
# come in any order. CMake itself refuses a missing Name::target.
function(kantar_check_sources name)
  foreach(src ${ARGN})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "${name}: the source ${src} is missing")
    endif()
  endforeach()
endfunction()

function(kantar_note_links name)
  foreach(dep ${ARGN})
    if(dep MATCHES "^kantar_")
      set_property(GLOBAL APPEND PROPERTY KANTAR_LINKS "${name}>${dep}")
    endif()
  endforeach()
endfunction()

function(kantar_check_links)
  get_property(links GLOBAL PROPERTY KANTAR_LINKS)
  set(missing "")
  foreach(link ${links})
    string(REPLACE ">" ";" pair ${link})
    list(GET pair 1 dep)
    if(NOT TARGET ${dep})
      list(GET pair 0 name)
      list(APPEND missing "${name} links ${dep}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "; " text)
    message(FATAL_ERROR "${KANTAR_PLATFORM} build: no such library: ${text}")
  endif()
endfunction()

# Sources are compiled in batches of KANTAR_UNITY_BATCH, one translation unit
# each: the large headers (the test framework, fmt, the standard library) are
# read and their inline code emitted once per batch instead of once per file,
# which takes more than a third off a cold build. A file that cannot share a
# unit (it includes what another file's headers define differently) has the
# source property SKIP_UNITY_BUILD_INCLUSION; a target whose files cannot
# share one says NO_UNITY. A file that brings in Xlib compiles alone: its
# macros (None, Status, Success, Bool, True) break whatever follows them. It
# comes in through <X11/...>, <gdk/gdkx.h>, <GL/glx.h>, <vulkan/vulkan_xlib.h>
# and GLFW's native header with GLFW_EXPOSE_NATIVE_X11, and only from a
# source file: a project header that did so would carry it into every file
# that includes it, so the configure refuses one (kantar_check_xlib_headers).
set(KANTAR_XLIB_REGEX "^#(include <(X11/|gdk/gdkx\\.h>|GL/glx\\.h>|vulkan/vulkan_xlib)|define GLFW_EXPOSE_NATIVE_X11)")
option(KANTAR_UNITY "Compile the libraries and suites in batches of sources" ON)
set(KANTAR_UNITY_BATCH 8 CACHE STRING "Sources per batch when KANTAR_UNITY is on")
function(kantar_unity name no_unity)
  if(NOT KANTAR_UNITY OR no_unity)
    return()
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KANTAR_UNITY_BATCH})
  get_target_property(sources ${name} SOURCES)
  foreach(src ${sources})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    file(STRINGS ${src} xlib REGEX "${KANTAR_XLIB_REGEX}" LIMIT_COUNT 1)
    if(xlib)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(kantar_check_xlib_headers)
  file(GLOB_RECURSE headers ${ARGN})
  set(found "")
  foreach(header ${headers})
    file(STRINGS ${header} xlib REGEX "${KANTAR_XLIB_REGEX}" LIMIT_COUNT 1)
    if(xlib)
      list(APPEND found ${header})
    endif()
  endforeach()
  if(found)
    list(JOIN found "; " text)
    message(FATAL_ERROR "Xlib comes in through a header: ${text}")
  endif()
endfunction()

# kantar_library(name SOURCES ... [LINUX ...] [WINDOWS ...] DEPS ...
#                [WINDOWS_LIBS ...]): one static library per subsystem, so a
# sanitizer build compiles only what its suites need. WINDOWS_LIBS are the
# system libraries its Windows layer calls.
function(kantar_library name)
  cmake_parse_arguments(K "NO_UNITY" "" "SOURCES;LINUX;WINDOWS;DEPS;WINDOWS_LIBS" ${ARGN})
  if(KANTAR_PLATFORM STREQUAL "windows")
    list(APPEND K_SOURCES ${K_WINDOWS})
  else()
    list(APPEND K_SOURCES ${K_LINUX})
  endif()
  kantar_check_sources(${name} ${K_SOURCES})
  kantar_note_links(${name} ${K_DEPS})
  add_library(${name} STATIC ${K_SOURCES})
  kantar_unity(${name} ${K_NO_UNITY})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${K_DEPS})
  if(KANTAR_PLATFORM STREQUAL "windows" AND K_WINDOWS_LIBS)
    target_link_libraries(${name} PUBLIC ${K_WINDOWS_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KANTAR_LIBRARIES ${name})
endfunction()

# The suites a normal Linux build holds: every one, or only the wallclock
# ones. The sanitizer builds choose their own.
set(KANTAR_SUITES all CACHE STRING "Suites a normal Linux build holds: all or wallclock")
set_property(CACHE KANTAR_SUITES PROPERTY STRINGS all wallclock)
if(NOT KANTAR_SUITES MATCHES "^(all|wallclock)$")
  message(FATAL_ERROR "KANTAR_SUITES must be all or wallclock")
endif()

# kantar_test(name SOURCES ... [LINUX ...] [WINDOWS ...] DEPS ... [LABELS ...]
#            [ENVIRONMENT VAR=value] [TIMEOUT seconds])
# Labels: "threads" suites also run under TSan; "wallclock" suites (real
# processes, real timing) run once, in the normal build only. Test code that
# only one platform can run lives in `*_linux_test.cpp` / `*_windows_test.cpp`
# after LINUX / WINDOWS. The Windows build runs its suites under wine.
# ENVIRONMENT is set for the suite's tests when CTest starts them. TIMEOUT
# (300 s by default) is CTest's limit per test, for suites whose work is long
# by itself and must finish on a loaded machine too.
function(kantar_test name)
  cmake_parse_arguments(K "NO_UNITY" "TIMEOUT" "SOURCES;LINUX;WINDOWS;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  if(KANTAR_PLATFORM STREQUAL "windows")
    list(APPEND K_SOURCES ${K_WINDOWS})
  else()
    list(APPEND K_SOURCES ${K_LINUX})
  endif()
  kantar_check_sources(${name} ${K_SOURCES})
  kantar_note_links(${name} ${K_DEPS})
  add_executable(${name} ${K_SOURCES})
  kantar_unity(${name} ${K_NO_UNITY})
  target_link_libraries(${name} PRIVATE ${K_DEPS} kantar_testing GTest::gtest GTest::gtest_main)
  if(KANTAR_SANITIZE STREQUAL "address")
    # CTest starts the suite once per test; a fixed-address executable skips
    # the start-up relocation of ASan's and UBSan's tables (a third of the
    # start-up cost, hundreds of starts per run).
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # gtest_discover_tests keeps one label only; wallclock wins, since it keeps
  # a suite out of the sanitizer runs.
  if(NOT K_TIMEOUT)
    set(K_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${K_TIMEOUT})
  set(label "")
  if("wallclock" IN_LIST K_LABELS)
    set(label wallclock)
  elseif(K_LABELS)
    list(GET K_LABELS 0 label)
  endif()
  if(label)
    list(APPEND props LABELS ${label})
  endif()
  if(K_ENVIRONMENT)
    list(APPEND props ENVIRONMENT ${K_ENVIRONMENT})
  endif()
  # A sanitizer build holds only the suites its stage runs (ASan+UBSan: all
  # but the wallclock ones; TSan: the threaded ones), and so does a normal
  # build with KANTAR_SUITES=wallclock (the test command's, whose other
  # suites the ASan+UBSan stage has run). The others keep their target, for
  # the settings made after this call, but are neither built nor registered
  # with CTest.
  if((KANTAR_SANITIZE STREQUAL "address" AND label STREQUAL "wallclock") OR
     (KANTAR_SANITIZE STREQUAL "thread" AND NOT label STREQUAL "threads") OR
     (KANTAR_SUITES STREQUAL "wallclock" AND NOT label STREQUAL "wallclock"))
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  # Under wine a listing takes a started wine server; 30 s covers a cold one.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
  # A suite that measures what the headless UI drew runs once more whole with
  # every shape nudged out and once nudged in: its checks must not rest on the
  # last bits of the toolkit's geometry, which differ between processors.
  if(NOT label STREQUAL "wallclock" AND
     ("kantar_headless_ui" IN_LIST K_DEPS OR K_SOURCES MATCHES "(^|;|/)headless_ui\\.cpp(;|$)"))
    foreach(way grow shrink)
      add_test(NAME ${name}.nudged_${way} COMMAND ${name})
      set_tests_properties(${name}.nudged_${way} PROPERTIES
        ENVIRONMENT "KANTAR_HEADLESS_NUDGE=${way}" LABELS nudged TIMEOUT 1200)
    endforeach()
  endif()
  add_dependencies(all_tests ${name})
  if("threads" IN_LIST K_LABELS)
    add_dependencies(thread_tests ${name})
  endif()
endfunction()
