# Called after a test binary is linked: lists its unit tests and writes OUTPUT, a CTest file
# registering one test per suite (PREFIX.Suite, running Suite.*), so that a few hundred
# processes start instead of a few thousand. Corpus and peer tests stay one test each, and so do
# the tests of a suite instantiated as Shards (PREFIX.Shards/Suite.Test/N): a long test split
# into parts so that CTest runs them side by side.
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests "--gtest_filter=-*Corpus.*:*Peer.*"
                WORKING_DIRECTORY "${WORKDIR}" OUTPUT_VARIABLE listing
                RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${status})")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(out "")
set(suite "")
set(suite_disabled OFF)
set(suite_sharded OFF)
# One CTest test running the tests that FILTER selects.
macro(add_unit_test test filter)
    string(APPEND out
           "add_test([==[${test}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
           "set_tests_properties([==[${test}]==] PROPERTIES LABELS unit\n"
           "    WORKING_DIRECTORY [==[${WORKDIR}]==]\n"
           "    ENVIRONMENT [==[OSTX_CORPUS_DIR=${CORPUS}]==]\n"
           "    ENVIRONMENT_MODIFICATION [==[FONTCONFIG_FILE=set:${FONTS}]==])\n")
endmacro()
foreach(line IN LISTS lines)
    # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."),
    # test lines with two blanks. A disabled test stays listed as a disabled CTest test.
    if(line MATCHES "^  ([^ ]+)")
        set(name "${CMAKE_MATCH_1}")
        if(suite_disabled OR name MATCHES "^DISABLED_")
            set(test "${PREFIX}.${suite}.${name}")
            string(APPEND out
                   "add_test([==[${test}]==] [==[${EXECUTABLE}]==] "
                   "[==[--gtest_filter=${suite}.${name}]==] --gtest_also_run_disabled_tests)\n"
                   "set_tests_properties([==[${test}]==] PROPERTIES DISABLED TRUE LABELS unit)\n")
        elseif(suite_sharded)
            add_unit_test("${PREFIX}.${suite}.${name}" "${suite}.${name}")
        endif()
        continue()
    endif()
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        set(suite_disabled OFF)
        set(suite_sharded OFF)
        if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
            set(suite_disabled ON)
            continue()
        endif()
        if(suite MATCHES "^Shards/")
            set(suite_sharded ON)
            continue()
        endif()
        add_unit_test("${PREFIX}.${suite}" "${suite}.*")
    endif()
endforeach()
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
