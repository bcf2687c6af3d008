# Run by pathsmith_man_page (ManPages.cmake): writes OUTPUT, the man page of PROGRAM, with
# help2man from `PROGRAM --help` and `PROGRAM --version`, described as NAME. For every
# subcommand in SUBCOMMANDS (separated by "|"), the output of `PROGRAM help SUB` becomes a
# subsection of COMMANDS, kept as it is laid out.

# Text as roff shows it verbatim: backslashes and minus signs escaped, no line read as a request.
function(roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(include_file "${OUTPUT}.include")
file(WRITE "${include_file}" "")
set(include_option "")
if(SUBCOMMANDS)
  set(include_option "--include=${include_file}")
  get_filename_component(program_name "${PROGRAM}" NAME)
  string(REPLACE "|" ";" subcommands "${SUBCOMMANDS}")
  file(APPEND "${include_file}" "[COMMANDS]\n")
  foreach(sub IN LISTS subcommands)
    execute_process(COMMAND "${PROGRAM}" help ${sub} OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} help ${sub} failed (${status})")
    endif()
    roff_verbatim("${help}" help)
    file(APPEND "${include_file}" ".SS \"${program_name} ${sub}\"\n.nf\n${help}.fi\n")
  endforeach()
endif()

execute_process(
  COMMAND "${HELP2MAN}" --no-info "--name=${NAME}" ${include_option} "--output=${OUTPUT}" "${PROGRAM}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (${status})")
endif()
