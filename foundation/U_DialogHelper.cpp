#include "foundation/U_DialogHelper.h"

#include <QApplication>
#include <QDialog>
#include <QAbstractButton>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QFileDialog>
#include <QStandardPaths>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

QPointer<QWidget>& mainForm()
{
    static QPointer<QWidget> form;
    return form;
}

// One description/pattern pair as Qt's dialog takes it: "Description (p1 p2)". Patterns are
// separated by ";" in our filters; "*.*" means every file, also one without a dot.
QString qtNameFilter(const QString& description, const QString& patterns)
{
    QStringList list;
    for (const QString& p : patterns.split(';', Qt::SkipEmptyParts)) {
        const QString t = p.trimmed();
        list.append(t == QLatin1String("*.*") ? QStringLiteral("*") : t);
    }
    if (list.isEmpty())
        list.append(QStringLiteral("*"));
    QString desc = description.trimmed();
    // "PDF files (*.pdf)" already names its patterns; don't show them twice.
    const qsizetype open = desc.lastIndexOf('(');
    if (open >= 0 && desc.endsWith(')') && desc.mid(open + 1, desc.size() - open - 2) == patterns)
        desc = desc.left(open).trimmed();
    return desc + QStringLiteral(" (") + list.join(' ') + ')';
}

QStringList qtNameFilters(const QString& filter)
{
    const QString nul = FilterToNulList(filter);
    QStringList filters;
    int pos = 0;
    for (;;) {
        const QString desc = NextNulString(nul, pos);
        if (desc.isEmpty())
            break;
        const QString patterns = NextNulString(nul, pos);
        filters.append(qtNameFilter(desc, patterns));
    }
    return filters;
}

TFormPosition formPosition(const QWidget* form)
{
    const QVariant v = form->property("Position");
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        const QString s = v.toString();
        if (s == QLatin1String("poMainFormCenter")) return poMainFormCenter;
        if (s == QLatin1String("poOwnerFormCenter")) return poOwnerFormCenter;
        if (s == QLatin1String("poScreenCenter")) return poScreenCenter;
        if (s == QLatin1String("poDefault")) return poDefault;
        return poDesigned;
    }
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n >= poDesigned && n <= poOwnerFormCenter ? static_cast<TFormPosition>(n)
                                                           : poDesigned;
}

} // namespace

QString FilterToNulList(const QString& Filter)
{
    if (Filter.isEmpty())
        return QStringLiteral("All File Types(*.*)") + QChar(0) + QStringLiteral("*.*") + QChar(0) +
               QChar(0);
    QString list = Filter;
    list.replace('|', QChar(0));
    return list + QChar(0) + QChar(0);
}

QString NextNulString(const QString& List, int& Pos)
{
    if (Pos < 0 || Pos >= List.size())
        return {};
    qsizetype end = List.indexOf(QChar(0), Pos);
    if (end < 0)
        end = List.size();
    const QString s = List.mid(Pos, end - Pos);
    Pos = static_cast<int>(end + 1);
    return s;
}

void CollectDialogFiles(const QStringList& Chosen, TOpenOptions Options, QString& FileName,
                        QStringList& Files)
{
    if (Chosen.isEmpty())
        return;
    if (!(Options & ofAllowMultiSelect)) {
        FileName = Chosen.first();
        Files.append(FileName);
        return;
    }
    for (const QString& f : Chosen)
        Files.append(QFileInfo(f).absoluteFilePath());
    FileName = Files.first();
}

QString DefaultSaveFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

bool SaveFileDialog(QWidget* Owner, QString& FileName, const QString& InitialDir,
                    const QString& DefaultExt, const QString& Filter, const QString& Title,
                    int& FilterIndex, QStringList& Files, TOpenOptions& Options)
{
    QString folder = InitialDir;
    QString proposed = FileName;
    if (proposed.endsWith('/')) {
        folder = proposed.left(proposed.size() - 1);
        if (folder.isEmpty())
            folder = QStringLiteral("/");
        proposed.clear();
    }
    proposed.truncate(1000);
    // Without a folder of the caller's the dialog would open in the process's working folder
    // (for a program started by the printer's side, anywhere): the user's documents folder is
    // where a desktop program saves by default.
    if (folder.isEmpty() && !QFileInfo(proposed).isAbsolute())
        folder = DefaultSaveFolder();
    // An extension of "*" means "none to add".
    QString extension = DefaultExt;
    if (extension.startsWith('.'))
        extension.remove(0, 1);
    if (extension == QLatin1String("*"))
        extension.clear();
    Files.clear();

    const QStringList filters = qtNameFilters(Filter);
    try {
        QFileDialog dlg(Owner);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setWindowModality(Qt::WindowModal);
        if (!Title.isEmpty())
            dlg.setWindowTitle(Title);
        if (!folder.isEmpty())
            dlg.setDirectory(folder);
        dlg.setNameFilters(filters);
        if (FilterIndex >= 1 && FilterIndex <= filters.size())
            dlg.selectNameFilter(filters.at(FilterIndex - 1));
        dlg.setDefaultSuffix(extension);
        if (!proposed.isEmpty())
            dlg.selectFile(proposed);
        QFileDialog::Options qopts;
        if (!(Options & ofOverwritePrompt))
            qopts |= QFileDialog::DontConfirmOverwrite;
        if (Options & ofNoDereferenceLinks)
            qopts |= QFileDialog::DontResolveSymlinks;
        dlg.setOptions(qopts);
        if (Options & ofForceShowHidden)
            dlg.setFilter(dlg.filter() | QDir::Hidden);

        if (dlg.exec() != QDialog::Accepted)
            return false;
        const QStringList chosen = dlg.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return false;
        CollectDialogFiles(chosen, Options, FileName, Files);
        const QString suffix = QFileInfo(FileName).suffix();
        if (!extension.isEmpty() && suffix.compare(extension, Qt::CaseInsensitive) != 0)
            Options |= ofExtensionDifferent;
        else
            Options &= ~TOpenOptions(ofExtensionDifferent);
        Options &= ~TOpenOptions(ofReadOnly); // this dialog has no read-only box
        const qsizetype idx = filters.indexOf(dlg.selectedNameFilter());
        if (idx >= 0)
            FilterIndex = static_cast<int>(idx + 1);
        return true;
    } catch (...) {
        return false;
    }
}

