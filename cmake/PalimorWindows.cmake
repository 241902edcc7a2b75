# The parts of the build that only Windows has: the MinGW runtime and the Qt DLLs beside the
# programs, so that the build folder runs as it is (under wine too) and the release archive
# can be made from it, and the version resource of each program.

# The MinGW runtime that every C++ program of this compiler loads.
set(PALIMOR_MINGW_RUNTIME)
if(MINGW)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "The MinGW runtime ${dll} was not found beside ${CMAKE_CXX_COMPILER}")
    endif()
    file(REAL_PATH "${path}" path)
    list(APPEND PALIMOR_MINGW_RUNTIME "${path}")
  endforeach()
  # Copied when configuring: test discovery runs the test programs right after linking.
  file(COPY ${PALIMOR_MINGW_RUNTIME} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  install(FILES ${PALIMOR_MINGW_RUNTIME} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# palimor_qt_runtime: copies the Qt DLLs and the plugins that the window needs (the windows
# platform, offscreen for the tests, the native style) beside the programs.
function(palimor_add_qt_runtime)
  set(modules Core Gui Widgets)
  if(PALIMOR_TESTS)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    list(APPEND modules Test)
  endif()
  set(files)
  foreach(module IN LISTS modules)
    list(APPEND files "$<TARGET_FILE:Qt6::${module}>")
  endforeach()
  set(commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/platforms
            ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/styles
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
            $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>
            ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/platforms)
  if(TARGET Qt6::QWindowsVistaStylePlugin)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
         $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/styles)
  endif()
  add_custom_target(palimor_qt_runtime ${commands} VERBATIM)
endfunction()

# Gives Target the application manifest cmake/palimor.manifest: resource 1 of type 24
# (RT_MANIFEST), which the system reads as it starts the program. Language neutral, as
# MinGW-w64's default-manifest.o has it: GCC links that file where a toolchain has one
# (Debian's has none), and a second manifest of the same number and language then takes its
# place or fails the link, but never stands beside it unread.
function(palimor_add_manifest Target)
  set(manifest "${PROJECT_SOURCE_DIR}/cmake/palimor.manifest")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${Target}-manifest.rc")
  file(CONFIGURE OUTPUT "${rc}"
       CONTENT "LANGUAGE 0, 0\n1 24 \"${manifest}\"\n")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${manifest}")
  target_sources(${Target} PRIVATE "${rc}")
endfunction()

# Gives Target the program's icon and a version record from the project() line.
function(palimor_add_version_resource Target)
  palimor_add_manifest(${Target})
  set(PALIMOR_RC_NAME ${Target})
  set(PALIMOR_ICON_FILE "${PROJECT_SOURCE_DIR}/src/app/resources/palimor.ico")
  set(PALIMOR_LEGAL_NOTICE "Copyright (c) 2026 The Palimor developers")
  configure_file(${PROJECT_SOURCE_DIR}/src/app/palimor.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${Target}.rc @ONLY)
  # windres reports no dependencies: a new icon must still rebuild the resource.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${Target}.rc
                              PROPERTIES OBJECT_DEPENDS "${PALIMOR_ICON_FILE}")
  target_sources(${Target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${Target}.rc)
endfunction()
