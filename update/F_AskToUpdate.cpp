#include "update/F_AskToUpdate.h"

#include "ui_F_AskToUpdate.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

TfrmAskToUpdate::TfrmAskToUpdate(QWidget* AParent) : QDialog(AParent), ui(new Ui::TfrmAskToUpdate)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    ui->btInstallNow->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    ui->btInstallOnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(ui->btInstallNow, &QPushButton::clicked, this, [this] { done(mrInstallNow); });
    connect(ui->btInstallOnClose, &QPushButton::clicked, this, [this] { done(mrInstallOnClose); });
}

TfrmAskToUpdate::~TfrmAskToUpdate()
{
    delete ui;
}

void TfrmAskToUpdate::Execute(const std::function<void()>& AInstallNow,
                              const std::function<void()>& AInstallOnClose)
{
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    const int result = exec();
    if (result == mrInstallOnClose && AInstallOnClose)
        AInstallOnClose();
    else if (result == mrInstallNow && AInstallNow)
        AInstallNow();
}