void SetFormPosition(QWidget* Form, TFormPosition Position)
{
    if (Form)
        Form->setProperty("Position", static_cast<int>(Position));
}

void SetApplicationMainForm(QWidget* Form) { mainForm() = Form; }

QWidget* ApplicationMainForm() { return mainForm(); }

int RoundHalfEven(double Value)
{
    const double f = std::floor(Value);
    const double diff = Value - f;
    double r;
    if (diff > 0.5)
        r = f + 1;
    else if (diff < 0.5)
        r = f;
    else
        r = std::fmod(f, 2.0) == 0.0 ? f : f + 1;
    return static_cast<int>(r);
}

void CenterForm(QWidget* Form)
{
    if (!Form)
        return;
    QWidget* reference = nullptr;
    switch (formPosition(Form)) {
    case poMainFormCenter: reference = ApplicationMainForm(); break;
    case poOwnerFormCenter:
        if (Form->parentWidget())
            reference = Form->parentWidget()->window();
        break;
    default: break;
    }
    if (!reference || reference == Form)
        return;
    const QRect ref = reference->frameGeometry();
    const QRect own = Form->frameGeometry();
    Form->move(ref.left() + RoundHalfEven((ref.width() - own.width()) / 2.0),
               ref.top() + RoundHalfEven((ref.height() - own.height()) / 2.0));
}

int TitleBarWidth(const QWidget* Window)
{
    if (!Window)
        return 0;
    // Qt hands the desktop "title — program" unless the title is the program's name.
    QString title = Window->windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && title != program)
        title += QStringLiteral(" \u2014 ") + program;
    // Title bars draw their text bold in most themes; the buttons take about four squares.
    QFont font = QApplication::font();
    font.setBold(true);
    constexpr int kButtonsAndPadding = 4 * 32;
    return QFontMetrics(font).horizontalAdvance(title) + kButtonsAndPadding;
}

namespace {

class TTitleFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(Watched);
            if (dialog && dialog->isWindow() && dialog->layout()
                && dialog->minimumWidth() != dialog->maximumWidth()) {
                int need = TitleBarWidth(dialog);
                if (const QScreen* s = dialog->screen())
                    need = std::min(need, s->availableGeometry().width() * 9 / 10);
                if (dialog->width() < need) {
                    dialog->setMinimumWidth(need);
                    dialog->resize(need, dialog->height());
                }
            }
        }
        return QObject::eventFilter(Watched, Event);
    }
};

} // namespace

void InstallTitleFit()
{
    static QPointer<TTitleFit> installed;
    if (installed || !qApp)
        return;
    installed = new TTitleFit(qApp);
    qApp->installEventFilter(installed);
}

void FitFormToTexts(QWidget* Form)
{
    if (!Form || Form->layout())
        return;
    // The room a child's text needs; 0 for one that sizes otherwise.
    const auto need = [](QWidget* W) {
        if (auto* l = qobject_cast<QLabel*>(W))
            return l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull() ? 0 : l->sizeHint().width();
        if (auto* b = qobject_cast<QAbstractButton*>(W))
            return b->text().isEmpty() ? 0 : b->sizeHint().width();
        return 0;
    };
    QList<QWidget*> children;
    for (QObject* o : Form->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            children << w;
    std::sort(children.begin(), children.end(),
              [](QWidget* A, QWidget* B) { return A->x() < B->x(); });
    int formGrowth = 0;
    QList<QWidget*> done;
    for (QWidget* first : children) {
        if (done.contains(first))
            continue;
        // One row: the children whose height overlaps this one's, left to right.
        int shift = 0;
        for (QWidget* w : children) {
            if (done.contains(w) || w->geometry().bottom() < first->y() || w->y() > first->geometry().bottom())
                continue;
            done << w;
            if (shift > 0)
                w->move(w->x() + shift, w->y());
            const int grow = need(w) - w->width();
            if (grow > 0) {
                w->resize(w->width() + grow, w->height());
                shift += grow;
            }
        }
        formGrowth = std::max(formGrowth, shift);
    }
    if (formGrowth <= 0)
        return;
    const QSize size(Form->width() + formGrowth, Form->height());
    if (Form->minimumWidth() == Form->maximumWidth())
        Form->setFixedSize(size);
    else
        Form->resize(size);
}
