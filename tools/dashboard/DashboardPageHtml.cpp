#include "tools/dashboard/DashboardPage.h"

namespace zqm {

const std::string_view kDashboardHtml = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tavrin fleet</title>
<link rel="stylesheet" href="/dashboard.css">
<script src="/dashboard.js" defer></script>
</head>
<body>
<header>
  <h1>Tavrin fleet</h1>
  <span id="live" class="live off">connecting</span>
</header>
<p id="notice" class="notice" hidden></p>
<p id="note" class="note" aria-live="polite"></p>
<main id="fleet"></main>
</body>
</html>
)html";

}  // namespace zqm
