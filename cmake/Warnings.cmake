# Strict warnings for the project's own targets only; third-party headers come in as SYSTEM.
# Warnings fail the build only when asked (scripts/test asks): a packager's newer compiler may warn
# where ours does not, and that must not stop the build.
option(PATHSMITH_WARNINGS_AS_ERRORS "Treat compiler warnings in the project's own code as errors" OFF)

function(pathsmith_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(PATHSMITH_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC's maybe-uninitialized depends on how far -O3 inlines (it fires on copies of a disengaged
    # std::optional, for one): it stays a warning, never a failed build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
  endif()
endfunction()
