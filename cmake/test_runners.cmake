# Test programs grouped into runners. Each test is declared as a program of
# its own (duvuzero_register_test), which stays buildable alone, for instance
# by the sanitized build. With DUVUZERO_UNITY on, the tests of one folder are
# also compiled together: a few test files per unit, one runner program per
# folder whose first argument names the test to run. The headers the tests
# share are then compiled once per unit, not once per test, and one program
# is linked instead of one per test. CTest runs each test by its own name
# either way.
set(DUVUZERO_TEST_UNITY_BATCH 4 CACHE STRING "Most test files in one unit of a test runner")

# CTest runs `name` through whatever program compiled it: its own, or its
# folder's runner with the test's name as first argument.
function(duvuzero_register_test name source)
  get_filename_component(source ${source} ABSOLUTE)
  set_target_properties(${name} PROPERTIES DUVUZERO_TEST_SOURCE ${source} DUVUZERO_RUNNER ${name})
  add_test(NAME ${name}
    COMMAND $<TARGET_FILE:$<TARGET_PROPERTY:${name},DUVUZERO_RUNNER>> $<TARGET_PROPERTY:${name},DUVUZERO_RUNNER_ARGS>
    COMMAND_EXPAND_LISTS)
  set_property(GLOBAL APPEND PROPERTY DUVUZERO_TESTS ${name})
endfunction()

# One runner for `tests` (names of registered tests); their own programs
# leave the default build.
function(duvuzero_test_runner runner)
  set(tests ${ARGN})
  list(SORT tests)
  set(dir ${CMAKE_BINARY_DIR}/test_runners/${runner})
  list(LENGTH tests count)
  math(EXPR unit_count "(${count} + ${DUVUZERO_TEST_UNITY_BATCH} - 1) / ${DUVUZERO_TEST_UNITY_BATCH}")
  set(sources)
  set(declarations "")
  set(entries "")
  set(position 0)
  foreach(test IN LISTS tests)
    get_target_property(source ${test} DUVUZERO_TEST_SOURCE)
    list(APPEND sources ${source})
    math(EXPR index "${position} * ${unit_count} / ${count}")
    file(RELATIVE_PATH relative ${dir} ${source})
    # Each test's own main() is renamed, so one unit can hold several.
    string(APPEND text_${index} "#define main duvuzero_main_${test}\n#include \"${relative}\"\n#undef main\n")
    string(APPEND declarations "int duvuzero_main_${test}(int, char **);\n")
    string(APPEND entries "    {\"${test}\", &duvuzero_main_${test}},\n")
    math(EXPR position "${position} + 1")

    get_target_property(links ${test} LINK_LIBRARIES)
    target_link_libraries(${runner} PRIVATE ${links})
    foreach(property COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_OPTIONS)
      get_target_property(values ${test} ${property})
      if(values)
        set_property(TARGET ${runner} APPEND PROPERTY ${property} ${values})
      endif()
    endforeach()
    get_target_property(depends ${test} MANUALLY_ADDED_DEPENDENCIES)
    if(depends)
      add_dependencies(${runner} ${depends})
    endif()
    set_target_properties(${test} PROPERTIES DUVUZERO_RUNNER ${runner} DUVUZERO_RUNNER_ARGS ${test}
      EXCLUDE_FROM_ALL ON)
  endforeach()

  duvuzero_write_units(${dir} ${unit_count} units)
  file(CONFIGURE OUTPUT ${dir}/main.cpp CONTENT "// The tests this runner holds; the first argument names the one to run.
#include <cstdio>
#include <cstring>

${declarations}
namespace {
struct Test {
    const char *name;
    int (*run)(int, char **);
};
const Test tests[] = {
${entries}};
} // namespace

int main(int argc, char **argv)
{
    for (const Test &test : tests) {
        if (argc > 1 && std::strcmp(argv[1], test.name) == 0)
            return test.run(argc - 1, argv + 1); // the test sees its own name as the program's
    }
    std::fprintf(stderr, \"usage: %s TEST [test options]; tests:\\n\", argv[0]);
    for (const Test &test : tests)
        std::fprintf(stderr, \"  %s\\n\", test.name);
    return 2;
}
")
  target_sources(${runner} PRIVATE ${units} ${dir}/main.cpp ${sources})
  # The test files are compiled through the units; moc still reads them.
  set_source_files_properties(${sources} TARGET_DIRECTORY ${runner} PROPERTIES HEADER_FILE_ONLY ON)
  duvuzero_unit_options(quiet)
  set_source_files_properties(${units} ${dir}/main.cpp TARGET_DIRECTORY ${runner}
    PROPERTIES SKIP_AUTOGEN ON COMPILE_OPTIONS "${quiet}")
endfunction()

# A runner per folder of registered tests, except tests marked
# DUVUZERO_TEST_ALONE (their program carries more than its source, such as
# compiled-in resources).
function(duvuzero_test_runners)
  if(NOT DUVUZERO_UNITY)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY DUVUZERO_TESTS)
  set(groups)
  foreach(test IN LISTS tests)
    get_target_property(alone ${test} DUVUZERO_TEST_ALONE)
    if(alone)
      continue()
    endif()
    get_target_property(source ${test} DUVUZERO_TEST_SOURCE)
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER ${folder} group)
    list(APPEND groups ${group})
    list(APPEND members_${group} ${test})
    set(folder_${group} ${folder})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    add_executable(${group}_runner)
    set_target_properties(${group}_runner PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder_${group}})
    duvuzero_test_runner(${group}_runner ${members_${group}})
  endforeach()
endfunction()
