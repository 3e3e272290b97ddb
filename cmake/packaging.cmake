# The Debian package: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does both) writes
# vexa_<version>_<arch>.deb with everything the install rules put in place:
# the library, its public header and pkg-config file, vexa and its man page,
# and the GStreamer plugin when it is built.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexa)
set(CPACK_PACKAGE_VERSION ${VEXA_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Vexa Technology")
set(CPACK_PACKAGE_CONTACT "Vexa Technology")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vexa AVI Codec: the TQXn Motion-JPEG video codec and its tools")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Vexa AVI Codec compresses and decompresses the TQXn Motion-JPEG stream
type of AVI files: NTSC and PAL pictures at 28 resolutions, each frame two
JPEG fields (interlaced) or one (progressive), or uncompressed 4:2:2 samples
at the two 1:1 resolutions.
.
This package holds the codec library (a Video for Windows installable
compressor driver behind DriverProc) with its header and pkg-config file,
and vexa, a command-line program that converts video to and from TQXn AVI
files through the codec with FFmpeg's libraries.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Depends: from the libraries the installed programs and libraries link,
# through dpkg-shlibdeps. The shlibs file lets other packages (and the
# package's own plugin) depend on the library the same way, and installing or
# removing the package runs ldconfig.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

# The GStreamer plugin is in the package when gst/ defines something to build.
set(VEXA_PACKAGE_HAS_PLUGIN OFF)
get_property(_vexa_folders DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
if("${CMAKE_SOURCE_DIR}/gst" IN_LIST _vexa_folders)
  get_property(_vexa_gst_targets DIRECTORY ${CMAKE_SOURCE_DIR}/gst PROPERTY BUILDSYSTEM_TARGETS)
  if(_vexa_gst_targets)
    set(VEXA_PACKAGE_HAS_PLUGIN ON)
  endif()
endif()
if(VEXA_PACKAGE_HAS_PLUGIN)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "\n.\nIts GStreamer plugin decodes TQXn streams in GStreamer's players.")
  # What nothing links but the plugin needs around it: the AVI demuxer (good
  # plugins), the players' conversion and playback elements (base plugins),
  # and gst-launch-1.0, gst-play-1.0 and gst-inspect-1.0 (tools).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-good, gstreamer1.0-plugins-base, gstreamer1.0-tools")
endif()

# The paths inside the package follow the build's configuration (the
# library folder is lib/<multiarch> only for /usr, and GStreamer looks for
# plugins only there): a build for another prefix would make a package whose
# plugin no one finds, so cpack refuses it.
set(VEXA_PACKAGE_BUILD_PREFIX ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/package_checks.cmake.in
  ${CMAKE_BINARY_DIR}/package_checks.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_checks.cmake)

include(CPack)
