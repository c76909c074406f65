# Sources are found by folder so that a new file needs no build edit. Files under os/win32/ build
# only for Windows, files under os/sim/ and tests under sim/ only for the stand-in desktop.
function(talvoro_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(kept)
  foreach(f ${all})
    file(RELATIVE_PATH rel "${dir}" "${f}")
    if(rel MATCHES "(^|/)win32/" AND NOT TALVORO_PLATFORM STREQUAL "win32")
      continue()
    endif()
    if(rel MATCHES "(^|/)sim/" AND NOT TALVORO_PLATFORM STREQUAL "sim")
      continue()
    endif()
    list(APPEND kept "${f}")
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# One GoogleTest binary per tests folder, run as one CTest test (under Wine for the Windows build).
function(talvoro_test_binary name dir)
  talvoro_sources(srcs "${dir}")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} "${CMAKE_SOURCE_DIR}/tests/unit_main.cpp")
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock talvoro_warnings)
  target_compile_definitions(${name} PRIVATE TALVORO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             TALVORO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(TALVORO_SANITIZE MATCHES "thread")
    # ThreadSanitizer makes a binary many times slower: it runs in shards, each a test of its own,
    # so that they run side by side and each one ends well within the limit.
    math(EXPR last "${TALVORO_TSAN_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_${shard} COMMAND ${name} --gtest_brief=1)
      set_tests_properties(${name}_${shard} PROPERTIES TIMEOUT 900 ENVIRONMENT
                           "GTEST_TOTAL_SHARDS=${TALVORO_TSAN_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
