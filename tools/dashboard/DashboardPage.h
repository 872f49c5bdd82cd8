#pragma once
// The dashboard's page: plain HTML, CSS and JavaScript compiled into the
// program, served as they are (nothing is fetched from elsewhere, so the
// content security policy can allow nothing else).
// Threads: constants; any thread.
#include <string_view>

namespace zqm {

extern const std::string_view kDashboardHtml;    // "/"
extern const std::string_view kDashboardStyle;   // "/dashboard.css"
extern const std::string_view kDashboardScript;  // "/dashboard.js"

}  // namespace zqm
