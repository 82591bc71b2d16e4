# What keeps the build-and-test loop short.
#
# "Develop" is the build type of scripts/test and scripts/run: the compiler's
# defaults, unoptimised, without debug information and with assertions on.
# It compiles fastest (one test unit, user time: 4.7-6.9 s here against 7.4 s
# with -g1 and 10.0 s with -Og -g1); test failures still name file and line.
# Debug is the type for a debugger; packages and benchmarks keep
# RelWithDebInfo.
set(CMAKE_CXX_FLAGS_DEVELOP "" CACHE STRING "C++ flags of the Develop build type")
set(CMAKE_EXE_LINKER_FLAGS_DEVELOP "" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS_DEVELOP "" CACHE STRING "")
set(CMAKE_STATIC_LINKER_FLAGS_DEVELOP "" CACHE STRING "")
mark_as_advanced(CMAKE_CXX_FLAGS_DEVELOP CMAKE_EXE_LINKER_FLAGS_DEVELOP
                 CMAKE_SHARED_LINKER_FLAGS_DEVELOP CMAKE_STATIC_LINKER_FLAGS_DEVELOP)

# ccache, when installed: its cache lives outside the tree, so another clone on
# the same machine (CI's) reuses the objects. Paths are taken relative to the
# source folder and the working folder is left out of the hash, so a clone in
# another folder hits the same entries. Qt Test puts each test's absolute
# source folder into a macro that only QFINDTESTDATA reads (no test here
# does), so it stays out of the hash too; the build folder's macro is the same
# in every clone (duvuzero_uniform_test_macros). Depend mode takes the
# included files from the compiler's own dependency output: a unit that is
# not in the cache is not run through the preprocessor first (about a tenth
# of a cold build's time).
find_program(DUVUZERO_CCACHE ccache)
if(DUVUZERO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      "CCACHE_IGNOREOPTIONS=-DQT_TESTCASE_SOURCEDIR=*"
      ${DUVUZERO_CCACHE})
endif()

