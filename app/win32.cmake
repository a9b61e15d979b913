# The Win32 window and lintaro.exe; included from app/CMakeLists.txt on Windows.

# The window and its start-up as a library, so the window test drives the
# real Form1 and the real start-up.
add_library(lintaro_form STATIC form1_win32.cpp form1_win32.h strip_win32.cpp strip_win32.h
  win32_window.h
  launch_win32.cpp)
target_include_directories(lintaro_form PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lintaro_form PUBLIC lintaro_editor
  PRIVATE lintaro_platform user32 gdi32 comctl32 ole32 shell32 uuid)
lintaro_warnings(lintaro_form)

# The icon, the manifest (per-monitor DPI, common controls 6, UTF-8) and the
# version, as objects linked into every program that makes the window.
add_library(lintaro_window_resources OBJECT lintaro.rc)
target_include_directories(lintaro_window_resources PRIVATE ${PROJECT_BINARY_DIR}/resources)
set_source_files_properties(lintaro.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/lintaro.manifest;${CMAKE_CURRENT_SOURCE_DIR}/resources/lintaro.ico")

add_executable(lintaro WIN32 main_win32.cpp)
target_link_libraries(lintaro PRIVATE lintaro_form lintaro_platform lintaro_window_resources comctl32 ole32)
# wWinMain: the command line arrives as UTF-16.
target_link_options(lintaro PRIVATE -municode)
lintaro_warnings(lintaro)
