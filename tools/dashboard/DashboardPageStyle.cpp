#include "tools/dashboard/DashboardPage.h"

namespace zqm {

const std::string_view kDashboardStyle = R"css(
:root { --ink: #1d232b; --line: #d5dbe1; --soft: #f4f6f8; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.4 system-ui, sans-serif; color: var(--ink); background: #fff; }
header { display: flex; align-items: center; gap: 12px; padding: 10px 18px;
         background: #26313d; color: #fff; }
h1 { margin: 0; font-size: 18px; font-weight: 600; }
.live { font-size: 12px; padding: 2px 8px; border-radius: 10px; background: #2f7d46; }
.live.off { background: #9a5b12; }
.notice { margin: 10px 18px; padding: 8px 10px; background: #fff4d6; border: 1px solid #e7c66b; }
.note { margin: 8px 18px; min-height: 1.4em; color: #4a5561; }
main { display: flex; flex-wrap: wrap; gap: 14px; padding: 0 18px 18px; }
section.agent { flex: 1 1 420px; border: 1px solid var(--line); border-radius: 6px; }
section.agent > h2 { display: flex; align-items: baseline; gap: 10px; margin: 0; padding: 8px 10px;
                     font-size: 15px; background: var(--soft); border-bottom: 1px solid var(--line); }
.address { font-weight: normal; color: #5b6671; font-size: 12px; }
.reachability { margin-left: auto; font-size: 12px; font-weight: 600; }
.reachability.up { color: #2f7d46; }
.reachability.down { color: #b3261e; }
.updating { font-size: 12px; padding: 1px 6px; border-radius: 8px; background: #1f5fa8; color: #fff; }
.reason { margin: 6px 10px; color: #b3261e; font-size: 12px; }
section.agent.unreachable table { opacity: 0.45; }
table { width: 100%; border-collapse: collapse; }
th, td { padding: 5px 10px; text-align: left; border-bottom: 1px solid var(--line); vertical-align: top; }
th { font-size: 12px; color: #5b6671; font-weight: 600; }
td.state { font-weight: 600; white-space: nowrap; }
.state-running { color: #2f7d46; }
.state-stopped { color: #b3261e; }
.state-stopping { color: #9a5b12; }
.state-not-installed, .state-other { color: #6b7580; }
button { font: inherit; padding: 2px 10px; border: 1px solid #9aa5b1; border-radius: 4px;
         background: #fff; cursor: pointer; }
button:hover { background: var(--soft); }
button:disabled { opacity: 0.5; cursor: default; }
form.console { display: flex; gap: 6px; }
form.console input { flex: 1; min-width: 80px; font: inherit; padding: 2px 6px; }
pre.answer { margin: 4px 0 0; padding: 4px 6px; background: var(--soft); white-space: pre-wrap;
             word-break: break-word; font-size: 12px; }
pre.answer:empty { display: none; }
pre.answer.error { color: #b3261e; }
.empty { margin: 8px 10px; color: #6b7580; }
)css";

}  // namespace zqm
