# The Windows DLL: the codec's code with the real platform, its resources
# compiled by windres from the generated script, DriverProc exported under its
# plain name, and the C++ runtime and libjpeg linked in, so that a host's
# compression manager finds nothing to load but system DLLs.

# Resource script: the version block is written by hand, the rest (string
# table, header templates and info records, dialogs) comes from the generator.
set(VEXA_RC_DIR ${VEXA_GENERATED_DIR}/rc)
file(MAKE_DIRECTORY ${VEXA_RC_DIR})
add_custom_command(
  OUTPUT ${VEXA_RC_DIR}/templates.rc
  COMMAND generate_resources --rc ${VEXA_RC_DIR}
  DEPENDS generate_resources ${VEXA_HOST_GENERATOR_FILE}
  COMMENT "Generating the resource script")
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/vexacodec.rc PROPERTIES
  OBJECT_DEPENDS "${VEXA_RC_DIR}/templates.rc;${CMAKE_SOURCE_DIR}/resources/version_info.h")

add_library(vexacodec SHARED
  $<TARGET_OBJECTS:vexacodec_objects>
  ${CMAKE_SOURCE_DIR}/resources/vexacodec.rc
  ${CMAKE_SOURCE_DIR}/platform/win32/vexacodec.def)
target_include_directories(vexacodec PRIVATE ${CMAKE_SOURCE_DIR} ${VEXA_RC_DIR})
target_link_libraries(vexacodec PRIVATE JPEG::JPEG winmm)
# Debug information for the codec's own code (it changes no instruction):
# the release splits it off into a file beside the stripped DLL.
target_compile_options(vexacodec_objects PRIVATE -g)
set_target_properties(vexacodec PROPERTIES
  PREFIX ""
  OUTPUT_NAME vexacodec
  LINKER_LANGUAGE CXX)
# -static takes libgcc, libstdc++ and the thread library from their static
# archives. A 32-bit DriverProc is a __stdcall function (_DriverProc@20);
# the fix-up lets the .def name it plainly, and the export carries the plain
# name the compression manager asks for.
target_link_options(vexacodec PRIVATE -static -static-libgcc -static-libstdc++
  -Wl,--no-insert-timestamp)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(vexacodec PRIVATE -Wl,--enable-stdcall-fixup)
endif()

# Release layout: x86/ and x64/ beside the install and uninstall scripts.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VEXA_WINDOWS_ARCH x64)
else()
  set(VEXA_WINDOWS_ARCH x86)
endif()
install(TARGETS vexacodec RUNTIME DESTINATION ${VEXA_WINDOWS_ARCH})
configure_file(${CMAKE_SOURCE_DIR}/platform/win32/README.txt.in ${CMAKE_BINARY_DIR}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
install(FILES
  ${CMAKE_SOURCE_DIR}/platform/win32/install.cmd
  ${CMAKE_SOURCE_DIR}/platform/win32/uninstall.cmd
  ${CMAKE_BINARY_DIR}/README.txt
  DESTINATION .)

# The Win32 names the codec uses (slim locks among them) are those of
# Windows 7 and later.
target_compile_definitions(vexacodec_objects PUBLIC _WIN32_WINNT=0x0601 WINVER=0x0601)
