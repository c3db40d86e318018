# planets_module(NAME <lib> [DEPS <libs...>] [TEST_DEPS <libs...>] [SUBDIRS <folders...>])
#
# Builds one folder (and the SUBDIRS named, which are part of the same
# library): every *.cpp that is not a test, benchmark or program main
# goes into the static library <lib>; every *_test.cpp becomes its own GoogleTest
# executable linked with <lib>; every *_bench.cpp a Google Benchmark program.
function(planets_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS;SUBDIRS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS M_SUBDIRS)
    file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    list(APPEND all_sources ${sub_sources})
  endforeach()
  set(lib_sources "")
  set(test_sources "")
  set(bench_sources "")
  foreach(src IN LISTS all_sources)
    get_filename_component(stem ${src} NAME_WE)
    if(stem MATCHES "_test$")
      list(APPEND test_sources ${src})
    elseif(stem MATCHES "_bench$")
      list(APPEND bench_sources ${src})
    elseif(stem MATCHES "_main$")
      # program entry points are added by the folder itself
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  if(lib_sources)
    add_library(${M_NAME} STATIC ${lib_sources})
  else()
    add_library(${M_NAME} INTERFACE)
  endif()
  if(lib_sources)
    target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
  else()
    target_include_directories(${M_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${M_NAME} INTERFACE ${M_DEPS})
  endif()
  if(NOT PLANETS_TESTS)
    set(test_sources "")
  endif()
  foreach(src IN LISTS test_sources)
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${stem} ${src})
    target_link_libraries(${stem} PRIVATE ${M_NAME} ${M_TEST_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    gtest_discover_tests(${stem} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "PLANETS_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endforeach()
  # A benchmark that needs the tests' support is left out where that is not
  # built (no GoogleTest).
  foreach(dep IN LISTS M_TEST_DEPS)
    if(PLANETS_BENCH AND bench_sources AND NOT TARGET ${dep})
      message(STATUS "${M_NAME}: its benchmarks are not built without ${dep}")
      set(bench_sources "")
    endif()
  endforeach()
  if(PLANETS_BENCH)
    foreach(src IN LISTS bench_sources)
      get_filename_component(stem ${src} NAME_WE)
      add_executable(${stem} ${src})
      target_link_libraries(${stem} PRIVATE ${M_NAME} ${M_TEST_DEPS} benchmark::benchmark Threads::Threads)
    endforeach()
  endif()
endfunction()

# planets_binary_tests([TARGETS <gtest target>...] [SCRIPTS <file.py>...] [BOTH_ENGINES])
#
# Tests of the real binaries: GoogleTest programs of this folder (their
# *_test.cpp already made them targets) or python3 scripts (a test each,
# named after the file). The binaries are built before them; they find the
# binaries and the sources through PLANETS_BINARY_DIR and PLANETS_SOURCE_DIR
# (tests/support/binaries.h, or os.environ in a script). With BOTH_ENGINES
# they run once more, as <name>.Postgres, with their bases on the PostgreSQL
# test server (PLANETS_E2E_ENGINE=postgres); without PLANETS_TEST_PG those
# runs say so and are counted as skipped. Nothing happens without
# PLANETS_TESTS.
function(planets_binary_tests)
  cmake_parse_arguments(B "BOTH_ENGINES" "" "TARGETS;SCRIPTS" ${ARGN})
  if(NOT PLANETS_TESTS)
    return()
  endif()
  set(env "PLANETS_BINARY_DIR=${PROJECT_BINARY_DIR};PLANETS_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  set(skip "PLANETS_TEST_PG is not set")
  foreach(target IN LISTS B_TARGETS)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "planets_binary_tests: no test program ${target} in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    add_dependencies(${target} planets planets-db)
    if(B_BOTH_ENGINES)
      # gtest_discover_tests splits its PROPERTIES at every ";", so the
      # environment holds the switch alone: the programs find the binaries
      # and sources through the build tree's paths compiled into
      # tests/support/binaries.cpp.
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_SUFFIX .Postgres
        PROPERTIES ENVIRONMENT "PLANETS_E2E_ENGINE=postgres" SKIP_REGULAR_EXPRESSION "${skip}")
    endif()
  endforeach()
  foreach(script IN LISTS B_SCRIPTS)
    get_filename_component(name ${script} NAME_WE)
    get_filename_component(path ${script} ABSOLUTE)
    add_test(NAME ${name} COMMAND python3 ${path})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    if(B_BOTH_ENGINES)
      add_test(NAME ${name}.Postgres COMMAND python3 ${path})
      set_tests_properties(${name}.Postgres PROPERTIES ENVIRONMENT "${env};PLANETS_E2E_ENGINE=postgres"
                           SKIP_REGULAR_EXPRESSION "${skip}")
    endif()
  endforeach()
endfunction()

# The names this helper had before it took both kinds of test, kept so that
# work begun with them still configures.
function(planets_on_both_engines)
  planets_binary_tests(TARGETS ${ARGN} BOTH_ENGINES)
endfunction()
function(planets_python_test_on_both_engines)
  cmake_parse_arguments(P "" "NAME;SCRIPT" "" ${ARGN})
  planets_binary_tests(SCRIPTS ${P_SCRIPT} BOTH_ENGINES)
endfunction()
