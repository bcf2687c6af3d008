#pragma once

#include <string_view>

// The files of the --map page that the build embeds into the program (see web/ and
// cmake/EmbedFiles.cmake): the libraries installed from the npm lock, and the page's own script
// and style.
namespace pathsmith::web_assets {

std::string_view leaflet_js();
std::string_view leaflet_css();
std::string_view uplot_js();
std::string_view uplot_css();
std::string_view route_page_js();
std::string_view route_page_css();

}  // namespace pathsmith::web_assets
