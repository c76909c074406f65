# Header-only dependencies. The native build takes them from the system; the mingw build gets a
# private folder of links to just these packages, never all of /usr/include.
set(TALVORO_HEADER_PACKAGES nlohmann boost tl fmt stb eigen3 toml++)
set(TALVORO_ORT_INCLUDE "${TALVORO_DEPS}/onnxruntime/include")

add_library(talvoro_deps INTERFACE)
target_compile_definitions(talvoro_deps INTERFACE FMT_HEADER_ONLY=1 BOOST_ASIO_NO_DEPRECATED=1)

if(WIN32)
  set(shim "${CMAKE_BINARY_DIR}/shim-include")
  file(MAKE_DIRECTORY "${shim}")
  foreach(pkg ${TALVORO_HEADER_PACKAGES})
    if(NOT EXISTS "${shim}/${pkg}")
      file(CREATE_LINK "/usr/include/${pkg}" "${shim}/${pkg}" SYMBOLIC)
    endif()
  endforeach()
  # mingw's own UI Automation client header is a stub; Wine's full declarations go first.
  set(uia_shim "${CMAKE_BINARY_DIR}/shim-uia")
  file(MAKE_DIRECTORY "${uia_shim}")
  foreach(h uiautomation.h uiautomationclient.h uiautomationcore.h uiautomationcoreapi.h)
    if(NOT EXISTS "${uia_shim}/${h}")
      file(CREATE_LINK "/usr/include/wine/wine/windows/${h}" "${uia_shim}/${h}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(talvoro_deps SYSTEM INTERFACE "${uia_shim}" "${shim}" "${shim}/eigen3")
  # Boost's error texts in UTF-8 (FormatMessageW), not the ANSI code page that a Russian Windows
  # would give as unreadable bytes in the log.
  target_compile_definitions(talvoro_deps INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                                                      NOMINMAX WIN32_LEAN_AND_MEAN _stdcall=__stdcall
                                                      BOOST_SYSTEM_USE_UTF8)
  target_link_libraries(talvoro_deps INTERFACE ws2_32 mswsock)
  target_link_options(talvoro_deps INTERFACE -static -static-libgcc -static-libstdc++)
else()
  target_include_directories(talvoro_deps SYSTEM INTERFACE /usr/include/eigen3)
  find_package(Threads REQUIRED)
  target_link_libraries(talvoro_deps INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
endif()
if(EXISTS "${TALVORO_ORT_INCLUDE}")
  target_include_directories(talvoro_deps SYSTEM INTERFACE "${TALVORO_ORT_INCLUDE}")
endif()

add_library(talvoro_warnings INTERFACE)
target_compile_options(talvoro_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

find_program(TALVORO_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
