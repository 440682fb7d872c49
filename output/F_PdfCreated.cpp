#include "output/F_PdfCreated.h"

#include "foundation/U_DialogHelper.h"

#include "ui_F_PdfCreated.h"

#include <QPushButton>
#include <QStyle>

TfrmPdfCreated::TfrmPdfCreated(QWidget* AOwner)
    : QDialog(AOwner), ui(new Ui::TfrmPdfCreated)
{
    ui->setupUi(this);
    FormCreate();
}

TfrmPdfCreated::~TfrmPdfCreated()
{
    delete ui;
}

void TfrmPdfCreated::FormCreate()
{
    // The form's texts are translated by setupUi through the program's form translator.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetFormPosition(this, poMainFormCenter);
    ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    ui->btOpenFile->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    ui->btShowExplorer->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    connect(ui->btOpenFile, &QPushButton::clicked, this, [this] { done(mrOpenFile); });
    connect(ui->btShowExplorer, &QPushButton::clicked, this, [this] { done(mrShowExplorer); });
    connect(ui->btClose, &QPushButton::clicked, this, [this] { done(mrClose); });
}

int TfrmPdfCreated::Execute(bool& ANotAgain)
{
    int result = exec();
    // Closing the window or Escape counts as "Close".
    if (result != mrOpenFile && result != mrShowExplorer)
        result = mrClose;
    ANotAgain = ui->ckNotAgain->isChecked();
    return result;
}
