# What keeps the build-and-test loop short.
#
# "Develop" is the build type of scripts/test and scripts/run: lightly
# optimised with line tables only, which compiles about twice as fast as
# RelWithDebInfo and still gives backtraces with file and line. Packages and
# benchmarks keep RelWithDebInfo.
set(CMAKE_CXX_FLAGS_DEVELOP "-Og -g1 -DNDEBUG" CACHE STRING "C++ flags of the Develop build type")
set(CMAKE_EXE_LINKER_FLAGS_DEVELOP "" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS_DEVELOP "" CACHE STRING "")
set(CMAKE_STATIC_LINKER_FLAGS_DEVELOP "" CACHE STRING "")
mark_as_advanced(CMAKE_CXX_FLAGS_DEVELOP CMAKE_EXE_LINKER_FLAGS_DEVELOP
                 CMAKE_SHARED_LINKER_FLAGS_DEVELOP CMAKE_STATIC_LINKER_FLAGS_DEVELOP)

# ccache, when installed: its cache lives outside the tree, so another clone on
# the same machine (CI's) reuses the objects. Paths are taken relative to the
# source folder and the working folder is left out of the hash, so a clone in
# another folder hits the same entries.
find_program(DUVUZERO_CCACHE ccache)
if(DUVUZERO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${DUVUZERO_CCACHE})
endif()

# lld links the many test programs several times faster than GNU ld.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld DUVUZERO_HAS_LLD)
if(DUVUZERO_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()
