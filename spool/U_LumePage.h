#pragma once
// The pages of one print job as the main window shows them: the page model, its selection and
// removal state, the counts that printing and the statistics rest on, and the sheet-cell layout
// that the page grid draws. No widgets live here; the grid observes the list through its signals.
//
// Main thread only. Membership changes happen on the main thread alone; a loader thread reads
// Count() and GetPage() inside the step it runs on the main thread (a synchronised call), never
// from its own thread, since Add may reallocate the page table at any time.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

/// Orientation of a spooled page or of a sheet cell.
enum TPrinterOrientation { poPortrait = 0, poLandscape = 1 };

/// Raised for a pages-per-sheet value the layout does not know.
class EAssertionFailed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TLumePageList;

/// A thumbnail as a page keeps it: scaled to the size the grid draws it at and compressed, so
/// that a job of thousands of pages holds tens of kilobytes per page, not megabytes.
struct TThumbnail {
    QByteArray Data;       ///< blank-row mask + Zstandard-compressed 24-bit rows; empty: none
    QSize Size;            ///< stored size
    QSize RenderedSize;    ///< size of the rendering it was made from
    int Score = 0;         ///< darkness score of the full rendering (InkScore)

    /// Scores AImage at full size, scales it down to fit ALimit (an empty limit keeps the size)
    /// and compresses it. Any thread.
    static TThumbnail Pack(const QImage& AImage, const QSize& ALimit = QSize());
    /// The stored image, null when there is none. Any thread.
    QImage Unpack() const;
};

/// The darkness measure of an image: every fourth pixel of every fourth row,
/// Mean x Max + (Max - Min) of their darkness (255 - the average of the three colours); 0 for a
/// null image. Any thread.
int InkScoreOfImage(const QImage& AImage);

/// One spooled page: its EMF file, its thumbnail and its removed / selected state.
/// Owned by its TLumePageList; created only by TLumePageList::Add.
class TLumePage {
public:
    TLumePage(TLumePageList* APages, TPrinterOrientation AOrientation, int AHorizontalRes,
              int AVerticalRes);
    ~TLumePage();
    TLumePage(const TLumePage&) = delete;
    TLumePage& operator=(const TLumePage&) = delete;

    TLumePageList* Pages() const { return fPages; }
    /// Position in the list, -1 when the page belongs to none.
    int Index() const;

    const QString& EmfFile() const { return fEmfFile; }
    void SetEmfFile(const QString& Value) { fEmfFile = Value; }
    /// The temporary copy that holds the patched page when the page file itself was not patched
    /// in place; empty otherwise. Output should play this file when it is set.
    const QString& ModifiedEmf() const { return fModifiedEmf; }
    /// The file output should read: the patched copy when there is one, else the page file.
    const QString& OutputEmf() const { return fModifiedEmf.isEmpty() ? fEmfFile : fModifiedEmf; }

    bool Selected() const { return fSelected; }
    /// Sets the selection frame; never notifies the list's Changed signal.
    void SetSelected(bool Value);
    bool Deleted() const { return fDeleted; }
    /// Switches the page off (true) or on; notifies the list when the state changes.
    void SetDeleted(bool Value);

    int HorizontalResolution() const { return fHorizontalResolution; }
    int VerticalResolution() const { return fVerticalResolution; }
    TPrinterOrientation Orientation() const { return fOrientation; }
    bool Loaded() const { return fLoaded; }
    bool EmfNeedsProcessing() const { return fEmfNeedsProcessing; }
    bool NeedFontFix() const { return fNeedFontFix; }
    /// Spooler-generated face names the page uses (filled when its thumbnail is rendered).
    const QStringList& FontList() const { return fFontList; }

