# The real host on Windows: physical drives and image files, drive letters, the system's error texts.
# The boot record's rows and the device names are the Linux backend's portable parts; the stores'
# records are every backend's.
add_library(vorsk_host STATIC
  platform/host_records.cpp
  platform/linux/device_names.cpp
  platform/linux/partition_rows.cpp
  platform/windows/win_calls.cpp
  platform/windows/windows_folders.cpp
  platform/windows/windows_folder_limits.cpp
  platform/windows/windows_discovery.cpp
  platform/windows/unbuffered_image.cpp
  platform/windows/windows_services.cpp
)
target_link_libraries(vorsk_host PUBLIC vorsk_core)
# The front end's parts that differ by platform.
set(VORSK_PLATFORM_FRONT front/host_source_windows.cpp front/console_windows.cpp front/stop_signals_windows.cpp
    front/image_reader_windows.cpp front/used_only_stack_windows.cpp front/rescue_support_windows.cpp
    front/restore_command.cpp front/restore_image.cpp front/restore_progress.cpp front/restore_report.cpp
    front/restore_access_windows.cpp)
