#pragma once

#include <span>
#include <string>
#include <variant>

#include "command_line.h"
#include "importer.h"

// The command line of `gridnav-import`, parsed into the options of one import run.
namespace gridnav_import {

// A run that the parser ends by itself: help or version (status 0, text for standard output) or
// a usage error (status 2, a short message and the usage line for standard error).
using command_line::ParserExit;

// Parses the arguments after the program name. Never throws for anything the user typed. Naming
// neither a graph file nor a database is a usage error: the run would read the input for nothing.
// Values are checked later, by validate_options, which names the problem with exit status 1.
std::variant<ImportOptions, ParserExit> parse_cli(std::span<const std::string> args);

}  // namespace gridnav_import