    /// The rendered thumbnail (unpacked from its compressed form on each call); null until the
    /// page is loaded.
    QImage Thumbnail() const;
    /// The stored thumbnail's size (the size the grid draws it at, or less than the full
    /// rendering), without unpacking it.
    QSize ThumbnailSize() const { return fThumbnail.Size; }
    /// The size the page was rendered at before it was scaled down for the grid.
    QSize ThumbnailRenderedSize() const { return fThumbnail.RenderedSize; }
    /// Changes whenever the thumbnail does (a key for caches of the drawn image).
    quint32 ThumbnailSerial() const { return fThumbnailSerial; }
    /// Darkness score of the full rendering (0 without thumbnail).
    int ThumbnailScore() const { return fThumbnail.Data.isEmpty() ? 0 : fThumbnail.Score; }
    /// Bytes the stored thumbnail takes.
    qsizetype ThumbnailBytes() const { return fThumbnail.Data.size(); }

    // --- used by the thumbnail loader when it has rendered the page ---
    /// Stores a rendered (or, with a null image, failed) thumbnail and tells the grid. The
    /// darkness score is taken from AImage as given.
    void SetThumbnail(const QImage& AImage, bool ALoaded);
    /// Stores a thumbnail that the loader packed on its own thread (TThumbnail::Pack).
    void SetPackedThumbnail(TThumbnail AThumbnail, bool ALoaded);
    void SetFontFix(bool ANeedFontFix, const QStringList& AFontList);
    /// Marks the page as needing to be redrawn rather than copied into a PDF; never cleared.
    void MarkEmfNeedsProcessing() { fEmfNeedsProcessing = true; }
    /// Renders the thumbnail (defined with the loader thread, spool/U_MyLoader.cpp).
    void LoadPage();

    /// Before PDF output: patches the page's font records from AFontFixList (lines
    /// "generated=installed") when the page needs it.
    void PrepareForPdf(const QStringList* AFontFixList);
    /// Before the page is played on the printer: hands its face names back to the font repair's
    /// page list, so that the playback fix recreates them.
    void PrepareForPrint(const QStringList* AFontFixList, QStringList* APageFontList) const;
    /// Rewrites the face name of every font-creation record whose name AFontFixList maps to an
    /// installed face. The page file is patched in place only when it lies in the spool folder
    /// (VPD_TEMP); otherwise a copy "~TEMPxxxx.EMF" in the application-data folder is patched,
    /// registered in TempFiles and kept in ModifiedEmf. False when anything failed; the page
    /// file outside the spool folder is never written.
    bool PatchEmfFontNames(const QStringList* AFontFixList);

    // --- the thumbnail's mouse handlers (the grid forwards its events) ---
    void PageImageClick(bool AShift, bool ACtrl);
    void PageImageDblClick();
    void PageImageMouseDown(bool ARightButton);

private:
    friend class TLumePageList;
    TLumePageList* fPages;
    TThumbnail fThumbnail;
    quint32 fThumbnailSerial = 0;
    QString fEmfFile;
    QString fModifiedEmf;
    bool fDeleted = false;
    bool fSelected = false;
    int fVerticalResolution;
    int fHorizontalResolution;
    TPrinterOrientation fOrientation;
    bool fLoaded = false;
    QStringList fFontList;
    bool fNeedFontFix = false;
    bool fEmfNeedsProcessing = false;
    int fIndex = -1; // position in the list (pages are only ever appended)
};

/// The loader thread's side that the list drives (spool/U_MyLoader implements it).
class TLumePageLoader {
public:
    virtual ~TLumePageLoader() = default;
    /// Requests a loading pass; never blocks.
    virtual void Load() = 0;
    /// A pass is running.
    virtual bool Loading() const = 0;
    /// Asks for the loaded thumbnails that are smaller than the grid now draws them to be drawn
    /// again (zooming in); fires no end-of-pass event. Never blocks.
    virtual void Redraw() {}
};

/// One sheet cell of the grid: the pages that share one sheet, in index order (not owned).
struct TLumeDisplayPage {
    std::vector<TLumePage*> SubPages;
};

/// The job's page collection. Owns its pages. Its signals stand for the events of the model:
/// Changed (selection or removal changed; held back while the loader is in a pass), PageClicked,
/// FilesLoaded, plus view signals for the grid (DisplayRebuilt, LayoutChanged, PageStateChanged,
/// OverlayChanged).
class TLumePageList : public QObject {
    Q_OBJECT
public:
    explicit TLumePageList(QObject* AParent = nullptr);
    ~TLumePageList() override;

