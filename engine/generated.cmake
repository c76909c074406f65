# Sources written at build time. Runs on the build host for both builds.

set(TALVORO_UNICODE_DIR "/usr/share/unicode" CACHE PATH "Unicode data files (Debian's unicode-data)")
set(talvoro_unicode_generator "${CMAKE_CURRENT_SOURCE_DIR}/src/base/unicode_tables.py")
set(talvoro_unicode_tables "${CMAKE_CURRENT_BINARY_DIR}/generated/unicode_tables.cpp")
add_custom_command(
  OUTPUT "${talvoro_unicode_tables}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND /usr/bin/python3 "${talvoro_unicode_generator}" "${TALVORO_UNICODE_DIR}" "${talvoro_unicode_tables}"
  DEPENDS "${talvoro_unicode_generator}"
          "${TALVORO_UNICODE_DIR}/UnicodeData.txt"
          "${TALVORO_UNICODE_DIR}/SpecialCasing.txt"
          "${TALVORO_UNICODE_DIR}/PropList.txt"
          "${TALVORO_UNICODE_DIR}/DerivedCoreProperties.txt"
  COMMENT "Generating Unicode tables"
  VERBATIM)
target_sources(talvoro_engine PRIVATE "${talvoro_unicode_tables}")

# The built-in glyph table of glyph recognition, drawn from Debian's fonts with Python's imaging
# library (python3-pil).
set(TALVORO_FONT_DIR "/usr/share/fonts/truetype" CACHE PATH "Debian's TrueType fonts")
set(talvoro_glyph_generator "${CMAKE_CURRENT_SOURCE_DIR}/src/glyphs/glyph_table.py")
set(talvoro_glyph_table "${CMAKE_CURRENT_BINARY_DIR}/generated/glyph_table.cpp")
add_custom_command(
  OUTPUT "${talvoro_glyph_table}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND /usr/bin/python3 "${talvoro_glyph_generator}" "${TALVORO_FONT_DIR}" "${talvoro_glyph_table}"
  DEPENDS "${talvoro_glyph_generator}"
  COMMENT "Drawing the glyph table"
  VERBATIM)
target_sources(talvoro_engine PRIVATE "${talvoro_glyph_table}")

set(talvoro_escape_generator "${CMAKE_CURRENT_SOURCE_DIR}/src/base/escape_table.py")
set(talvoro_escape_table "${CMAKE_CURRENT_BINARY_DIR}/generated/escape_table.cpp")
add_custom_command(
  OUTPUT "${talvoro_escape_table}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND /usr/bin/python3 "${talvoro_escape_generator}" "${TALVORO_UNICODE_DIR}" "${talvoro_escape_table}"
  DEPENDS "${talvoro_escape_generator}"
          "${TALVORO_UNICODE_DIR}/extracted/DerivedGeneralCategory.txt"
          "${TALVORO_UNICODE_DIR}/DerivedCoreProperties.txt"
  COMMENT "Generating the escape table of quoted texts"
  VERBATIM)
target_sources(talvoro_engine PRIVATE "${talvoro_escape_table}")

set(talvoro_bidi_generator "${CMAKE_CURRENT_SOURCE_DIR}/src/base/bidi_table.py")
set(talvoro_bidi_table "${CMAKE_CURRENT_BINARY_DIR}/generated/bidi_table.cpp")
add_custom_command(
  OUTPUT "${talvoro_bidi_table}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND /usr/bin/python3 "${talvoro_bidi_generator}" "${TALVORO_UNICODE_DIR}" "${talvoro_bidi_table}"
  DEPENDS "${talvoro_bidi_generator}" "${talvoro_unicode_generator}"
          "${TALVORO_UNICODE_DIR}/extracted/DerivedBidiClass.txt"
          "${TALVORO_UNICODE_DIR}/BidiMirroring.txt"
          "${TALVORO_UNICODE_DIR}/BidiBrackets.txt"
  COMMENT "Generating the bidirectional tables"
  VERBATIM)
target_sources(talvoro_engine PRIVATE "${talvoro_bidi_table}")
