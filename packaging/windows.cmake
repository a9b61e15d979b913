# The Windows zip: lintaro.exe and lintaro-ini.exe (stripped, statically
# linked: no DLL beside them), a short read-me and the licence, in
# lintaro-VERSION-windows-x64.zip in the build folder. Built by the target
# `zip` (scripts/windows builds it).
set(lintaro_zip_name lintaro-${PROJECT_VERSION}-windows-x64)
set(lintaro_zip ${PROJECT_BINARY_DIR}/${lintaro_zip_name}.zip)
set(stage ${CMAKE_CURRENT_BINARY_DIR}/${lintaro_zip_name})
file(MAKE_DIRECTORY ${stage})
find_program(LINTARO_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)

# The read-me in Windows' own line ends, so Notepad of any age shows its lines.
configure_file(windows-readme.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt COPYONLY)
file(READ ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt licence)
string(REGEX REPLACE "\r?\n" "\r\n" licence "${licence}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt "${licence}")

add_custom_command(OUTPUT ${lintaro_zip}
  COMMAND ${LINTARO_STRIP} -o ${stage}/lintaro.exe $<TARGET_FILE:lintaro>
  COMMAND ${LINTARO_STRIP} -o ${stage}/lintaro-ini.exe $<TARGET_FILE:lintaro-ini>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/README.txt
          ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt ${stage}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${lintaro_zip}
  # No folder inside: unpacked into the game folder, lintaro.exe sits beside ra2.exe.
  COMMAND ${CMAKE_COMMAND} -E tar cf ${lintaro_zip} --format=zip
          lintaro.exe lintaro-ini.exe README.txt LICENSE.txt
  WORKING_DIRECTORY ${stage}
  DEPENDS lintaro lintaro-ini windows-readme.txt ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)
add_custom_target(zip DEPENDS ${lintaro_zip})
