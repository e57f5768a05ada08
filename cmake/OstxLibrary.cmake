# ostx_library(NAME DIRS dir... [DEPENDS lib...] [PUBLIC_LINKS target...]
#              [PRIVATE_LINKS target...] [EXCLUDE file...] [UNITY])
#
# Declares one of the project's libraries: a static library of every .cpp in the listed
# subsystem folders (an engine spans several), linked to the project libraries it DEPENDS on
# (and to outside PUBLIC_LINKS targets that its headers use, privately to PRIVATE_LINKS ones), less the EXCLUDE files (names inside the
# folders, e.g. a program's main.cpp), with each folder's tests/ subfolder added
# when tests are on.
#
# Sources include headers by their path from the source root ("core/vfile.h"). A library does
# not get the whole root as an include path: it gets a folder of its own in the build tree
# holding links to its own subsystem folders only, and sees another library's headers only
# through that library's DEPENDS entry. An include of a library that is not declared below it
# therefore fails to compile; the `layering` test checks the same from the sources.
#
# DIRS are listed lowest first, and the order binds: a folder includes only its own headers and
# those of the folders listed before it (where it must call a higher folder, it calls through a
# table that the higher one fills in). Tests of the library may include any of its folders.
function(ostx_library name)
    cmake_parse_arguments(ARG "UNITY" "" "DIRS;DEPENDS;PUBLIC_LINKS;PRIVATE_LINKS;EXCLUDE"
                          ${ARGN})
    set(sources)
    set(inc "${CMAKE_BINARY_DIR}/include/${name}")
    foreach(dir ${ARG_DIRS})
        file(GLOB dir_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
        foreach(excluded ${ARG_EXCLUDE})
            list(REMOVE_ITEM dir_sources "${PROJECT_SOURCE_DIR}/${dir}/${excluded}")
        endforeach()
        list(APPEND sources ${dir_sources})
    endforeach()
    # Folders are linked outer first: a nested folder (app/sheet/grid beside app/sheet) is
    # reached through its outer folder's link, and a link made inside that link would land in
    # the source tree.
    set(linked)
    set(to_link ${ARG_DIRS})
    list(SORT to_link)
    foreach(dir ${to_link})
        set(inside FALSE)
        foreach(outer ${linked})
            string(FIND "${dir}/" "${outer}/" at)
            if(at EQUAL 0)
                set(inside TRUE)
            endif()
        endforeach()
        if(inside)
            continue()
        endif()
        list(APPEND linked "${dir}")
        # A folder linked whole by an older configure (sheet/core, before its files moved into
        # subfolders listed one by one) is a link in the way: links made through it would land
        # in the source tree. Removing a link leaves what it points to alone.
        set(above "${dir}")
        while(above MATCHES "/")
            get_filename_component(above "${above}" DIRECTORY)
            if(IS_SYMLINK "${inc}/${above}")
                file(REMOVE "${inc}/${above}")
            endif()
        endwhile()
        get_filename_component(parent "${inc}/${dir}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        # A folder that became one of the library's own (app/slides, once only its subfolders
        # were) replaces the directory of links an older configure made for it.
        if(IS_DIRECTORY "${inc}/${dir}" AND NOT IS_SYMLINK "${inc}/${dir}")
            file(REMOVE_RECURSE "${inc}/${dir}")
        endif()
        if(NOT EXISTS "${inc}/${dir}" AND NOT IS_SYMLINK "${inc}/${dir}")
            file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${dir}" "${inc}/${dir}" SYMBOLIC)
        endif()
    endforeach()
    if(NOT sources)
        # A library whose first sources are still to come: one empty unit keeps it linkable.
        set(empty "${CMAKE_BINARY_DIR}/empty-${name}.cpp")
        if(NOT EXISTS "${empty}")
            file(WRITE "${empty}" "// Empty: ${name} has no sources yet.\n")
        endif()
        set(sources "${empty}")
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${inc}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_PUBLIC_LINKS}
                          PRIVATE ${ARG_PRIVATE_LINKS})
    if(ARG_UNITY)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
    # Recorded for the layering check: name, folders lowest first, declared dependencies and
    # outside links (Qt is allowed only where the house's table says).
    string(REPLACE ";" "," dirs_csv "${ARG_DIRS}")
    string(REPLACE ";" "," deps_csv "${ARG_DEPENDS}")
    string(REPLACE ";" "," links_csv "${ARG_PUBLIC_LINKS};${ARG_PRIVATE_LINKS}")
    set_property(GLOBAL APPEND PROPERTY OSTX_LAYERS
                 "${name}:${dirs_csv}:${deps_csv}:${links_csv}")
    if(OSTX_TESTS)
        foreach(dir ${ARG_DIRS})
            if(EXISTS "${PROJECT_SOURCE_DIR}/${dir}/tests/CMakeLists.txt")
                add_subdirectory("${PROJECT_SOURCE_DIR}/${dir}/tests"
                                 "${CMAKE_BINARY_DIR}/${dir}/tests")
            endif()
        endforeach()
    endif()
