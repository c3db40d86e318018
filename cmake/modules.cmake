# planets_module(NAME <lib> [DEPS <libs...>] [TEST_DEPS <libs...>])
#
# Builds one folder: every *.cpp that is not a test, benchmark or program main
# goes into the static library <lib>; every *_test.cpp becomes its own GoogleTest
# executable linked with <lib>; every *_bench.cpp a Google Benchmark program.
function(planets_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
  if(PLANETS_BENCH)
    foreach(src IN LISTS bench_sources)
      get_filename_component(stem ${src} NAME_WE)
      add_executable(${stem} ${src})
      target_link_libraries(${stem} PRIVATE ${M_NAME} ${M_TEST_DEPS} benchmark::benchmark Threads::Threads)
    endforeach()
  endif()
endfunction()

# planets_on_both_engines(<gtest target>...)
#
# The end-to-end tests of a target once more with their bases on the
# PostgreSQL test server (PLANETS_E2E_ENGINE=postgres, test names ending in
# .Postgres); without PLANETS_TEST_PG they are skipped with a message.
function(planets_on_both_engines)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_SUFFIX .Postgres
        PROPERTIES ENVIRONMENT "PLANETS_E2E_ENGINE=postgres"
                   SKIP_REGULAR_EXPRESSION "PLANETS_TEST_PG is not set")
    endif()
  endforeach()
endfunction()

# planets_python_test_on_both_engines(NAME <name> SCRIPT <file.py>)
#
# A test script of the real binaries, run once on SQLite bases and once (as
# <name>.Postgres) on the PostgreSQL test server; the script prints the
# message of a skipped run and exits 0 without PLANETS_TEST_PG.
function(planets_python_test_on_both_engines)
  cmake_parse_arguments(P "" "NAME;SCRIPT" "" ${ARGN})
  set(env "PLANETS_BINARY_DIR=${PROJECT_BINARY_DIR};PLANETS_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  add_test(NAME ${P_NAME} COMMAND python3 ${P_SCRIPT})
  set_tests_properties(${P_NAME} PROPERTIES ENVIRONMENT "${env}")
  add_test(NAME ${P_NAME}.Postgres COMMAND python3 ${P_SCRIPT})
  set_tests_properties(${P_NAME}.Postgres PROPERTIES ENVIRONMENT "${env};PLANETS_E2E_ENGINE=postgres"
                       SKIP_REGULAR_EXPRESSION "PLANETS_TEST_PG is not set")
endfunction()