    /// Appends a page (owned by the list); the caller sets its EmfFile.
    TLumePage* Add(TPrinterOrientation AOrientation, int AHorizontalRes, int AVerticalRes);
    int Count() const { return static_cast<int>(fItems.size()); }
    /// Null for an index outside the list.
    TLumePage* GetPage(int AIndex) const;
    TLumePage* operator[](int AIndex) const { return GetPage(AIndex); }
    int IndexOf(const TLumePage* APage) const;

    // --- loading (the loader thread renders the thumbnails) ---
    /// Takes ownership of the loader; the list asks it for passes.
    void SetLoader(std::unique_ptr<TLumePageLoader> ALoader);
    TLumePageLoader* Loader() const { return fLoaderPtr.get(); }
    void LoadFiles();
    /// Renders every thumbnail again (grayscale switch); only when the list has pages.
    void ReloadFiles();
    bool isLoading() const;
    /// The loader's end-of-pass handler: clears the reload flag and emits FilesLoaded.
    void LoaderLoaded();
    bool Reload() const { return fReload; }

    /// The size (device pixels) the grid draws a page at; thumbnails are kept no larger. Empty:
    /// no limit (the full rendering). A larger limit than before has the loader redraw the
    /// thumbnails that are now too small.
    QSize ThumbnailLimit() const { return fThumbnailLimit; }
    void SetThumbnailLimit(const QSize& Value);
    /// The page's thumbnail is noticeably smaller than the grid now draws it.
    bool ThumbnailTooSmall(const TLumePage* APage) const;

    // --- sheet cells ---
    /// Rebuilds the sheet cells: ceil(Count / PagesPerSheet) cells, removed pages included.
    void Display();
    const std::vector<TLumeDisplayPage>& DisplayPages() const { return fDisplayPages; }
    /// Sheet cells shown, 0 before the first Display.
    int DisplayCount() const { return static_cast<int>(fDisplayPages.size()); }

    int PagesPerSheet() const { return fPagesPerSheet; }
    /// Stores the value, lays out and displays again (always, also for the current value).
    /// Throws EAssertionFailed("Invalid PagesPerSheet value") for a value other than
    /// 1, 2, 4, 6, 9 or 16.
    void SetPagesPerSheet(int Value);
    double Zoom() const { return fZoom; }
    /// Only a changed value lays out and displays again.
    void SetZoom(double Value);

    /// Size of one sheet cell in grid pixels (two per millimetre at zoom 1).
    double PageHeight() const { return fPageHeight; }
    double PageWidth() const { return fPageWidth; }
    void SetPageHeight(double Value);
    void SetPageWidth(double Value);
    /// Size of one page inside a sheet cell.
    double SubPageHeight() const { return fSubPageHeight; }
    double SubPageWidth() const { return fSubPageWidth; }

    TPrinterOrientation InputOrientation() const { return fInputOrientation; }
    void SetInputOrientation(TPrinterOrientation Value) { fInputOrientation = Value; }
    TPrinterOrientation OutputOrientation() const { return fOutputOrientation; }
    void SetOutputOrientation(TPrinterOrientation Value);
    void UpdateLayout();

    // --- counts ---
    int ActivePages() const;
    /// Sheets that printing produces: ceil(ActivePages / PagesPerSheet).
    int PrintCount() const;
    /// Sheets saved against printing every spooled page on its own sheet.
    int SaveCount() const { return Count() - PrintCount(); }
    int SelectionCount() const;
    /// First selected page, -1 when none.
    int SelectedIndex() const;
    /// Selects only page Value (0 <= Value < Count) and makes it the focused page.
    void SetSelectedIndex(int Value);
    /// Last selected page, -1 when none.
    int GetLastSelected() const;
    /// At least one page that is not removed must be redrawn rather than copied into a PDF.
    bool EmfNeedProcessing() const;

