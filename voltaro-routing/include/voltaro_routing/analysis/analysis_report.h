#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "voltaro_routing/analysis/analysis.h"

// The results of the connectivity analysis as `pathsmith analyse` presents them: the text report
// and the JSON document.
namespace voltaro_routing::analysis {

// The text report, line by line as `analyse` prints it.
std::string analysis_report(const AnalysisResult& result);

// The JSON document of `result` (two-space indentation, members in a fixed order), handed to
// `write` in pieces of about a megabyte so that it never has to be held in memory whole.
void write_analysis_json(const AnalysisResult& result, const std::function<void(std::string_view)>& write);
std::string analysis_json(const AnalysisResult& result);

// Writes the JSON document to `path`, replacing it only once complete. Throws Error
// "Failed to create output file: {path}" or "Failed to write to file: {path}" with the
// operating system's error as cause.
void save_results_to_file(const AnalysisResult& result, const std::string& path);

}  // namespace voltaro_routing::analysis
