#include "update/F_AskToUpdate.h"

#include "ui_F_AskToUpdate.h"

#include <QApplication>
#include <QList>
#include <QScreen>
#include <QStyle>

#include <algorithm>

TfrmAskToUpdate::TfrmAskToUpdate(QWidget* AParent) : QDialog(AParent), ui(new Ui::TfrmAskToUpdate)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    ui->btInstallNow->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    ui->btInstallOnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // The design fits the English texts; a longer translation widens the texts and the window
    // alike, so that none is cut.
    const QList<QWidget*> texts = {ui->Text1, ui->Text2, ui->btInstallNow, ui->btInstallOnClose};
    int grow = 0;
    for (QWidget* w : texts)
        grow = std::max(grow, w->sizeHint().width() - w->width());
    if (grow > 0) {
        for (QWidget* w : texts)
            w->resize(w->width() + grow, w->height());
        setMinimumWidth(width() + grow);
        setMaximumWidth(width() + grow);
        resize(width() + grow, height());
    }
    setFixedSize(size());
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
