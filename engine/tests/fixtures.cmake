# Test fixtures written at build time on the build host, for both builds: the expected pixel hashes
# (from Python's own SipHash) and the tiny ONNX models the detector tests run.

set(talvoro_fixtures "${CMAKE_BINARY_DIR}/fixtures")
set(talvoro_fixture_sources "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
add_custom_command(
  OUTPUT "${talvoro_fixtures}/pixel_hash_cases.h"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${talvoro_fixtures}"
  COMMAND "${CMAKE_COMMAND}" -E env PYTHONHASHSEED=0 /usr/bin/python3 "${talvoro_fixture_sources}/pixel_hashes.py"
          "${talvoro_fixtures}/pixel_hash_cases.h"
  DEPENDS "${talvoro_fixture_sources}/pixel_hashes.py"
  COMMENT "Hashing test bytes with Python's SipHash"
  VERBATIM)
add_custom_target(engine_test_fixtures DEPENDS "${talvoro_fixtures}/pixel_hash_cases.h")
add_dependencies(engine_tests engine_test_fixtures)
target_include_directories(engine_tests PRIVATE "${talvoro_fixtures}")
