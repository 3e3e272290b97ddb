# The codec's version is stated once, in resources/version_info.h, where the
# code and the resource compiler read it. The project's version (and with it
# the library's file version and the package's) is read from there.
#
#   VEXA_VERSION_TEXT      the version text, "2.0d2"
#   VEXA_VERSION_NUMBERS   the four numbers of the Windows version block, 2.0.0.2
#   VEXA_PACKAGE_VERSION   the Debian package version, "2.0~d2.1": a development
#                          build sorts before the release it leads to; the
#                          packaging revision below follows it after a dot
#
# The packaging revision counts changes to the packages alone within one
# codec version: 1 is the split layout (libvexacodec2, libvexacodec-dev,
# vexa, gstreamer1.0-vexa, vlc-plugin-vexa), which must sort after the
# single vexa package of 2.0~d2 that it replaces. Back to 0 with a new
# version text.
set(VEXA_PACKAGE_REVISION 1)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../resources/version_info.h _vexa_version_lines
  REGEX "^#define VEXA_VERSION_(TEXT|NUMBERS) ")
foreach(_line IN LISTS _vexa_version_lines)
  if(_line MATCHES "^#define VEXA_VERSION_TEXT \"([^\"]+)\"")
    set(VEXA_VERSION_TEXT ${CMAKE_MATCH_1})
  elseif(_line MATCHES "^#define VEXA_VERSION_NUMBERS ([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+) *$")
    set(VEXA_VERSION_NUMBERS ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4})
    set(_vexa_build_number ${CMAKE_MATCH_4})
  endif()
endforeach()

# The text is major.minor, optionally followed by a stage letter and the
# build of that stage (2.0d2: second development build of 2.0).
if(NOT VEXA_VERSION_TEXT MATCHES "^([0-9]+)\\.([0-9]+)(([a-z])([0-9]+))?$")
  message(FATAL_ERROR "resources/version_info.h: unreadable version text \"${VEXA_VERSION_TEXT}\"")
endif()
set(_vexa_major ${CMAKE_MATCH_1})
set(_vexa_minor ${CMAKE_MATCH_2})
if(CMAKE_MATCH_3)
  set(_vexa_text_build ${CMAKE_MATCH_5})
  set(VEXA_PACKAGE_VERSION "${_vexa_major}.${_vexa_minor}~${CMAKE_MATCH_3}")
else()
  set(_vexa_text_build 0)
  set(VEXA_PACKAGE_VERSION "${_vexa_major}.${_vexa_minor}")
endif()
if(VEXA_PACKAGE_REVISION GREATER 0)
  string(APPEND VEXA_PACKAGE_VERSION ".${VEXA_PACKAGE_REVISION}")
endif()
if(NOT VEXA_VERSION_NUMBERS MATCHES "^${_vexa_major}\\.${_vexa_minor}\\.[0-9]+\\.${_vexa_text_build}$")
  message(FATAL_ERROR "resources/version_info.h: the version numbers ${VEXA_VERSION_NUMBERS} "
    "do not agree with the version text ${VEXA_VERSION_TEXT}")
endif()
# A new version text reconfigures the build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/../resources/version_info.h)