endfunction()

# Declares a folder that is not a library but sits on top of the layers (tools, benchmarks,
# test support), for the layering check: `dirs` may include what `depends` names.
function(ostx_layer_user name dirs depends)
    string(REPLACE ";" "," dirs_csv "${dirs}")
    string(REPLACE ";" "," deps_csv "${depends}")
    set_property(GLOBAL APPEND PROPERTY OSTX_LAYERS "${name}:${dirs_csv}:${deps_csv}")
endfunction()

# Writes the recorded layers to build/layers.txt and registers the layering test.
function(ostx_layering_check)
    get_property(layers GLOBAL PROPERTY OSTX_LAYERS)
    string(REPLACE ";" "\n" text "${layers}")
    file(WRITE "${CMAKE_BINARY_DIR}/layers.txt" "${text}\n")
    if(OSTX_TESTS)
        add_test(NAME layering
                 COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tools/check_layers.py"
                         "${CMAKE_BINARY_DIR}/layers.txt" "${PROJECT_SOURCE_DIR}")
        add_test(NAME layering.catches_wrong_include
                 COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tools/check_layers.py"
                         --self-test)
        set_tests_properties(layering layering.catches_wrong_include PROPERTIES LABELS unit)
    endif()
endfunction()

# g++ 12 at -O2 takes libstdc++'s own inlined std::string and std::vector code (operator+ with
# a literal, insert, map keys compared) for accesses past an object and warns in ordinary code.
# Tests and benchmarks are full of such code, and the sanitizer build checks their real bounds,
# so there these four warnings are off for that compiler; the libraries keep them.
function(ostx_quiet_gcc12_string_warnings target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                               -Wno-stringop-overread -Wno-restrict)
    endif()
endfunction()

# Code whose speed the tests do not wait on (the screens' code, which the window tests drive at a
# person's pace, and the fuzz targets' own harnesses) is compiled unoptimised in the sanitizer
# trees: -O1 made each such compile about three times as long. The sanitizers stay as they are,
# and the fuzzers' coverage instrumentation too unless PLAIN is given.
function(ostx_unoptimised_in_sanitizer_trees target)
    cmake_parse_arguments(ARG "PLAIN" "" "" ${ARGN})
    if(NOT OSTX_SANITIZE AND NOT OSTX_TSAN)
        return()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options)
        list(REMOVE_ITEM options ${OSTX_SANITIZE_OPT} -O1)
        if(ARG_PLAIN)
            list(REMOVE_ITEM options ${OSTX_FUZZ_FLAGS})
        endif()
        set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
    target_compile_options(${target} PRIVATE -O0)
endfunction()

# Test code in the sanitizer tree is compiled unoptimised and without the fuzzers' coverage
# instrumentation: with both, a table-heavy test file took ten times as long to compile, while
# the libraries under test keep their flags (and the sanitizers check the test code all the
# same).
#
# With OSTX_TEST_CODE_UBSAN off (CI's tree), test code carries AddressSanitizer only: the
# undefined-behaviour checks made each test compile a quarter longer, and they stay on every
# library, the program and the harnesses, and on test code too in the full run's tree.
function(ostx_plain_test_code target)
    ostx_unoptimised_in_sanitizer_trees(${target} PLAIN)
    if(OSTX_SANITIZE AND NOT OSTX_TEST_CODE_UBSAN)
        target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
    endif()
endfunction()

