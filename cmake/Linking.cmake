# How the programs are linked, for a cheap start: a run that only prints its version, or routes a
# few kilometres, is mostly process start-up.
#
# Every shared library a program loads costs the dynamic loader a mapping and a symbol lookup for
# each import, which for the C++ libraries (many mangled names) made up most of what
# `pathsmith --version` cost. So the C++ dependencies are linked statically where Debian ships
# static archives: libstdc++ and libgcc from GCC, Abseil and yaml-cpp from their -dev packages
# (fmt and spdlog are compiled in deps/). The C library and libm stay shared; libpq is not linked
# at all but loaded on the first database call. The sanitizer and fuzzer builds keep the shared C++
# runtime, which the sanitizers' own runtimes expect.
option(PATHSMITH_STATIC_DEPENDENCIES
  "Link libstdc++, Abseil and yaml-cpp statically (fast start-up); off links their shared libraries" ON)

# Points every imported shared-library target among the arguments at the static archive beside its
# shared library (libX.so.N -> libX.a) when there is one. The targets keep their names and their
# link interface, so the archives come in dependency order.
function(pathsmith_link_archives_of)
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
      continue()
    endif()
    get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
    foreach(configuration IN LISTS configurations)
      get_target_property(location ${target} IMPORTED_LOCATION_${configuration})
      string(REGEX REPLACE "\\.so(\\.[0-9]+)*$" ".a" archive "${location}")
      if(NOT archive STREQUAL location AND EXISTS "${archive}")
        set_target_properties(${target} PROPERTIES IMPORTED_LOCATION_${configuration} "${archive}")
      endif()
    endforeach()
  endforeach()
endfunction()

if(PATHSMITH_STATIC_DEPENDENCIES AND NOT PATHSMITH_SANITIZE AND NOT PATHSMITH_BUILD_FUZZERS)
  get_property(imported DIRECTORY PROPERTY IMPORTED_TARGETS)
  list(FILTER imported INCLUDE REGEX "^(absl::.*|yaml-cpp)$")
  pathsmith_link_archives_of(${imported})
  add_link_options(-static-libstdc++ -static-libgcc)
endif()

# Relative relocations in the compact form (DT_RELR, glibc 2.36): the loader applies thousands of
# them (vtables, typeinfo, string tables) at every start, and reads a few kilobytes instead of a
# hundred.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" PATHSMITH_HAVE_PACKED_RELOCATIONS)
if(PATHSMITH_HAVE_PACKED_RELOCATIONS)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()

# Drop the sections nothing refers to (most of all the unused parts of the static archives):
# about a fifth of the program, and fewer pages to map.
add_link_options(-Wl,--gc-sections)
