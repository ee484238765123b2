# Compiles through ccache when it is installed. The cache is ccache's own
# folder under the user's cache dir (~/.cache/ccache unless CCACHE_DIR says
# otherwise), so every clone and build folder on the machine shares it: paths
# are hashed relative to the source tree, which lets a fresh clone in CI hit
# what the developer's builds stored. A launcher set from outside (cache entry
# or CMAKE_CXX_COMPILER_LAUNCHER in the environment) is left as it is.
option(KANTAR_CCACHE "Compile through ccache when it is installed" ON)
if(KANTAR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  find_program(KANTAR_CCACHE_PROGRAM ccache)
  find_program(KANTAR_ENV_PROGRAM env)
  if(KANTAR_CCACHE_PROGRAM AND KANTAR_ENV_PROGRAM)
    get_filename_component(_kantar_tree ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${KANTAR_ENV_PROGRAM} CCACHE_BASEDIR=${_kantar_tree} CCACHE_NOHASHDIR=1 ${KANTAR_CCACHE_PROGRAM})
  endif()
endif()
