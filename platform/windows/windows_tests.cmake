# Test programs of the Windows build: no discovery at build time (that would start Wine for each
# program); each program is one ctest test, run through the emulator (Wine) that the build names.
function(gtest_discover_tests target)
  add_test(NAME ${target} COMMAND ${target})
endfunction()
