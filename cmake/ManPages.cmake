# Man pages generated from the programs' own help at build time with Debian's help2man, so that
# they say what --help says. `pathsmith_man_page(TARGET DESCRIPTION [SUBCOMMANDS …])` writes
# TARGET.1 beside the program (with a section per subcommand holding its help) and installs it.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(WARNING "help2man not found: the man pages are not built (scripts/install-deps installs it)")
endif()

function(pathsmith_man_page target description)
  if(NOT HELP2MAN)
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  string(REPLACE ";" "|" subcommands "${ARGN}")
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${target}> "-DNAME=${description}"
            "-DSUBCOMMANDS=${subcommands}" -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/WriteManPage.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/WriteManPage.cmake
    COMMENT "Writing the man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
