# Libraries of the Windows build. {fmt} and nlohmann-json come from the same
# Debian headers as the Linux build, through a folder holding copies of just
# those two, so no other Linux header can reach the mingw compiler; {fmt}'s
# compiled part is built once from them (cmake/fmt.cpp). GoogleTest is built
# from Debian's sources. ICU has no mingw build:
# nothing in the Windows build may link ICU::uc.

set(KANTAR_STAGING_INCLUDE ${PROJECT_BINARY_DIR}/staging-include)
foreach(dir fmt nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup.sh")
  endif()
  file(COPY /usr/include/${dir} DESTINATION ${KANTAR_STAGING_INCLUDE})
endforeach()

add_library(kantar_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt.cpp)
target_include_directories(kantar_fmt SYSTEM PUBLIC ${KANTAR_STAGING_INCLUDE})
add_library(fmt::fmt ALIAS kantar_fmt)

add_library(kantar_nlohmann_json INTERFACE)
target_include_directories(kantar_nlohmann_json SYSTEM INTERFACE ${KANTAR_STAGING_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS kantar_nlohmann_json)

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# System libraries, on the libraries whose Windows layers call them.
set(KANTAR_WINDOWS_SOCKET_LIBS ws2_32 iphlpapi)
set(KANTAR_WINDOWS_SHELL_LIBS shell32 ole32 uuid advapi32)
set(KANTAR_WINDOWS_DEVICE_LIBS setupapi)

# GLFW and Dear ImGui (PkgConfig::IMGUI, as the Linux build names Debian's).
add_subdirectory(${PROJECT_SOURCE_DIR}/cmake/windows-gui ${PROJECT_BINARY_DIR}/windows-gui)
# Debian's imgui.pc puts /usr/include/stb on the include path; the Windows
# build gets copies of just the stb headers our code and the window suites use.
file(COPY /usr/include/stb/stb_truetype.h /usr/include/stb/stb_image_write.h
     DESTINATION ${KANTAR_STAGING_INCLUDE}/stb)
target_include_directories(kantar_imgui SYSTEM INTERFACE ${KANTAR_STAGING_INCLUDE}/stb)
