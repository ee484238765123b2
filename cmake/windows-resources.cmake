# The Windows program's resource section: the application manifest (per
# monitor v2 DPI awareness, Windows 10/11), the program icon and the version
# information. The icon is written at build time by a host tool
# (tools/brand_icon.cpp) from the same brand pixels the window icon uses.

# The program's version, from the one place the program itself reads it.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/common/version.hpp kantar_version_line REGEX "kAppVersion = \"")
string(REGEX REPLACE ".*kAppVersion = \"([0-9]+)\\.([0-9]+)\\.([0-9]+)\".*" "\\1;\\2;\\3" kantar_version_parts
       "${kantar_version_line}")
list(LENGTH kantar_version_parts kantar_version_count)
if(NOT kantar_version_count EQUAL 3)
  message(FATAL_ERROR "no MAJOR.MINOR.PATCH kAppVersion in src/common/version.hpp")
endif()
list(JOIN kantar_version_parts "." KANTAR_VERSION)
list(JOIN kantar_version_parts "," KANTAR_VERSION_QUAD)
string(APPEND KANTAR_VERSION_QUAD ",0")
set(KANTAR_VERSION_QUAD_DOTS "${KANTAR_VERSION}.0")

enable_language(RC)
find_program(KANTAR_HOST_CXX NAMES g++ c++ REQUIRED)

function(kantar_program_resources target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(tool ${out}/brand-icon-host)
  set(KANTAR_ICON_FILE ${out}/pavron-kantar.ico)
  set(KANTAR_MANIFEST_FILE ${out}/pavron-kantar.manifest)
  set(ui ${PROJECT_SOURCE_DIR}/src/app/ui)
  set(tool_sources ${PROJECT_SOURCE_DIR}/tools/brand_icon.cpp ${ui}/brand_icon.cpp ${ui}/brand_picture.cpp)
  # The toolkit's headers for the colour macros only; the host tool links no toolkit.
  get_target_property(imgui_includes kantar_imgui INTERFACE_INCLUDE_DIRECTORIES)
  list(TRANSFORM imgui_includes PREPEND "-isystem")
  add_custom_command(OUTPUT ${tool}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${KANTAR_HOST_CXX} -std=c++23 -O2 -Wall -Wextra -I${PROJECT_SOURCE_DIR}/src ${imgui_includes}
            ${tool_sources} -o ${tool}
    DEPENDS ${tool_sources} ${ui}/brand_icon.hpp ${ui}/brand_picture.hpp ${ui}/theme.hpp
    COMMENT "Building the host tool for the program icon"
    VERBATIM)
  add_custom_command(OUTPUT ${KANTAR_ICON_FILE}
    COMMAND ${tool} ${KANTAR_ICON_FILE}
    DEPENDS ${tool}
    COMMENT "Writing the program icon"
    VERBATIM)
  configure_file(${PROJECT_SOURCE_DIR}/src/resources/pavron-kantar.manifest.in ${KANTAR_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/src/resources/pavron-kantar.rc.in ${out}/pavron-kantar.rc @ONLY)
  # The .rc is UTF-8 (Turkish letters in the version texts).
  set_source_files_properties(${out}/pavron-kantar.rc PROPERTIES
    OBJECT_DEPENDS "${KANTAR_ICON_FILE};${KANTAR_MANIFEST_FILE}"
    COMPILE_OPTIONS "--codepage=65001")
  target_sources(${target} PRIVATE ${out}/pavron-kantar.rc)
endfunction()
