# Sources written at build time. Runs on the build host for both builds.

set(talvoro_escape_generator "${CMAKE_CURRENT_SOURCE_DIR}/src/tools/escape_table.py")
set(talvoro_escape_table "${CMAKE_CURRENT_BINARY_DIR}/generated/escape_table.cpp")
add_custom_command(
  OUTPUT "${talvoro_escape_table}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND /usr/bin/python3 "${talvoro_escape_generator}" "${TALVORO_UNICODE_DIR}" "${talvoro_escape_table}"
  DEPENDS "${talvoro_escape_generator}"
          "${TALVORO_UNICODE_DIR}/extracted/DerivedGeneralCategory.txt"
          "${TALVORO_UNICODE_DIR}/DerivedCoreProperties.txt"
  COMMENT "Generating the escape table of argument errors"
  VERBATIM)
target_sources(talvoro_app PRIVATE "${talvoro_escape_table}")
