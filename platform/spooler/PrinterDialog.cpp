#include "platform/spooler/PrinterDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <libintl.h>

namespace spooler {

namespace {

// The program's catalogue; this layer sits below the program's own translation helpers.
QString tr_(const char* text) { return QString::fromUtf8(dgettext("twprinter", text)); }

// More of the printer's own options than this scroll in a box of their own.
constexpr size_t kOptionsWithoutScrolling = 10;

void selectData(QComboBox* box, int value)
{
    const int i = box->findData(value);
    if (i >= 0)
        box->setCurrentIndex(i);
}

} // namespace

TPrinterPropertiesDialog::TPrinterPropertiesDialog(QWidget* parent, const PrinterCaps& caps,
                                                   const DEVMODE& devMode)
    : QDialog(parent), devMode_(devMode), papers_(caps.papers)
{
    setObjectName("TPrinterPropertiesDialog");
    setWindowTitle(tr_("Printer properties") + " - " + caps.printer);
    auto* form = new QFormLayout;
    const uint32_t f = devMode.dmFields;

    if ((f & DM_PAPERSIZE) && !caps.papers.empty()) {
        paper_ = new QComboBox(this);
        paper_->setObjectName("cbPaper");
        for (const PaperInfo& p : caps.papers)
            paper_->addItem(p.name, int(p.id));
        selectData(paper_, devMode.dmPaperSize);
        form->addRow(tr_("Paper size:"), paper_);
    }
    if ((f & DM_DEFAULTSOURCE) && !caps.bins.empty()) {
        source_ = new QComboBox(this);
        source_->setObjectName("cbSource");
        for (const BinInfo& b : caps.bins)
            source_->addItem(b.name, int(b.id));
        selectData(source_, devMode.dmDefaultSource);
        form->addRow(tr_("Paper source:"), source_);
    }
    if ((f & DM_ORIENTATION) && caps.landscape) {
        orientation_ = new QComboBox(this);
        orientation_->setObjectName("cbOrientation");
        orientation_->addItem(tr_("Portrait"), int(DMORIENT_PORTRAIT));
        orientation_->addItem(tr_("Landscape"), int(DMORIENT_LANDSCAPE));
        selectData(orientation_, devMode.dmOrientation);
        form->addRow(tr_("Orientation:"), orientation_);
    }
    if ((f & DM_DUPLEX) && caps.duplex) {
        duplex_ = new QComboBox(this);
        duplex_->setObjectName("cbDuplex");
        duplex_->addItem(tr_("Off"), int(DMDUP_SIMPLEX));
        duplex_->addItem(tr_("Long edge"), int(DMDUP_VERTICAL));
        if (caps.shortEdge)
            duplex_->addItem(tr_("Short edge"), int(DMDUP_HORIZONTAL));
        selectData(duplex_, devMode.dmDuplex);
        form->addRow(tr_("Two-sided:"), duplex_);
    }
    if ((f & DM_COLOR) && caps.color) {
        color_ = new QComboBox(this);
        color_->setObjectName("cbColor");
        color_->addItem(tr_("Colour"), int(DMCOLOR_COLOR));
        if (caps.colorModes.contains("monochrome"))
            color_->addItem(tr_("Grayscale"), int(DMCOLOR_MONOCHROME));
        selectData(color_, devMode.dmColor);
        form->addRow(tr_("Colour:"), color_);
    }
    if (f & DM_COPIES) {
        copies_ = new QSpinBox(this);
        copies_->setObjectName("sbCopies");
        copies_->setRange(1, std::max(1, caps.maxCopies));
        copies_->setValue(std::clamp<int>(devMode.dmCopies, 1, std::max(1, caps.maxCopies)));
        copies_->setEnabled(caps.maxCopies > 1);
        form->addRow(tr_("Copies:"), copies_);
    }
    if ((f & DM_COLLATE) && caps.collate) {
        collate_ = new QCheckBox(tr_("Collate"), this);
        collate_->setObjectName("ckCollate");
        collate_->setChecked(devMode.dmCollate != DMCOLLATE_FALSE);
        form->addRow(QString(), collate_);
    }

    // The queue's own options (quality, media type, finishing ...), as its driver offers them.
    QFormLayout* more = nullptr;
    for (const DriverOption& o : caps.driverOptions) {
        if (!more)
            more = new QFormLayout;
        auto* box = new QComboBox(this);
        box->setObjectName("cbOption_" + o.keyword);
        for (int i = 0; i < o.choices.size(); ++i)
            box->addItem(o.choiceTexts.value(i, o.choices[i]), o.choices[i]);
        QString chosen = o.defaultChoice;
        for (const auto& [keyword, value] : devMode.dmDriverExtra)
            if (keyword == o.keyword)
                chosen = value;
        box->setCurrentIndex(std::max(0, box->findData(chosen)));
        more->addRow(o.text + ':', box);
        options_.push_back({o.keyword, o.defaultChoice, box});
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    if (more) {
        auto* group = new QGroupBox(tr_("Printer options"), this);
        group->setObjectName("gbPrinterOptions");
        group->setLayout(more);
        // A driver with dozens of options scrolls instead of growing past the screen.
        if (caps.driverOptions.size() <= kOptionsWithoutScrolling) {
            layout->addWidget(group);
        } else {
            auto* scroll = new QScrollArea(this);
            scroll->setObjectName("saPrinterOptions");
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(group);
            const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            scroll->setMinimumHeight(360);
            scroll->setMinimumWidth(group->sizeHint().width() + bar + 8);
            layout->addWidget(scroll, 1);
        }
    }
    layout->addWidget(buttons);
}

DEVMODE TPrinterPropertiesDialog::devMode() const
{
    DEVMODE dm = devMode_;
    if (paper_) {
        const int16_t id = int16_t(paper_->currentData().toInt());
        for (const PaperInfo& p : papers_) {
            if (p.id != id)
                continue;
            dm.dmPaperSize = p.id;
            dm.dmPaperWidth = int16_t(p.widthTenthsMm);
            dm.dmPaperLength = int16_t(p.lengthTenthsMm);
            dm.dmFormName = p.name;
        }
    }
    if (source_)
        dm.dmDefaultSource = int16_t(source_->currentData().toInt());
    if (orientation_)
        dm.dmOrientation = int16_t(orientation_->currentData().toInt());
    if (duplex_)
        dm.dmDuplex = int16_t(duplex_->currentData().toInt());
    if (color_)
        dm.dmColor = int16_t(color_->currentData().toInt());
    if (copies_)
        dm.dmCopies = int16_t(copies_->value());
    if (collate_)
        dm.dmCollate = collate_->isChecked() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    // Only what differs from the queue's default: a default the administrator changes later
    // then still applies.
    dm.dmDriverExtra.clear();
    for (const TOptionRow& row : options_) {
        const QString value = row.box->currentData().toString();
        if (value != row.defaultChoice)
            dm.dmDriverExtra.emplace_back(row.keyword, value);
    }
    return dm;
}

bool ShowPrinterProperties(QWidget* parent, const PrinterCaps& caps, DEVMODE& devMode)
{
    TPrinterPropertiesDialog dialog(parent, caps, devMode);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    devMode = dialog.devMode();
    return true;
}

bool ShowPrinterProperties(QWidget* parent, const QString& printer, DEVMODE& devMode)
{
    const auto caps = GetPrinterCaps(printer);
    return caps && ShowPrinterProperties(parent, *caps, devMode);
}

} // namespace spooler
