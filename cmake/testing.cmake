# Test programs compile their files in unity batches: the files of one program share most of their headers and
# templates, so a batch builds in a fraction of the time its files take one by one. Names a test file keeps to
# itself must therefore differ from those of the other files of its program.
set(Z_TEST_UNITY_BATCH 8 CACHE STRING "Test files per unity source (0: the whole program in one, 1: one by one)")
function(z_unity_tests target)
  if(NOT Z_TEST_UNITY_BATCH EQUAL 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${Z_TEST_UNITY_BATCH})
    # Fixtures in anonymous namespaces are right in a test file; included into a batch, GCC takes them for a header's.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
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
