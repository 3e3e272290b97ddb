# The resource generator runs on the build machine, so a Windows build makes
# it with the build machine's own compiler: this same project, configured
# natively with VEXA_HOST_TOOLS_ONLY, stops right after defining it. Setting
# VEXA_HOST_GENERATOR to a generator built elsewhere skips that step.
set(VEXA_HOST_GENERATOR "" CACHE FILEPATH
  "generate_resources built for the build machine (built here when empty)")

if(NOT VEXA_HOST_GENERATOR)
  include(ExternalProject)
  set(VEXA_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
  ExternalProject_Add(vexa_host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${VEXA_HOST_TOOLS_DIR}
    CMAKE_ARGS -DVEXA_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
    # Only the build machine's default compilers, whatever the cross build
    # was told.
    CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:FILEPATH=
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${VEXA_HOST_TOOLS_DIR} --target generate_resources
    INSTALL_COMMAND ""
    # Its own build tool decides what is out of date.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${VEXA_HOST_TOOLS_DIR}/generate_resources
    USES_TERMINAL_BUILD OFF)
  set(VEXA_HOST_GENERATOR_FILE ${VEXA_HOST_TOOLS_DIR}/generate_resources)
else()
  set(VEXA_HOST_GENERATOR_FILE ${VEXA_HOST_GENERATOR})
  add_custom_target(vexa_host_tools)
endif()

# Under the generator's usual name, so that every command that runs it reads
# the same in both builds.
add_executable(generate_resources IMPORTED GLOBAL)
set_target_properties(generate_resources PROPERTIES IMPORTED_LOCATION ${VEXA_HOST_GENERATOR_FILE})
add_dependencies(generate_resources vexa_host_tools)
