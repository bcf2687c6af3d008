#pragma once

#include <optional>
#include <string>
#include <vector>

#include "voltaro_routing/profile/config.h"

// Where the commands find their configuration directory.
namespace pathsmith {

// The places looked at when --config-dir is not given and neither `config` nor `../../config`
// exists, in order: $XDG_CONFIG_HOME/pathsmith (~/.config/pathsmith when XDG_CONFIG_HOME is unset,
// empty or relative), then the sample configuration installed with the program
// (share/pathsmith/config beside the program's bin/ directory).
std::vector<std::string> default_config_dirs();

// The configuration of a run: the directory `config_dir` as given (or "../../{config_dir}"); without
// it `config`, `../../config`, then default_config_dirs(). Throws voltaro_routing::Error.
voltaro_routing::Config load_config(const std::optional<std::string>& config_dir);

// How a log line or message names the directory asked for: as given, else "config".
std::string config_dir_text(const std::optional<std::string>& config_dir);

// For the message of a point without a road near it that the run took from navigation.yaml:
// "The {which} comes from {dir}/navigation.yaml (no {which} was given on the command line)."
std::string configured_point_note(const voltaro_routing::Config& config, const char* which);

}  // namespace pathsmith
