#pragma once
// CDlgServiceAgent: the service window of ZQ_MClient (dialog 123). Lists the
// eight services of the fixed table with a state mark, refreshes the marks
// once a second and installs, uninstalls, starts and stops the selected
// service through SServiceControl.
//
// Threads: main (GUI) thread only; service calls block it (a pending service
// holds a refresh for up to a second per row).
// Owns: its controls and its timer. Borrows: the service control, the fixed
// table (only the rows' cached states change) and the working directory text.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "agent/catalogue/ServiceWindowRow.h"
#include "agent/control/SServiceControl.h"

class QGroupBox;
class QListWidget;
class QPushButton;

namespace zqm {

class CDlgServiceAgent final : public QDialog {
    Q_OBJECT

public:
    // Control ids of the dialog resource.
    static constexpr int kDialogId = 123;
    static constexpr int kIdInstall = 1073;
    static constexpr int kIdUninstall = 1074;
    static constexpr int kIdStart = 1075;
    static constexpr int kIdStop = 1076;
    static constexpr int kIdUpdate = 1077;
    static constexpr int kIdList = 1078;
    static constexpr int kRefreshTimerId = 100;
    static constexpr int kRefreshPeriodMs = 1000;

    // Shows a failure: title is the application's title, text the message.
    using MessageBoxFunction =
        std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    // rows: the fixed table (kServiceWindowRowCount rows); workingDirectory:
    // the directory saved at start-up, under which executables are installed.
    CDlgServiceAgent(const SServiceControl& control, std::string workingDirectory,
                     ServiceWindowRow* rows = g_ServiceWindowRows, QWidget* parent = nullptr);
    ~CDlgServiceAgent() override;
    CDlgServiceAgent(const CDlgServiceAgent&) = delete;
    CDlgServiceAgent& operator=(const CDlgServiceAgent&) = delete;

    // Replaces the message box (tests, headless use). The default is a modal
    // warning box with one OK button.
    void SetMessageBox(MessageBoxFunction messageBox);

    // Refresh of the marks (the timer's work and the hidden Update button's).
    void Refresh();

    // The caption's legend, appended to the resource's caption.
    static const char* const kCaption;
    static const char* const kCaptionLegend;

    QListWidget* List() const { return m_list; }
    QPushButton* Button(int id) const;

protected:
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    // Escape and Enter never close the window: only the close box does.
    void reject() override;
    void accept() override;

private:
    void BuildControls();
    void InitDialog();
    int SelectedRow() const;
    void SetButtonsForSelection();
    void OnInstall();
    void OnUninstall();
    void OnStart();
    void OnStop();
    void OnUpdate();
    void OnSelectionChange();

    const SServiceControl& m_control;
    std::string m_workingDirectory;
    ServiceWindowRow* m_rows;
    MessageBoxFunction m_messageBox;
    int m_timer = 0;
    int m_lastSelected = 0;  // the row selected last; the list never stays without one

    QGroupBox* m_group = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_uninstall = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_update = nullptr;
};

// The item text of a row for a state: "(R) key", "(S) key" or "(X) key".
QString ServiceItemText(ServiceState state, const char* key);

}  // namespace zqm
