# Apache POI as a test peer: the Java helpers beside the tests (*/tests/*.java) are compiled
# once into the build tree, so that a check starts each JVM on ready classes instead of
# compiling a source file at every start (seconds per launch).
#
#   OSTX_JAVA          Debian's java launcher
#   OSTX_POI_CLASSES   the folder of the compiled helpers; put it first on the class path,
#                      followed by the POI jars the helper needs (/usr/share/java)
#   poi_peer_classes   the target that compiles them (part of `all`)
#   ostx_uses_poi_peer(TARGET): TARGET sees OSTX_JAVA and OSTX_POI_CLASSES as definitions and
#                      is built after the classes.

# Debian's JDK (default-jdk-headless), not whichever java comes first on PATH.
find_program(OSTX_JAVA NAMES java PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(OSTX_JAVAC NAMES javac PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(OSTX_POI_CLASSES "${CMAKE_BINARY_DIR}/java")
# Every jar a helper compiles against (libapache-poi-java and what poi.jar needs).
set(OSTX_POI_JARS
    /usr/share/java/poi-scratchpad.jar /usr/share/java/poi.jar
    /usr/share/java/commons-collections4.jar /usr/share/java/commons-io.jar
    /usr/share/java/commons-math3.jar /usr/share/java/commons-codec.jar)
string(REPLACE ";" ":" poi_compile_path "${OSTX_POI_JARS}")

file(GLOB poi_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/*/tests/*.java"
     "${PROJECT_SOURCE_DIR}/*/*/tests/*.java")
# One javac run for all helpers; the stamp stands for every class it writes (nested classes
# included), and the folder is emptied first so that no class of a removed helper lingers.
set(poi_stamp "${OSTX_POI_CLASSES}/compiled.stamp")
add_custom_command(
    OUTPUT "${poi_stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${OSTX_POI_CLASSES}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${OSTX_POI_CLASSES}"
    COMMAND "${OSTX_JAVAC}" -nowarn -encoding UTF-8 -cp "${poi_compile_path}"
            -d "${OSTX_POI_CLASSES}" ${poi_sources}
    COMMAND ${CMAKE_COMMAND} -E touch "${poi_stamp}"
    DEPENDS ${poi_sources}
    COMMENT "Compiling the Apache POI test helpers"
    VERBATIM)
add_custom_target(poi_peer_classes ALL DEPENDS "${poi_stamp}")

function(ostx_uses_poi_peer target)
    target_compile_definitions(${target} PRIVATE OSTX_JAVA="${OSTX_JAVA}"
                                                 OSTX_POI_CLASSES="${OSTX_POI_CLASSES}")
    add_dependencies(${target} poi_peer_classes)
endfunction()
