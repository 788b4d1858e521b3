# Test programs of the Windows build: no discovery at build time (that would start Wine for each
# program); each program is one ctest test, run through the emulator (Wine) that the build names.
# Left out under Windows: what it has no counterpart of. ChecksumLine.Sha256sumChecksEveryName runs the
# GNU sha256sum tool; OutputLayer.EveryModeEndsWithTheImageUnderItsNameAndNoPartFile asks for POSIX
# owner-only mode bits, where a Windows file's access comes from its folder's ACL.
set(VORSK_WINDOWS_LEFT_OUT_vorsk_tests
    ChecksumLine.Sha256sumChecksEveryName:OutputLayer.EveryModeEndsWithTheImageUnderItsNameAndNoPartFile)
function(gtest_discover_tests target)
  if(DEFINED VORSK_WINDOWS_LEFT_OUT_${target})
    add_test(NAME ${target} COMMAND ${target} --gtest_filter=-${VORSK_WINDOWS_LEFT_OUT_${target}})
  else()
    add_test(NAME ${target} COMMAND ${target})
  endif()
endfunction()
