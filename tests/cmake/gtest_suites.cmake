# Writes the CTest file of one test executable: one CTest test per test suite,
# so that a suite's tests share one process instead of one process each.
# Run after every link of the executable (see kelvora_test_suites in
# tests/CMakeLists.txt). Inputs: EXE, PREFIX, OUT, WORKDIR, ENVIRONMENT (entries
# joined by '|'), SKIP (a regular expression of suites not registered; empty: none).
execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result})")
endif()

string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with '.', maybe followed by a type comment.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(text "# Written by gtest_suites.cmake; do not edit.\n")
foreach(suite IN LISTS suites)
  if(suite MATCHES "^DISABLED_")
    continue()
  endif()
  if(NOT "${SKIP}" STREQUAL "" AND suite MATCHES "${SKIP}")
    continue()
  endif()
  set(name "${PREFIX}.${suite}")
  string(APPEND text "add_test([==[${name}]==] \"${EXE}\" [==[--gtest_filter=${suite}.*]==])\n")
  string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
                     " ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
endforeach()
file(WRITE "${OUT}.new" "${text}")
# Rewrite only on change, so that CTest's own files stay untouched between links.
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
