# Test fixtures written at build time on the build host, for both builds: the expected pixel hashes
# (from Python's own SipHash), the tiny ONNX models the detector and speech tests run and the WebP
# pictures the codec tests decode.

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
set(talvoro_models constant probe wide fractions shape_1x4 shape_2d shape_batch2 shape_none int64 no_inputs)
list(TRANSFORM talvoro_models PREPEND "${talvoro_fixtures}/models/")
list(TRANSFORM talvoro_models APPEND ".onnx")
add_custom_command(
  OUTPUT ${talvoro_models}
  COMMAND /usr/bin/python3 "${talvoro_fixture_sources}/tiny_models.py" "${talvoro_fixtures}/models"
  DEPENDS "${talvoro_fixture_sources}/tiny_models.py"
  COMMENT "Writing the tiny ONNX models"
  VERBATIM)
# The tiny speech model in the real model's layout, and its broken variants.
add_custom_command(
  OUTPUT "${talvoro_fixtures}/whisper/stamp"
  COMMAND /usr/bin/python3 "${talvoro_fixture_sources}/tiny_whisper.py" "${talvoro_fixtures}/whisper"
  DEPENDS "${talvoro_fixture_sources}/tiny_whisper.py"
  COMMENT "Writing the tiny speech model"
  VERBATIM)
set(talvoro_webp "${talvoro_fixtures}/pictures/still.webp" "${talvoro_fixtures}/pictures/animated.webp")
add_custom_command(
  OUTPUT ${talvoro_webp}
  COMMAND /usr/bin/python3 "${talvoro_fixture_sources}/webp_pictures.py" "${talvoro_fixtures}/pictures"
  DEPENDS "${talvoro_fixture_sources}/webp_pictures.py"
  COMMENT "Writing the WebP pictures"
  VERBATIM)
add_custom_target(engine_test_fixtures DEPENDS "${talvoro_fixtures}/pixel_hash_cases.h" ${talvoro_models}
                                               "${talvoro_fixtures}/whisper/stamp" ${talvoro_webp})
add_dependencies(engine_tests engine_test_fixtures)
target_include_directories(engine_tests PRIVATE "${talvoro_fixtures}")

# The ONNX Runtime library the tests load: the npm package's build for this platform.
set(talvoro_ort_bin "${TALVORO_DEPS}/npm/node_modules/onnxruntime-node/bin/napi-v6")
if(WIN32)
  set(talvoro_ort_library "${talvoro_ort_bin}/win32/x64/onnxruntime.dll")
else()
  set(talvoro_ort_library "${talvoro_ort_bin}/linux/x64/libonnxruntime.so.1")
endif()
target_compile_definitions(engine_tests PRIVATE TALVORO_ORT_LIBRARY="${talvoro_ort_library}")
set_property(GLOBAL PROPERTY talvoro_ort_library "${talvoro_ort_library}")

if(WIN32)
  # Beside the test program under a name of its own; the test copies it to a system library's name.
  add_library(planted_library SHARED "${talvoro_fixture_sources}/planted_library.c")
  set_target_properties(planted_library PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY
                                                              "${CMAKE_CURRENT_BINARY_DIR}")
  target_link_options(planted_library PRIVATE -static-libgcc)
  add_dependencies(engine_tests planted_library)
endif()

# A library that is there but needs another one, built into a folder where the loader never looks:
# loading it fails for the missing dependency (Windows' error 126).
add_library(absent_library SHARED "${talvoro_fixture_sources}/absent_library.c")
set_target_properties(absent_library PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/absent"
                                                RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/absent")
add_library(needs_absent_library SHARED "${talvoro_fixture_sources}/needs_absent_library.c")
target_link_libraries(needs_absent_library PRIVATE absent_library)
set_target_properties(needs_absent_library PROPERTIES PREFIX "" SKIP_BUILD_RPATH ON
                                                      LIBRARY_OUTPUT_DIRECTORY "${talvoro_fixtures}/libraries"
                                                      RUNTIME_OUTPUT_DIRECTORY "${talvoro_fixtures}/libraries")
if(WIN32)
  target_link_options(absent_library PRIVATE -static-libgcc)
  target_link_options(needs_absent_library PRIVATE -static-libgcc)
endif()
add_dependencies(engine_tests needs_absent_library)
target_compile_definitions(engine_tests PRIVATE
                           TALVORO_NEEDS_ABSENT_LIBRARY="$<TARGET_FILE_NAME:needs_absent_library>")
# The bidirectional algorithm's own conformance cases.
target_compile_definitions(engine_tests PRIVATE TALVORO_UNICODE_DIR="${TALVORO_UNICODE_DIR}")