# lld links the many test programs several times faster than GNU ld.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld DUVUZERO_HAS_LLD)
if(DUVUZERO_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Precompiled headers (GCC): Qt Core and Network, QCoro and nlohmann json are
# parsed once per build instead of once per unit. One host target compiles
# them; every other target that builds on Qt reuses it (duvuzero_use_pch,
# called once all targets exist); test programs reuse one that adds Qt Test
# (and Qt Quick for the UI tests). clang refuses a precompiled header whose
# macros differ from the unit's, so the fuzz build goes without.
option(DUVUZERO_PCH "Precompile the headers every unit includes (GCC)" ON)
set(DUVUZERO_PCH_ACTIVE OFF)
if(DUVUZERO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(DUVUZERO_PCH_ACTIVE ON)
endif()

# The headers of the host every Qt target reuses.
set(DUVUZERO_PCH_HEADERS
  <algorithm> <chrono> <functional> <memory> <optional> <stdexcept> <string> <vector>
  <QByteArray> <QDir> <QFile> <QHash> <QList> <QObject> <QPointer> <QRegularExpression>
  <QString> <QStringList> <QUrl> <QNetworkAccessManager> <QNetworkReply>
  <QCoroTask> <QCoroNetworkReply> <nlohmann/json.hpp>)

# duvuzero_pch_host_target(NAME LIBRARIES... HEADERS headers...)
function(duvuzero_pch_host_target name)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;HEADERS" ${ARGN})
  set(stub ${CMAKE_BINARY_DIR}/pch_stub.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// Compiles the precompiled header and nothing else.\n")
  add_library(${name} STATIC ${stub})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()

# Qt Test puts each test folder's build and source paths into two macros its
# headers test: a header shared by all folders needs the same for all, and a
# header from the cache the same in every clone (GCC refuses a precompiled
# header built with another value). No test here reads them (they only serve
# QFINDTESTDATA).
function(duvuzero_uniform_test_macros target)
  set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR ".")
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_SOURCEDIR)
endfunction()

# Makes the hosts; call after find_package. Tests have two more: Qt Test
# (with Qt Gui, which every test links through its support library) for all,
# Qt Quick besides for the UI tests.
function(duvuzero_pch_host)
  if(NOT DUVUZERO_PCH_ACTIVE)
    return()
  endif()
  set(common Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json)
  duvuzero_pch_host_target(duvuzero_pch LIBRARIES ${common} HEADERS ${DUVUZERO_PCH_HEADERS})
  if(NOT DUVUZERO_BUILD_TESTS)
    return()
  endif()
  set(test_headers ${DUVUZERO_PCH_HEADERS} <QSignalSpy> <QTemporaryDir> <QTest>)
  duvuzero_pch_host_target(duvuzero_test_pch LIBRARIES ${common} Qt6::Gui Qt6::Test HEADERS ${test_headers})
  duvuzero_pch_host_target(duvuzero_ui_test_pch LIBRARIES ${common} Qt6::Gui Qt6::Test Qt6::Qml Qt6::Quick
    HEADERS ${test_headers} <QGuiApplication> <QQmlApplicationEngine> <QQmlComponent> <QQuickItem> <QQuickWindow>)
  duvuzero_uniform_test_macros(duvuzero_test_pch)
  duvuzero_uniform_test_macros(duvuzero_ui_test_pch)
endfunction()

# Every target defined under `dir`, its subfolders included.
function(duvuzero_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    duvuzero_targets_under(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target under `dir` that builds on Qt reuses the host.
function(duvuzero_use_pch dir)
  if(NOT DUVUZERO_PCH_ACTIVE)
    return()
  endif()
  duvuzero_targets_under(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target MATCHES "^duvuzero_(ui_test_|test_)?pch$")
      continue()
    endif()
    # Only units built with Qt's flags (-fPIC) can take a header built with them.
    get_target_property(links ${target} LINK_LIBRARIES)
    # The header is built with Qt Network: only units that have it can take it.
    set(host "")
    # Only programs that can also read the header's text (QCoro's include
    # folder comes with the test support library) take it: a header the
    # compiler refuses falls back to that text.
    if(TARGET duvuzero_test_pch AND links MATCHES "Qt6::Test" AND links MATCHES "duvuzero_testsupport")
      set(host duvuzero_test_pch)
      if(links MATCHES "Qt6::Quick")
        set(host duvuzero_ui_test_pch)
      endif()
      duvuzero_uniform_test_macros(${target})
    elseif(links MATCHES "Qt6::(Network|Qml|Quick|HttpServer|WebSockets)|QCoro6::Network|duvuzero_|devpanel_lib")
      set(host duvuzero_pch)
    endif()
    if(host)
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${host})
      # A program's own classes include their moc output in the .cpp, so its
      # moc collection unit is empty: loading the header would be all its
      # cost (1.4 s against 0.05 s, eighty-odd programs).
      if(type STREQUAL "EXECUTABLE")
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
          TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()

# Unity builds of the static libraries: each library's .cpp files are compiled
# in groups, one unit per group that includes its files, so the headers and
# templates they share are compiled once per group instead of once per file.
# CMake's own unity build writes absolute paths into its units, which gives
# every clone its own ccache entries; these units name their files relative
# to themselves. The files stay in the target (marked HEADER_FILE_ONLY), so
# code generators and IDEs still see them. A file that must be compiled on
# its own sets SKIP_UNITY_BUILD_INCLUSION.
option(DUVUZERO_UNITY "Compile each library's sources in groups" ON)
set(DUVUZERO_UNITY_BATCH 16 CACHE STRING "Most source files in one unity unit")

# Writes `count` units into `dir`: unit_<i>.cpp holds the caller's variable
# text_<i>. Units left over from a split into more are removed; `out` gets
# the units' paths.
function(duvuzero_write_units dir count out)
  set(units)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    file(CONFIGURE OUTPUT ${dir}/unit_${index}.cpp CONTENT "${text_${index}}")
    list(APPEND units ${dir}/unit_${index}.cpp)
  endforeach()
  file(GLOB old_units ${dir}/unit_*.cpp)
  list(REMOVE_ITEM old_units ${units})
  if(old_units)
    file(REMOVE ${old_units})
  endif()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# The compile options of a unit that includes other files: GCC exempts a
# file's own anonymous types from -Wsubobject-linkage (a coroutine frame
# holding one), but not those of an included file.
function(duvuzero_unit_options out)
  set(options "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(options -Wno-subobject-linkage)
  endif()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

function(duvuzero_unity target batch)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unity_dir ${binary_dir}/${target}_unity)
  set(members)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    if(NOT IS_ABSOLUTE ${source} AND NOT EXISTS ${path})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${binary_dir})
    endif()
    get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      list(APPEND members ${path})
    endif()
  endforeach()
  list(LENGTH members count)
  if(count LESS 2)
    return()
  endif()
  # As few units as the batch size allows, of even size, in name order.
  math(EXPR unit_count "(${count} + ${batch} - 1) / ${batch}")
  set(units)
  set(position 0)
  foreach(path IN LISTS members)
    math(EXPR index "${position} * ${unit_count} / ${count}")
    file(RELATIVE_PATH relative ${unity_dir} ${path})
    string(APPEND text_${index} "#include \"${relative}\"\n")
    math(EXPR position "${position} + 1")
  endforeach()
  duvuzero_write_units(${unity_dir} ${unit_count} units)
  set_source_files_properties(${members} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  duvuzero_unit_options(quiet)
  set_source_files_properties(${units} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOGEN ON COMPILE_OPTIONS "${quiet}")
  target_sources(${target} PRIVATE ${units})
endfunction()

# Every static library under `dir` (the precompiled header's host aside).
function(duvuzero_unity_libraries dir)
  if(NOT DUVUZERO_UNITY)
    return()
  endif()
  duvuzero_targets_under(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT target MATCHES "^duvuzero_(ui_test_|test_)?pch$")
      duvuzero_unity(${target} ${DUVUZERO_UNITY_BATCH})
    endif()
  endforeach()
endfunction()
