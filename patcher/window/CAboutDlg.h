#pragma once
// CAboutDlg: the patcher's About box (dialog 100): the program icon, the
// text "ZQM_ServerPatch Version 1.0" and an OK button.
//
// Threads: main (GUI) thread only. Owns: its controls.
#include <QDialog>

namespace zqm {

class CAboutDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDialogId = 100;
    static constexpr const char* kText = "ZQM_ServerPatch Version 1.0";

    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace zqm
