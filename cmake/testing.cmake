# Test programs compile their files in unity batches: the files of one program share most of their headers and
# templates, so a batch builds in a fraction of the time its files take one by one. A test file's own helpers
# whose names a neighbour in the batch may use too therefore live in a namespace named after the file.
#
# With batches of one, the target test_files puts every test file through the compiler's checks on its own (a file
# that builds only thanks to a neighbour's includes fails there), makes no objects and needs neither the libraries
# under test nor a link: scripts/build --alone.
set(Z_TEST_UNITY_BATCH 8 CACHE STRING "Test files per unity source (0: the whole program in one, 1: one by one)")
if(Z_TEST_UNITY_BATCH EQUAL 1)
  add_custom_target(test_files)
endif()
function(z_unity_tests target)
  if(NOT Z_TEST_UNITY_BATCH EQUAL 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${Z_TEST_UNITY_BATCH})
    # Fixtures in anonymous namespaces are right in a test file; included into a batch, GCC takes them for a header's.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    return()
  endif()
  # The program's files with its flags, those it takes from its libraries included, read when the build is written
  # so that sources and definitions given after this call count too; no link to the libraries, so none is built.
  set(files ${target}_files)
  add_library(${files} OBJECT EXCLUDE_FROM_ALL $<TARGET_PROPERTY:${target},SOURCES>)
  target_include_directories(${files} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${files} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_compile_options(${files} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS> -fsyntax-only)
  add_custom_target(${files}_checked DEPENDS $<TARGET_OBJECTS:${files}>)
  add_dependencies(test_files ${files}_checked)
endfunction()

# A library's test program: every tests/*.cpp of the calling folder, linked with test_support and the given
# libraries, with <define> naming that tests folder. Suites named *Interop* run outside programs and carry the
# CTest label interop; suites named *Threads* run worker threads and carry the label threads (the ThreadSanitizer
# build runs those).
function(z_add_test_program name define)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE test_support ${ARGN})
  z_unity_tests(${name})
  target_compile_definitions(${name} PRIVATE ${define}="${CMAKE_CURRENT_SOURCE_DIR}/tests")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-*Interop*:*Threads*")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*Interop*-*Threads*" PROPERTIES LABELS interop)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "*Threads*" PROPERTIES LABELS threads)
endfunction()
