/*
 * Lays out the About box in its constructor, in dialog units worked out from the font set on it,
 * so a font change also rescales the positions. The controls have the dialog as parent, and Qt
 * deletes them with it.
 */
#include "patcher/window/CAboutDlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "ui/DialogUnits.h"

namespace zqm {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setWindowTitle(QStringLiteral("About ZQM_ServerPatch"));
    setProperty("controlId", kDialogId);
    const DialogUnits du(font);
    setFixedSize(du.X(235), du.Y(55));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    icon->setGeometry(du.Rect(11, 17, 20, 20));
    auto* text = new QLabel(QString::fromUtf8(kText), this);
    text->setGeometry(du.Rect(40, 14, 119, 8));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.Rect(178, 7, 50, 16));
    ok->setDefault(true);
    ok->setProperty("controlId", 1);
    // accept() ends the exec() call in CPatchDlg::ShowAbout.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace zqm