set(OSTX_UNIT_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/UnitSuitesWrite.cmake")

# Registers the unit tests of a test binary with CTest one suite a test, as the binary lists
# them (cmake/UnitSuitesWrite.cmake).
function(ostx_unit_suites name)
    string(REGEX REPLACE "_tests$" "" prefix "${name}")
    set(suites "${CMAKE_CURRENT_BINARY_DIR}/${name}-unit-suites.cmake")
    set(list_suites ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:${name}> -DPREFIX=${prefix}
                    -DOUTPUT=${suites} -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}
                    -DCORPUS=${OSTX_CORPUS_DIR}
                    -DFONTS=${PROJECT_SOURCE_DIR}/platform/fonts/fonts.conf
                    -P ${OSTX_UNIT_SUITES_SCRIPT})
    # Listed after each link (so that building the binary alone keeps CTest's list current),
    # and by the whole build whenever the script changed or the list is missing.
    add_custom_command(TARGET ${name} POST_BUILD COMMAND ${list_suites} VERBATIM)
    add_custom_command(OUTPUT ${suites} COMMAND ${list_suites}
                       DEPENDS ${name} ${OSTX_UNIT_SUITES_SCRIPT} VERBATIM)
    add_custom_target(${name}_suites ALL DEPENDS ${suites})
    set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}-unit-suites-include.cmake")
    file(WRITE "${include}"
         "if(EXISTS \"${suites}\")\n"
         "    include(\"${suites}\")\n"
         "else()\n"
         "    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# ostx_test_binary(NAME LINKS lib... [EXTRA pattern...] [PER_TEST])
#
# The one test binary of a tests/ folder: every test_*.cpp there (and files matching the EXTRA
# patterns, e.g. shared fixtures), linked with the libraries under test, testsupport and
# GoogleTest, each test registered with CTest. GoogleTest and the standard headers every test
# includes are precompiled once per binary. Tests see the corpus folder and the project's own
# font configuration.
function(ostx_test_binary name)
    cmake_parse_arguments(ARG "PER_TEST" "" "LINKS;EXTRA" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp")
    foreach(pattern ${ARG_EXTRA})
        file(GLOB more CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${pattern}")
        list(APPEND sources ${more})
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    # Test files are compiled in batches of eight: far fewer compiler runs, and a compile error
    # still names its own file. A file that cannot share a batch says why and sets
    # SKIP_UNITY_BUILD_INCLUSION.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    ostx_plain_test_code(${name})
    ostx_quiet_gcc12_string_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} testsupport GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE OSTX_CORPUS_DIR="${OSTX_CORPUS_DIR}"
                                             OSTX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <filesystem> <functional> <string>
                              <vector>)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # Clang stamps the precompiled header with its headers' times, so each new tree made a
        # new one and every test compile that reads it missed the compiler cache.
        target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    # Labels follow the suite's name: one ending in Corpus reads the sample corpus, one ending in
    # Peer runs an outside program, one ending in CorpusPeer does both; every other test is a
    # unit test (`ctest -L unit`). Each kind is listed from the binary with its own filter.
    set(env ENVIRONMENT "OSTX_CORPUS_DIR=${OSTX_CORPUS_DIR}" ENVIRONMENT_MODIFICATION
            "FONTCONFIG_FILE=set:${PROJECT_SOURCE_DIR}/platform/fonts/fonts.conf")
    # Unit tests run a suite to a process (a sanitizer binary takes half a second of CPU to
    # start and end, more than most unit tests), registered as <binary>.<Suite>: for
    # sheet_tests, `ctest -R '^sheet\.XlsArray$'`. PER_TEST keeps one process a test, for a
    # binary whose tests start programs of their own (grouping saves little there and makes
    # long serial runs).
    # A parameterised test is named by its parameter's name (Suite.Test/Name or /N), not by a
    # printout of its value: a value printed as bytes changes from build to build, and a name
    # with spaces cannot be given a cost in tools/test-costs.txt.
    if(ARG_PER_TEST)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                             TEST_FILTER "-*Corpus.*:*Peer.*" PROPERTIES LABELS unit ${env})
    else()
        ostx_unit_suites(${name})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "*Corpus.*"
                         PROPERTIES LABELS corpus ${env})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         TEST_FILTER "*Peer.*-*CorpusPeer.*" PROPERTIES LABELS peer ${env})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "*CorpusPeer.*"
                         TEST_LIST ${name}_CORPUS_PEER PROPERTIES LABELS corpus ${env})
    # A list of labels does not survive the discovery's properties, so the second one is set
    # by a file that CTest reads after the discovered tests.
    set(labels "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus-peer-labels.cmake")
    file(WRITE "${labels}"
         "foreach(test IN LISTS ${name}_CORPUS_PEER)\n"
         "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"corpus;peer\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels}")
endfunction()
