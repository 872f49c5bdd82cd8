#pragma once
// CPatchDlg: the patcher's window (dialog 102): the sorted list of patch
// packages, the log pane, "Remove File", the disabled "Add File" and
// "Update Start", which runs the patch run on the window's thread. Packages
// come from the command line and by drag and drop. Enter and Escape never
// close it; the close box does, and so does a restart after the patcher's
// own program was replaced.
//
// Threads: main (GUI) thread only; a run blocks it until it ends.
// Owns: its controls, its package list and its timer. It is the patch log's
// pane while it lives.
#include <QDialog>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "patcher/app/PackageList.h"
#include "patcher/log/PatchLogPane.h"
#include "patcher/run/PatchRunHost.h"

class QGroupBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace zqm {

class CPatchDlg final : public QDialog, public PatchLogPane, public PatchRunHost {
    Q_OBJECT

public:
    static constexpr int kDialogId = 102;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kIdList = 1000;
    static constexpr int kIdLog = 1002;
    static constexpr int kIdUpdateStart = 1003;
    static constexpr int kIdAddFile = 1004;
    static constexpr int kIdRemoveFile = 1005;
    static constexpr int kRestartTimerId = 200;
    static constexpr int kListExtentPixels = 2000;
    static constexpr const char* kCaption = "ZQMServer_Patch";
    static constexpr const char* kAboutItem = "&About ZQM_ServerPatch...";

    // Starts a program without waiting (the new patcher, the agent
    // installer); true when it started.
    using ProgramStarter = std::function<bool(const std::vector<std::string>& args)>;

    // tokens: the command line's words after the program name; restartMode:
    // the command line ended with "serverpatchrestart" (a run starts at once).
    CPatchDlg(const std::vector<std::string>& tokens, bool restartMode, QWidget* parent = nullptr);
    ~CPatchDlg() override;
    CPatchDlg(const CPatchDlg&) = delete;
    CPatchDlg& operator=(const CPatchDlg&) = delete;

    void SetProgramStarter(ProgramStarter starter) { m_starter = std::move(starter); }

    // Files dropped on the window, in the order given.
    void OnDropFiles(const QStringList& paths);
    void OnUpdateStart();
    void OnRemoveFile();
    void ShowAbout();

    const PackageList& Packages() const { return m_packages; }
    QListWidget* List() const { return m_list; }
    QPlainTextEdit* LogPane() const { return m_log; }
    QPushButton* Button(int id) const;
    bool RestartRequested() const { return m_restartRequested; }

    // PatchLogPane
    void AppendLine(const char* text) override;
    // PatchRunHost
    int PackageCount() const override;
    std::string SelectPackage(int index) override;
    void EnableUpdateStart(bool enabled) override;
    bool Restart(const std::vector<std::string>& args) override;
    bool StartProgram(const std::vector<std::string>& args) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public slots:
    void reject() override;
    void accept() override;

private:
    void BuildControls();
    void ShowPackages();

    PackageList m_packages;
    ProgramStarter m_starter;
    int m_restartTimer = 0;
    bool m_restartRequested = false;

    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_addFile = nullptr;
    QPushButton* m_removeFile = nullptr;
    QPushButton* m_updateStart = nullptr;
};

}  // namespace zqm
