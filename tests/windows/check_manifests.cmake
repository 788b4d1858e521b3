# The entry points' manifests as the executables carry them: vorsk.exe (dumps) runs as the user who starts
# it, vorsk-restore.exe (the restore window, which writes physical drives) asks for elevation.
# Usage: cmake -DDUMP_EXE=vorsk.exe -DRESTORE_EXE=vorsk-restore.exe -P check_manifests.cmake
foreach(pair "DUMP_EXE;asInvoker" "RESTORE_EXE;requireAdministrator")
  list(GET pair 0 var)
  list(GET pair 1 want)
  file(STRINGS "${${var}}" levels REGEX "requestedExecutionLevel level=\"[A-Za-z]+\"")
  if(NOT levels MATCHES "level=\"${want}\"" OR levels MATCHES "level=\"(asInvoker|highestAvailable|requireAdministrator)\".*level=")
    message(FATAL_ERROR "${${var}}: its manifest asks for '${levels}', not exactly level=\"${want}\"")
  endif()
  message(STATUS "${${var}}: ${want}")
endforeach()
