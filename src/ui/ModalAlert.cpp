#include "ui/ModalAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWindow>

namespace ovra {

namespace {

int showMessageBox(const ModalAlert& alert)
{
    QMessageBox box(alert.style == ModalAlert::Style::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromStdString(alert.title), QString::fromStdString(alert.title));
    box.setInformativeText(QString::fromStdString(alert.detail));
    box.setWindowModality(Qt::ApplicationModal);
    // Above the overlays, which stay on top of ordinary windows.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    std::vector<QPushButton*> buttons;
    for (const std::string& title : titles) {
        bool cancel = title == "Cancel";
        buttons.push_back(box.addButton(QString::fromStdString(title), cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        if (cancel)
            box.setEscapeButton(buttons.back());
    }
    box.setDefaultButton(buttons.front());
    box.show();
    box.raise();
    // Through _NET_ACTIVE_WINDOW where the window manager supports it, so the alert takes the keys
    // even while another application is in front.
    box.activateWindow();
    if (QWindow* window = box.windowHandle())
        window->requestActivate();
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return int(i);
    // Closed some other way: the Cancel button when there is one, else the last.
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == "Cancel")
            return int(i);
    return int(buttons.size()) - 1;
}

} // namespace

int ModalAlert::run() const { return presenter()(*this); }

ModalAlert::Presenter& ModalAlert::presenter()
{
    static Presenter shown = showMessageBox;
    return shown;
}

} // namespace ovra