    // --- selection ---
    void SelectAll();
    void SelectNone();
    /// Exclusive or a negative index: -2 selects all, otherwise exactly Index (-1: none).
    /// Not exclusive with Index >= 0: toggles that page.
    void SelectPage(int Index, bool Exclusive);
    /// Selects the range between FocusedIndex and ToIndex (after SelectNone).
    void SelectPagesTo(int ToIndex);
    int FocusedIndex() const { return fFocusedIndex; }
    void SetFocusedIndex(int Value) { fFocusedIndex = Value; }

    // --- removal ---
    void DeleteSelected();
    void ResetSelected();
    void ApplyToAll(bool ADeleted);
    void SetOverlayPageDeleted(bool Value);

    // --- hover buttons (the grid finds the page under the pointer every 100 ms) ---
    /// One step of the hover timer: AFound is the first page under the pointer or null;
    /// APointerOverButtons tells whether it rests on one of the two buttons.
    void OverlayTimerTimer(TLumePage* AFound, bool APointerOverButtons);
    TLumePage* OverlayPage() const { return fOverlayPage; }
    TLumePage* NoOverlayPage() const { return fNoOverlayPage; }
    bool RemoveButtonVisible() const { return fRemoveVisible; }
    bool ResetButtonVisible() const { return fResetVisible; }
    /// The fade of a button has ended: it is hidden.
    void RemoveAnimFinish();
    void ResetAnimFinish();
    void UpdateOverlay();

    // --- plain job properties ---
    int PaperWidth() const { return fPaperWidth; }
    void SetPaperWidth(int Value) { fPaperWidth = Value; }
    int PaperLength() const { return fPaperLength; }
    void SetPaperLength(int Value) { fPaperLength = Value; }
    double LoadQuality() const { return fLoadQuality; }
    void SetLoadQuality(double Value) { fLoadQuality = Value; }
    const QString& DocumentTitle() const { return fDocumentTitle; }
    void SetDocumentTitle(const QString& Value) { fDocumentTitle = Value; }
    bool RemoveEmptyPages() const { return fDeleteEmptyPages; }
    void SetRemoveEmptyPages(bool Value) { fDeleteEmptyPages = Value; }
    bool Shadow() const { return fShadow; }
    void SetShadow(bool Value) { fShadow = Value; }
    unsigned LastError() const { return fLastError; }
    int LastLoaded() const { return fLastLoaded; }

signals:
    /// Selection or removal changed (OnChange); not emitted while the loader is in a pass.
    void Changed();
    /// A page's thumbnail was clicked (OnPageClick).
    void PageClicked(TLumePage* APage);
    /// A loading pass has finished (OnFilesLoaded).
    void FilesLoaded();
    /// Display rebuilt the sheet cells.
    void DisplayRebuilt();
    /// The cell or sub-page size changed.
    void LayoutChanged();
    /// A page's look changed (selection, removal, thumbnail).
    void PageStateChanged(int AIndex);
    /// The hover buttons moved to OverlayPage or changed visibility.
    void OverlayChanged();
    /// The pointer left the pages: the visible hover button should fade out.
    void OverlayFadeRequested();

private:
    friend class TLumePage;
    void DoChange();
    void NotifyPage(const TLumePage* APage);

    std::vector<std::unique_ptr<TLumePage>> fItems;
    std::unique_ptr<TLumePageLoader> fLoaderPtr;
    std::vector<TLumeDisplayPage> fDisplayPages;
    int fPagesPerSheet = 1;
    TPrinterOrientation fInputOrientation = poPortrait;
    TPrinterOrientation fOutputOrientation = poPortrait;
    double fPageHeight = 0;
    double fPageWidth = 0;
    double fSubPageHeight = 0;
    double fSubPageWidth = 0;
    bool fShadow = false;
    int fPaperWidth = 0;
    int fPaperLength = 0;
    double fZoom = 1.0;
    QString fDocumentTitle;
    bool fDeleteEmptyPages = true;
    TLumePage* fOverlayPage = nullptr;
    TLumePage* fNoOverlayPage = nullptr;
    bool fRemoveVisible = false;
    bool fResetVisible = false;
    double fLoadQuality = 0.6;
    bool fReload = false;
    QSize fThumbnailLimit;
    int fFocusedIndex = 0;
    unsigned fLastError = 0;
    int fLastLoaded = 0;
};
