# The window on Windows: the Win32 backend, linked into vorsk.exe, and the resource script generated
# from the dialog template's data by vorsk_rcgen (a program of the Linux build, named by
# VORSK_RC_GENERATOR) with icon 128 and the application manifest.
enable_language(RC)
set(VORSK_RC_GENERATOR "" CACHE FILEPATH "vorsk_rcgen of a Linux build: writes the resource script")
if(NOT VORSK_RC_GENERATOR)
  message(FATAL_ERROR "The Windows build needs VORSK_RC_GENERATOR (build/vorsk_rcgen): use scripts/build-windows")
endif()
set(VORSK_RC ${CMAKE_CURRENT_BINARY_DIR}/generated/vorsk.rc)
add_custom_command(
  OUTPUT ${VORSK_RC}
  COMMAND ${VORSK_RC_GENERATOR} ${VORSK_RC} ${CMAKE_CURRENT_SOURCE_DIR}/res/icon_128.ico
          ${CMAKE_CURRENT_SOURCE_DIR}/toolkit/win32/vorsk.manifest
  DEPENDS ${VORSK_RC_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/res/icon_128.ico
          ${CMAKE_CURRENT_SOURCE_DIR}/toolkit/win32/vorsk.manifest
  COMMENT "Writing the resource script from dialog template 102")
# vorsk-restore.exe, the restore window's entry point, is the same program with a manifest that asks for
# elevation (writing a physical drive needs it); vorsk.exe keeps running as the user who starts it.
set(VORSK_RESTORE_RC ${CMAKE_CURRENT_BINARY_DIR}/generated/vorsk-restore.rc)
add_custom_command(
  OUTPUT ${VORSK_RESTORE_RC}
  COMMAND ${VORSK_RC_GENERATOR} ${VORSK_RESTORE_RC} ${CMAKE_CURRENT_SOURCE_DIR}/res/icon_128.ico
          ${CMAKE_CURRENT_SOURCE_DIR}/toolkit/win32/vorsk-restore.manifest
  DEPENDS ${VORSK_RC_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/res/icon_128.ico
          ${CMAKE_CURRENT_SOURCE_DIR}/toolkit/win32/vorsk-restore.manifest
  COMMENT "Writing the restore entry point's resource script")

add_library(vorsk_win32 STATIC
  toolkit/win32/win32_window.cpp
  toolkit/win32/win32_backend.cpp
)
target_link_libraries(vorsk_win32 PUBLIC vorsk_core comctl32 comdlg32)
set(VORSK_WINDOW_RUN front/window_run_win32.cpp ${VORSK_RC})
set(VORSK_WINDOW_LIBS vorsk_win32)
set(VORSK_HAS_WINDOW OFF)  # the window test under Xvfb and Wine is scripts/test-windows's
