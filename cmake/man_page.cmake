# Writes vexa's man page from its own help texts, run as
#   cmake -DVEXA=path/to/vexa -DHELP2MAN=help2man -DGZIP=gzip -DOUTPUT=vexa.1.gz -P man_page.cmake
# help2man turns `vexa --help` and `vexa --version` into the page; a
# COMMANDS section holds each command's own --help, for every command that
# `vexa --help` lists, so the page follows the program without a list here.
# ENVIRONMENT, FILES and SEE ALSO come from vexa.h2m beside this file.
foreach(_variable VEXA HELP2MAN GZIP OUTPUT)
  if(NOT ${_variable})
    message(FATAL_ERROR "man_page.cmake: ${_variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${VEXA} --help OUTPUT_VARIABLE _usage RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "man_page.cmake: ${VEXA} --help failed (${_result})")
endif()

# The commands are the indented words of the usage's "commands:" block.
string(REGEX REPLACE ".*\ncommands:\n" "" _block "${_usage}")
string(REGEX REPLACE "\n\n.*" "" _block "${_block}")
string(REGEX MATCHALL "(^|\n)  [a-z]+" _commands "${_block}")
list(TRANSFORM _commands STRIP)
if(NOT _commands)
  message(FATAL_ERROR "man_page.cmake: no commands in the usage of ${VEXA}")
endif()

# Plain text in roff: backslashes and hyphens escaped, a line that begins
# with a dot or an apostrophe guarded, the layout kept as it is.
set(_include "[COMMANDS]\n")
foreach(_command IN LISTS _commands)
  execute_process(COMMAND ${VEXA} ${_command} --help OUTPUT_VARIABLE _help RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "man_page.cmake: ${VEXA} ${_command} --help failed (${_result})")
  endif()
  string(REPLACE "\\" "\\e" _help "${_help}")
  string(REPLACE "-" "\\-" _help "${_help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _help "${_help}")
  string(APPEND _include ".SS \"vexa ${_command}\"\n.nf\n${_help}.fi\n")
endforeach()

get_filename_component(_folder ${OUTPUT} DIRECTORY)
get_filename_component(_page ${OUTPUT} NAME_WLE)
file(WRITE ${_folder}/${_page}.h2m "${_include}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section 1
    --name "convert video to and from TQXn AVI files"
    --include ${_folder}/${_page}.h2m --include ${CMAKE_CURRENT_LIST_DIR}/vexa.h2m --output ${_folder}/${_page} ${VEXA}
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "man_page.cmake: help2man failed (${_result})")
endif()
# Compressed as Debian ships man pages, without a name or time stamp inside.
execute_process(COMMAND ${GZIP} -9nf ${_folder}/${_page} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "man_page.cmake: gzip failed (${_result})")
endif()
