/*
 * Keeps the layout being designed and changes it only through undoable steps. Each edit builds a
 * Step that records only what it changes: objects removed, added or altered, a band inserted,
 * removed or given new settings, and the page settings. push applies the step through its own redo
 * and stacks it. finish then settles the selection, records it as the step's after-selection and
 * emits changed, so every edit calls push and then finish. undo and redo move steps between the
 * two stacks and restore the selection each step recorded, while m_cleanIndex tracks the undo
 * depth that counts as unmodified.
 */
#include "platform/report/designer/DesignDocument.h"

#include "platform/report/Report.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace report::designer {

namespace {

// Smallest width and height an object or band keeps; objects thinner than this also get a
// half-millimetre hit margin in objectAt.
constexpr double MinSize = 1.0; // millimetres

// Positions are kept to the micrometre, so that sums of steps read back as typed.
double tidy(double v)
{
    // E.g. 0.1 + 0.2 gives 0.30000000000000004, and round(300.00000000000006) / 1000 gives 0.3
    // again.
    return std::round(v * 1000.0) / 1000.0;
}

// Orders refs by band, then index; sorting with it gives the ascending lists that Step::removeAll
// and insertAll rely on.
bool less(ObjectRef a, ObjectRef b)
{
    return a.band != b.band ? a.band < b.band : a.index < b.index;
}

QString namePrefix(ComponentType type)
{
    // These prefixes seed freeName; a type outside the list falls back to "Objeto".
    switch (type) {
    case ComponentType::Label: return QStringLiteral("Rotulo");
    case ComponentType::DBText: return QStringLiteral("Campo");
    case ComponentType::SystemVariable: return QStringLiteral("Variavel");
    case ComponentType::Line: return QStringLiteral("Linha");
    case ComponentType::Rectangle: return QStringLiteral("Retangulo");
    case ComponentType::Image: return QStringLiteral("Imagem");
    case ComponentType::Memo: return QStringLiteral("Memorando");
    case ComponentType::DBCalc: return QStringLiteral("Total");
    case ComponentType::SubReport: return QStringLiteral("SubRelatorio");
    }
    return QStringLiteral("Objeto");
}

// Place of a band type in the page order.
int bandRank(BandType t)
{
    // addBand compares these ranks to find where a new band goes; an unknown type ranks as Detail.
    switch (t) {
    case BandType::Title: return 0;
    case BandType::PageHeader: return 1;
    case BandType::GroupHeader: return 2;
    case BandType::Detail: return 3;
    case BandType::GroupFooter: return 4;
    case BandType::Summary: return 5;
    case BandType::PageFooter: return 6;
    }
    return 3;
}

// A component whose sub-report is its own, not shared with the one it was copied from.
Component detached(const Component& c)
{
    Component copy = c;
    // Copying a Component copies only the shared_ptr, so without the new Layout an undo snapshot
    // and the live object would edit one sub-report.
    if (copy.subReport)
        copy.subReport = std::make_shared<Layout>(*c.subReport);
    return copy;
}

qsizetype textBytes(const QString& s)
{
    // Counts UTF-16 units times two bytes, not the string's capacity, so the totals below are
    // estimates.
    return s.size() * qsizetype(sizeof(QChar));
}

// Declared ahead because componentBytes and layoutBytes call each other through nested
// sub-reports.
qsizetype layoutBytes(const Layout& l);

qsizetype componentBytes(const Component& c)
{
    // The fixed struct size plus the contents of each string and of the image bytes; a sub-report
    // adds its whole layout.
    qsizetype n = sizeof(Component) + textBytes(c.name) + textBytes(c.text) + textBytes(c.pipeline)
        + textBytes(c.field) + textBytes(c.displayFormat) + textBytes(c.font.family) + c.image.size();
    if (c.subReport)
        n += layoutBytes(*c.subReport);
    return n;
}

qsizetype bandBytes(const Band& b)
{
    qsizetype n = sizeof(Band) + textBytes(b.groupField);
    for (const Component& c : b.components)
        n += componentBytes(c);
    return n;
}

qsizetype layoutBytes(const Layout& l)
{
    qsizetype n = sizeof(Layout) + textBytes(l.name) + textBytes(l.pageSize) + textBytes(l.dataPipeline);
    for (const Band& b : l.bands)
        n += bandBytes(b);
    return n;
}

// A band's own settings: everything of it but its objects.
struct BandSettings {
    // Index of the band in the layout; -1 until set.
    int band = -1;
    Band before, after; // without components
};

Band settingsOf(const Band& b)
{
    // A copy without its objects, so steps that change only settings do not store every object of
    // the band.
    Band s = b;
    s.components.clear();
    return s;
}

void applySettings(Band& b, const Band& settings)
{
    // The objects are moved out and back, so assigning settings (which hold no objects) does not
    // wipe the band's objects.
    QList<Component> components = std::move(b.components);
    b = settings;
    b.components = std::move(components);
}

// A rectangle of band millimetres that also counts its edges, so thin lines can be hit.
bool touches(const Component& c, const QRectF& r)
{
    // Comparisons are inclusive: a zero-width line at left 10 is caught by a rectangle whose right
    // edge is exactly 10.
    return c.left <= r.right() && c.left + c.width >= r.left() && c.top <= r.bottom() && c.top + c.height >= r.top();
}

// What a page setting change touches: everything of the layout but its bands.
struct PageSettings {
    QString name;
    QString pageSize;
    bool landscape = false;
    double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
    QString dataPipeline;
    // Defaulted equality lets changePage drop a change that leaves every field as it was.
    bool operator==(const PageSettings&) const = default;

    static PageSettings of(const Layout& l)
    {
        return {l.name, l.pageSize, l.landscape, l.marginLeft, l.marginTop, l.marginRight, l.marginBottom, l.dataPipeline};
    }
    void applyTo(Layout& l) const
    {
        l.name = name;
        l.pageSize = pageSize;
        l.landscape = landscape;
        l.marginLeft = marginLeft;
        l.marginTop = marginTop;
        l.marginRight = marginRight;
        l.marginBottom = marginBottom;
        l.dataPipeline = dataPipeline;
    }
    // The fixed size plus the three strings' contents.
    qsizetype bytes() const { return sizeof(PageSettings) + textBytes(name) + textBytes(pageSize) + textBytes(dataPipeline); }
};

} // namespace

// One undo step: only what the operation changed. Redo removes `removed`, inserts `added`, puts
// the `after` of each changed object, then does the band and page part; undo does the reverse.
struct DesignDocument::Step {
    // An object edited in place; ref is its place after the step's removals and insertions.
    struct Changed {
        ObjectRef ref;
        Component before, after;
    };
    struct Placed {
        ObjectRef ref; // the place before removal, or after insertion
        Component component;
    };
    // Settings replace a band's settings but keep its objects; Insert and Remove use band and
    // bandContent.
    enum class BandOp { None, Insert, Remove, Settings };

    QString text;
    std::vector<Changed> changed;
    // Ascending order is required: removeAll walks backwards, insertAll forwards.
    std::vector<Placed> removed; // ascending places
    std::vector<Placed> added;   // ascending places
    BandOp bandOp = BandOp::None;
    int band = -1;
    std::optional<Band> bandContent; // the inserted or removed band
    // More than one entry when a group header's field change also renames the matching footers.
    std::vector<BandSettings> bandSettings;
    std::optional<PageSettings> pageBefore, pageAfter;
    // The selection before and after the operation, given back by undo and redo.
    QList<ObjectRef> selectionBefore, selectionAfter;

    // An estimate for historyBytes. componentBytes already counts sizeof(Component), and
    // sizeof(Changed) includes both Components, so two are taken off to count each once.
    qsizetype bytes() const
    {
        qsizetype n = sizeof(Step) + textBytes(text)
            + (selectionBefore.size() + selectionAfter.size()) * qsizetype(sizeof(ObjectRef));
        for (const Changed& c : changed)
            n += componentBytes(c.before) + componentBytes(c.after) - 2 * qsizetype(sizeof(Component)) + sizeof(Changed);
        for (const Placed& p : removed)
            n += componentBytes(p.component) - qsizetype(sizeof(Component)) + sizeof(Placed);
        for (const Placed& p : added)
            n += componentBytes(p.component) - qsizetype(sizeof(Component)) + sizeof(Placed);
        if (bandContent)
            n += bandBytes(*bandContent);
        for (const BandSettings& b : bandSettings)
            n += bandBytes(b.before) + bandBytes(b.after);
        if (pageBefore)
            n += pageBefore->bytes() + pageAfter->bytes();
        return n;
    }

    static void removeAll(Layout& l, const std::vector<Placed>& places)
    {
        // Removing from the highest place down keeps the lower indices valid: removing (0,2) and
        // (0,5) removes 5 first, then 2.
        for (auto it = places.rbegin(); it != places.rend(); ++it)
            l.bands[it->ref.band].components.removeAt(it->ref.index);
    }
    static void insertAll(Layout& l, const std::vector<Placed>& places)
    {
        // Inserting in ascending order makes each index the final one: inserting at (0,2) then
        // (0,5) leaves the objects at 2 and 5.
        for (const Placed& p : places)
            l.bands[p.ref.band].components.insert(p.ref.index, p.component);
    }

    void redo(Layout& l) const
    {
        // Removals come first because removed refs are places before removal and added refs places
        // after insertion; changed refs then index the resulting lists.
        removeAll(l, removed);
        insertAll(l, added);
        for (const Changed& c : changed)
            l.bands[c.ref.band].components[c.ref.index] = c.after;
        switch (bandOp) {
        case BandOp::Insert: l.bands.insert(band, *bandContent); break;
        case BandOp::Remove: l.bands.removeAt(band); break;
        case BandOp::Settings:
            for (const BandSettings& b : bandSettings)
                applySettings(l.bands[b.band], b.after);
            break;
        case BandOp::None: break;
        }
        if (pageAfter)
            pageAfter->applyTo(l);
    }

    void undo(Layout& l) const
    {
        // Exact reverse of redo: page first, then bands, edits, and the objects added before those
        // removed.
        if (pageBefore)
            pageBefore->applyTo(l);
        switch (bandOp) {
        case BandOp::Insert: l.bands.removeAt(band); break;
        case BandOp::Remove: l.bands.insert(band, *bandContent); break;
        case BandOp::Settings:
            for (const BandSettings& b : bandSettings)
                applySettings(l.bands[b.band], b.before);
            break;
        case BandOp::None: break;
        }
        for (const Changed& c : changed)
            l.bands[c.ref.band].components[c.ref.index] = c.before;
        removeAll(l, added);
        insertAll(l, removed);
    }
};

namespace {

// Rounding to the grid when snapping is on.
struct Grid {
    double step;
    bool on;
    // E.g. step 2.5 and v 6.1: round(2.44) is 2, giving 5.0; with snapping off or step 0 the value
    // is only tidied.
    double snap(double v) const { return tidy(on && step > 0 ? std::round(v / step) * step : v); }
};

} // namespace

DesignDocument::DesignDocument(QObject* parent)
    : QObject(parent)
{
}

DesignDocument::~DesignDocument() = default;

void DesignDocument::setLayout(const Layout& layout)
{
    // A new layout drops both stacks; clean index 0 makes it count as unmodified.
    m_layout = layout;
    m_undo.clear();
    m_redo.clear();
    m_cleanIndex = 0;
    m_selection.clear();
    m_selectedBand = -1;
    emit changed();
    emit selectionChanged();
}

const Component& DesignDocument::object(ObjectRef ref) const
{
    // Invalid refs get a shared default Component instead of an out-of-range access; returned
    // references into the list go stale once the layout changes.
    static const Component none;
    if (ref.band < 0 || ref.band >= m_layout.bands.size())
        return none;
    const QList<Component>& list = m_layout.bands[ref.band].components;
    if (ref.index < 0 || ref.index >= list.size())
        return none;
    return list[ref.index];
}

bool DesignDocument::modified() const
{
    // m_cleanIndex is the undo depth at the last save, or -1 when that state can no longer be
    // reached.
    return m_cleanIndex != int(m_undo.size());
}

void DesignDocument::setUnmodified()
{
    m_cleanIndex = int(m_undo.size());
}

void DesignDocument::setDataView(const QList<DataViewPipeline>& pipelines)
{
    m_dataView = pipelines;
}

// ---------------------------------------------------------------------------------------------
// Selection

namespace {

bool exists(const Layout& l, ObjectRef r)
{
    // True only when both the band and the index are in range.
    return r.band >= 0 && r.band < l.bands.size() && r.index >= 0 && r.index < l.bands[r.band].components.size();
}

} // namespace

void DesignDocument::select(const QList<ObjectRef>& refs)
{
    // Invalid refs and duplicates are dropped; order is kept, since the first ref is the reference
    // for moving and aligning.
    QList<ObjectRef> sel;
    for (ObjectRef r : refs) {
        if (exists(m_layout, r) && !sel.contains(r))
            sel << r;
    }
    // No signal when nothing changes. An empty list leaves a selected band selected, while any
    // objects clear it.
    if (sel == m_selection && (sel.isEmpty() || m_selectedBand < 0))
        return;
    m_selection = sel;
    if (!sel.isEmpty())
        m_selectedBand = -1;
    emit selectionChanged();
}

void DesignDocument::selectBand(int band)
{
    // Out-of-range bands count as none; a valid band clears the object selection, -1 keeps it.
    if (band < 0 || band >= m_layout.bands.size())
        band = -1;
    if (band == m_selectedBand && (band < 0 || m_selection.isEmpty()))
        return;
    m_selectedBand = band;
    if (band >= 0)
        m_selection.clear();
    emit selectionChanged();
}

void DesignDocument::addToSelection(ObjectRef ref)
{
    // Ignored for refs that are invalid or already selected, so no signal fires.
    if (!exists(m_layout, ref) || m_selection.contains(ref))
        return;
    m_selection << ref;
    m_selectedBand = -1;
    emit selectionChanged();
}

void DesignDocument::selectAll()
{
    QList<ObjectRef> all;
    // Band by band, index by index, so the first selected is band 0's first object.
    for (int b = 0; b < m_layout.bands.size(); ++b) {
        for (int i = 0; i < m_layout.bands[b].components.size(); ++i)
            all << ObjectRef{b, i};
    }
    select(all);
}

void DesignDocument::clearSelection()
{
    if (m_selection.isEmpty() && m_selectedBand < 0)
        return;
    m_selection.clear();
    m_selectedBand = -1;
    emit selectionChanged();
}

void DesignDocument::selectInRect(int band, const QRectF& rect, bool add)
{
    // With add, the current selection is kept and select drops the repeats; an invalid band leaves
    // only that.
    QList<ObjectRef> refs = add ? m_selection : QList<ObjectRef>();
    if (band >= 0 && band < m_layout.bands.size()) {
        const QRectF r = rect.normalized();
        const QList<Component>& list = m_layout.bands[band].components;
        for (int i = 0; i < list.size(); ++i) {
            if (touches(list[i], r))
                refs << ObjectRef{band, i};
        }
    }
    select(refs);
}

ObjectRef DesignDocument::objectAt(int band, const QPointF& point) const
{
    if (band < 0 || band >= m_layout.bands.size())
        return {};
    const QList<Component>& list = m_layout.bands[band].components;
    // Scanning from the last object finds the topmost one, as the last drawn sits on top; a
    // default ref means nothing was hit.
    for (int i = list.size() - 1; i >= 0; --i) {
        const Component& c = list[i];
        // Thin objects (lines) are hit within half a millimetre.
        const double mx = c.width < MinSize ? 0.5 : 0;
        const double my = c.height < MinSize ? 0.5 : 0;
        if (point.x() >= c.left - mx && point.x() <= c.left + c.width + mx && point.y() >= c.top - my
            && point.y() <= c.top + c.height + my)
            return {band, i};
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// History

void DesignDocument::push(std::unique_ptr<Step> step)
{
    if (m_cleanIndex > int(m_undo.size()))
        m_cleanIndex = -1; // the unmodified state was among the steps undone, now gone
    m_redo.clear();
    // The selection is taken before the layout changes, so undo restores refs that fit the old
    // layout.
    step->selectionBefore = m_selection;
    // Applying through redo makes the first application and every later redo the same code.
    step->redo(m_layout);
    m_undo.push_back(std::move(step));
}

void DesignDocument::finish(const QList<ObjectRef>& selection)
{
    // Called after push: the settled selection is stored on the step just pushed, so redo restores
    // it.
    showSelection(selection);
    if (!m_undo.empty())
        m_undo.back()->selectionAfter = m_selection;
}

void DesignDocument::forgetBandIfMoved(const Step& step)
{
    // Bands inserted or removed give the selected band's index to another band.
    if (step.bandOp == Step::BandOp::Insert || step.bandOp == Step::BandOp::Remove)
        m_selectedBand = m_layout.bands.size(); // out of range: showSelection puts it down
}

void DesignDocument::showSelection(const QList<ObjectRef>& selection)
{
    QList<ObjectRef> sel;
    for (ObjectRef r : selection) {
        if (exists(m_layout, r) && !sel.contains(r))
            sel << r;
    }
    // Counts as changed when the filtered list differs; a dropped band selection below also
    // counts.
    bool other = sel != m_selection;
    m_selection = sel;
    // A selected band goes when out of range or when objects are selected, so the two never
    // coexist.
    if (m_selectedBand >= m_layout.bands.size() || (m_selectedBand >= 0 && !sel.isEmpty())) {
        m_selectedBand = -1;
        other = true;
    }
    // changed is emitted on every call, selectionChanged only when the selection differs.
    emit changed();
    if (other)
        emit selectionChanged();
}

bool DesignDocument::canUndo() const
{
    return !m_undo.empty();
}

bool DesignDocument::canRedo() const
{
    return !m_redo.empty();
}

QString DesignDocument::undoText() const
{
    return m_undo.empty() ? QString() : m_undo.back()->text;
}

QString DesignDocument::redoText() const
{
    return m_redo.empty() ? QString() : m_redo.back()->text;
}

void DesignDocument::undo()
{
    if (m_undo.empty())
        return;
    std::unique_ptr<Step> step = std::move(m_undo.back());
    m_undo.pop_back();
    step->undo(m_layout);
    // Copied before the step moves to the redo stack; forgetBandIfMoved runs after the layout
    // changed, so it sees the new band count.
    const QList<ObjectRef> sel = step->selectionBefore;
    forgetBandIfMoved(*step);
    m_redo.push_back(std::move(step));
    showSelection(sel);
}

void DesignDocument::redo()
{
    if (m_redo.empty())
        return;
    std::unique_ptr<Step> step = std::move(m_redo.back());
    m_redo.pop_back();
    step->redo(m_layout);
    const QList<ObjectRef> sel = step->selectionAfter;
    forgetBandIfMoved(*step);
    m_undo.push_back(std::move(step));
    showSelection(sel);
}

qsizetype DesignDocument::historyBytes() const
{
    // Sums both stacks' estimates.
    qsizetype n = 0;
    for (const auto& s : m_undo)
        n += s->bytes();
    for (const auto& s : m_redo)
        n += s->bytes();
    return n;
}

// ---------------------------------------------------------------------------------------------
// Objects

namespace {

QSet<QString> usedNames(const Layout& l)
{
    QSet<QString> names;
    for (const Band& b : l.bands) {
        for (const Component& c : b.components)
            names.insert(c.name.toLower());
    }
    return names;
}

// The first free name of the kind: "Rotulo1", "Rotulo2"...
QString freeName(ComponentType type, QSet<QString>& used)
{
    const QString prefix = namePrefix(type);
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!used.contains(name.toLower())) {
            // The name is marked used at once, so several calls with one set (as in paste) give
            // Rotulo1, Rotulo2 and so on.
            used.insert(name.toLower());
            return name;
        }
    }
}

// A label that fits its text takes the width its text needs.
void fitText(Component& c)
{
    if (c.autoSize && c.type == ComponentType::Label)
        c.width = tidy(textWidth(c.font, c.text));
}

// Sizes never below the minimum, positions never left of or above the band.
void keepInBand(Component& c)
{
    // Text fitting runs first so a fitted width is still held to MinSize. E.g. left -3 becomes 0
    // and width 0.2 becomes 1.
    fitText(c);
    c.left = tidy(std::max(0.0, c.left));
    c.top = tidy(std::max(0.0, c.top));
    c.width = tidy(std::max(MinSize, c.width));
    c.height = tidy(std::max(MinSize, c.height));
}

} // namespace

ObjectRef DesignDocument::addObject(int band, const Component& component)
{
    // An invalid band gives a default ref and no step.
    if (band < 0 || band >= m_layout.bands.size())
        return {};
    const Grid g{m_grid, m_snap};
    Component c = detached(component);
    QSet<QString> used = usedNames(m_layout);
    // A given name is kept only when non-empty and unused in any case.
    if (c.name.isEmpty() || used.contains(c.name.toLower()))
        c.name = freeName(c.type, used);
    c.left = g.snap(c.left);
    c.top = g.snap(c.top);
    keepInBand(c);

    auto step = std::make_unique<Step>();
    step->text = QStringLiteral("Inserir objeto");
    // The object is appended, so it draws on top; its index is the band's current size.
    const ObjectRef ref{band, int(m_layout.bands[band].components.size())};
    step->added.push_back({ref, c});
    push(std::move(step));
    finish({ref});
    return ref;
}

ObjectRef DesignDocument::dropField(int band, const QPointF& point, const QString& pipeline, const QString& field)
{
    if (band < 0 || band >= m_layout.bands.size() || field.isEmpty())
        return {};
    const Grid g{m_grid, m_snap};
    Component c;
    c.type = ComponentType::DBText;
    c.pipeline = pipeline;
    c.field = field;
    QSet<QString> used = usedNames(m_layout);
    c.name = freeName(c.type, used);
    c.left = g.snap(point.x());
    c.top = g.snap(point.y());
    // Room for about the field name's width in the default font, within reason.
    const double width = std::clamp(4.0 + 2.0 * field.size(), 20.0, 60.0);
    // Rounds up to whole grid steps: 20 with grid 3 is ceil(6.67) = 7 steps, 21; the 1e-9 keeps an
    // exact 20 with grid 2.5 at 8 steps, not 9.
    c.width = m_snap && m_grid > 0 ? std::ceil(width / m_grid - 1e-9) * m_grid : width;
    c.height = 5;
    keepInBand(c);

    auto step = std::make_unique<Step>();
    step->text = QStringLiteral("Inserir campo");
    const ObjectRef ref{band, int(m_layout.bands[band].components.size())};
    step->added.push_back({ref, c});
    // A report without a main pipeline takes the one of its first field.
    if (m_layout.dataPipeline.isEmpty() && !pipeline.isEmpty()) {
        // The pipeline change rides in the same step, so one undo removes the field and clears the
        // pipeline.
        step->pageBefore = PageSettings::of(m_layout);
        step->pageAfter = step->pageBefore;
        step->pageAfter->dataPipeline = pipeline;
    }
    push(std::move(step));
    finish({ref});
    return ref;
}

void DesignDocument::moveSelection(double dx, double dy)
{
    if (m_selection.isEmpty())
        return;
    const Grid g{m_grid, m_snap};
    // The first selected object lands on the grid; the others keep their distance to it.
    const Component& first = object(m_selection.first());
    // E.g. grid 5, first left 12, dx 3: snap(15) is 15, so ex is 3 and every selected object moves
    // 3.
    double ex = g.snap(first.left + dx) - first.left;
    double ey = g.snap(first.top + dy) - first.top;
    double minLeft = first.left, minTop = first.top;
    for (ObjectRef r : m_selection) {
        minLeft = std::min(minLeft, object(r).left);
        minTop = std::min(minTop, object(r).top);
    }
    // The group stops at the band's left and top edges.
    if (minLeft >= 0)
        ex = std::max(ex, -minLeft);
    if (minTop >= 0)
        ey = std::max(ey, -minTop);
    changeSelection(QStringLiteral("Mover"), [ex, ey](Component& c) {
        c.left = tidy(std::max(0.0, c.left + ex));
        c.top = tidy(std::max(0.0, c.top + ey));
    });
}

void DesignDocument::resizeSelection(double dWidth, double dHeight)
{
    const Grid g{m_grid, m_snap};
    // Only a non-zero side is snapped and held to MinSize; an empty selection makes no step, as
    // commitChanges finds nothing changed.
    changeSelection(QStringLiteral("Redimensionar"), [g, dWidth, dHeight](Component& c) {
        if (dWidth != 0)
            c.width = std::max(MinSize, g.snap(c.width + dWidth));
        if (dHeight != 0)
            c.height = std::max(MinSize, g.snap(c.height + dHeight));
    });
}

void DesignDocument::setGeometry(ObjectRef ref, const QRectF& rect)
{
    if (!exists(m_layout, ref))
        return;
    const Grid g{m_grid, m_snap};
    // Each of the four values is snapped on its own, then held in the band; the name and other
    // fields stay.
    Component after = detached(object(ref));
    after.left = g.snap(rect.left());
    after.top = g.snap(rect.top());
    after.width = g.snap(rect.width());
    after.height = g.snap(rect.height());
    keepInBand(after);
    commitChanges(QStringLiteral("Posição e tamanho"), {ref}, {after});
}

void DesignDocument::alignSelection(Align align)
{
    // The first selected object is the reference; fewer than two make no step.
    if (m_selection.size() < 2)
        return;
    const Component first = object(m_selection.first());
    changeSelection(QStringLiteral("Alinhar"), [&first, align](Component& c) {
        switch (align) {
        case Align::Left: c.left = first.left; break;
        // E.g. first left 10, width 50, object width 20: left 40; the clamp at 0 can leave a wide
        // object unaligned.
        case Align::Right: c.left = first.left + first.width - c.width; break;
        case Align::Top: c.top = first.top; break;
        case Align::Bottom: c.top = first.top + first.height - c.height; break;
        case Align::HorizontalCenter: c.left = first.left + (first.width - c.width) / 2; break;
        case Align::VerticalCenter: c.top = first.top + (first.height - c.height) / 2; break;
        }
        c.left = tidy(std::max(0.0, c.left));
        c.top = tidy(std::max(0.0, c.top));
    });
}

void DesignDocument::sameSize(SameSize what)
{
    // Both sets width and height; Width or Height sets only that one.
    if (m_selection.size() < 2)
        return;
    const Component first = object(m_selection.first());
    changeSelection(QStringLiteral("Mesmo tamanho"), [&first, what](Component& c) {
        if (what != SameSize::Height)
            c.width = first.width;
        if (what != SameSize::Width)
            c.height = first.height;
    });
}

void DesignDocument::distribute(Qt::Orientation orientation)
{
    // Needs three objects: the outer two stay and the inner ones are spaced.
    if (m_selection.size() < 3)
        return;
    const bool across = orientation == Qt::Horizontal;
    auto start = [across](const Component& c) { return across ? c.left : c.top; };
    auto extent = [across](const Component& c) { return across ? c.width : c.height; };
    QList<int> order;
    for (int i = 0; i < m_selection.size(); ++i)
        order << i;
    // Order holds indices into m_selection sorted by start; stable, so equal starts keep selection
    // order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return start(object(m_selection[a])) < start(object(m_selection[b]));
    });
    const Component& first = object(m_selection[order.first()]);
    double end = start(first) + extent(first), used = 0;
    for (int i : order) {
        const Component& c = object(m_selection[i]);
        end = std::max(end, start(c) + extent(c));
        used += extent(c);
    }
    // E.g. starts 0, 10, 40 with widths 10 each: end 50, used 30, gap (50 - 0 - 30) / 2 = 10,
    // placing them at 0, 20, 40. Overlaps make the gap negative.
    const double gap = (end - start(first) - used) / (order.size() - 1);
    QList<Component> after;
    // after stays in selection order, so it pairs with m_selection in commitChanges.
    for (ObjectRef r : m_selection)
        after << detached(object(r));
    double at = start(first);
    for (int i : order) {
        Component& c = after[i];
        (across ? c.left : c.top) = at;
        at += extent(c) + gap;
    }
    commitChanges(across ? QStringLiteral("Distribuir na horizontal") : QStringLiteral("Distribuir na vertical"),
                  m_selection, after);
}

void DesignDocument::deleteSelection()
{
    removeSelection(QStringLiteral("Excluir"));
}

void DesignDocument::bringToFront()
{
    restack(true);
}

void DesignDocument::sendToBack()
{
    restack(false);
}

void DesignDocument::restack(bool front)
{
    // A band's objects are drawn in their order, so moving to the end brings them to the front.
    if (m_selection.isEmpty())
        return;
    QList<ObjectRef> refs = m_selection;
    std::sort(refs.begin(), refs.end(), less);
    // The layout draws a band's objects in their order: the last one on top.
    QHash<int, int> count, placed;
    for (ObjectRef r : refs)
        ++count[r.band];
    auto step = std::make_unique<Step>();
    step->text = front ? QStringLiteral("Trazer para a frente") : QStringLiteral("Enviar para trás");
    bool moves = false;
    QList<ObjectRef> sel;
    for (ObjectRef r : refs) {
        const int size = int(m_layout.bands[r.band].components.size());
        const int j = placed[r.band]++;
        // Front: the k selected objects of a band of n go to n-k..n-1, keeping their relative
        // order; back: to 0..k-1. E.g. a band of 5 with 1 and 3 selected, to the front: 3 and 4.
        const ObjectRef to{r.band, front ? size - count[r.band] + j : j};
        moves = moves || !(to == r);
        step->removed.push_back({r, object(r)});
        step->added.push_back({to, object(r)});
        sel << to;
    }
    // No step when every object is already where it would go.
    if (!moves)
        return;
    push(std::move(step));
    finish(sel);
}

void DesignDocument::copy()
{
    if (m_selection.isEmpty())
        return;
    QList<ObjectRef> refs = m_selection;
    // The clipboard holds detached copies in band and index order; copying makes no step.
    std::sort(refs.begin(), refs.end(), less);
    m_clipboard.clear();
    for (ObjectRef r : refs)
        m_clipboard.push_back(detached(object(r)));
}

void DesignDocument::cut()
{
    if (m_selection.isEmpty())
        return;
    copy();
    removeSelection(QStringLiteral("Recortar"));
}

void DesignDocument::paste(int band)
{
    if (m_clipboard.empty())
        return;
    // Band choice: the one given, the first selected object's band, the first Detail band, then
    // band 0.
    if (band < 0 && !m_selection.isEmpty())
        band = m_selection.first().band;
    if (band < 0) {
        for (int b = 0; b < m_layout.bands.size(); ++b) {
            if (m_layout.bands[b].type == BandType::Detail) {
                band = b;
                break;
            }
        }
    }
    if (band < 0 && !m_layout.bands.isEmpty())
        band = 0;
    if (band < 0 || band >= m_layout.bands.size())
        return;

    // One millimetre when there is no grid.
    const double offset = m_grid > 0 ? m_grid : 1.0;
    QSet<QString> used = usedNames(m_layout);
    auto step = std::make_unique<Step>();
    step->text = QStringLiteral("Colar");
    int index = int(m_layout.bands[band].components.size());
    for (Component& source : m_clipboard) {
        // Each paste lands one grid step further than the one before.
        source.left = tidy(source.left + offset);
        source.top = tidy(source.top + offset);
        Component c = detached(source);
        // Every pasted object gets a fresh name, even when its own is free.
        c.name = freeName(c.type, used);
        keepInBand(c);
        step->added.push_back({ObjectRef{band, index++}, c});
    }
    QList<ObjectRef> sel;
    for (const Step::Placed& p : step->added)
        sel << p.ref;
    push(std::move(step));
    finish(sel);
}


// ---------------------------------------------------------------------------------------------
// Bands

int DesignDocument::addBand(BandType type, const QString& groupField)
{
    // An existing band of the type (for groups, with the same field in any case) is returned with
    // no step.
    const bool group = type == BandType::GroupHeader || type == BandType::GroupFooter;
    // One band of each kind, one header and one footer per group field.
    for (int b = 0; b < m_layout.bands.size(); ++b) {
        const Band& band = m_layout.bands[b];
        if (band.type == type && (!group || band.groupField.compare(groupField, Qt::CaseInsensitive) == 0))
            return b;
    }
    const int rank = bandRank(type);
    int at = 0;
    if (type == BandType::GroupFooter) {
        // A new (inner) group's footer comes before the footers already there.
        at = int(m_layout.bands.size());
        for (int b = 0; b < m_layout.bands.size(); ++b) {
            // A footer goes before the first band ranked GroupFooter or later, so a new one
            // precedes existing footers. E.g. Title, PageHeader, Detail, PageFooter: a GroupFooter
            // lands at 3.
            if (bandRank(m_layout.bands[b].type) >= rank) {
                at = b;
                break;
            }
        }
    } else {
        // A new (inner) group's header comes after the headers already there.
        for (int b = 0; b < m_layout.bands.size(); ++b) {
            // Other bands go after the last band ranked at or before them. In the same layout a
            // GroupHeader (rank 2) lands at 2, after the headers already there and before Detail.
            if (bandRank(m_layout.bands[b].type) <= rank)
                at = b + 1;
        }
    }
    Band band;
    band.type = type;
    if (group)
        band.groupField = groupField;

    auto step = std::make_unique<Step>();
    step->text = QStringLiteral("Incluir banda");
    step->bandOp = Step::BandOp::Insert;
    step->band = at;
    step->bandContent = band;
    // Computed before push, while m_selection still refers to the old band numbers.
    const QList<ObjectRef> sel = shiftedSelection(at, +1);
    push(std::move(step));
    // A selected band at or after the new one moves down an index.
    if (m_selectedBand >= at)
        ++m_selectedBand;
    finish(sel);
    return at;
}

void DesignDocument::removeBand(int band)
{
    if (band < 0 || band >= m_layout.bands.size())
        return;
    auto step = std::make_unique<Step>();
    step->text = QStringLiteral("Excluir banda");
    step->bandOp = Step::BandOp::Remove;
    step->band = band;
    step->bandContent = m_layout.bands[band];
    // Objects of the removed band leave the selection; later bands' refs move up.
    const QList<ObjectRef> sel = shiftedSelection(band, -1);
    push(std::move(step));
    if (m_selectedBand == band)
        m_selectedBand = int(m_layout.bands.size()); // out of range: showSelection puts it down
    else if (m_selectedBand > band)
        --m_selectedBand;
    finish(sel);
}

void DesignDocument::setBandHeight(int band, double height)
{
    const Grid g{m_grid, m_snap};
    // E.g. grid 5 and 12.4 give 10; 0.3 with no grid gives 1.
    const double h = std::max(MinSize, g.snap(height));
    changeBand(band, QStringLiteral("Altura da banda"), [h](Band& b) { b.height = h; });
}

void DesignDocument::changeBand(int band, const QString& what, const std::function<void(Band&)>& change)
{
    if (band < 0 || band >= m_layout.bands.size())
        return;
    const Band& target = m_layout.bands[band];
    Band after = settingsOf(target);
    // The callback gets a copy without objects; the type is put back and the height held to
    // MinSize, so it can change neither.
    change(after);
    after.components.clear();
    after.type = target.type;
    after.height = std::max(MinSize, tidy(after.height));
    auto step = std::make_unique<Step>();
    step->text = what;
    step->bandOp = Step::BandOp::Settings;
    step->band = band;
    const Band before = settingsOf(target);
    if (!(after == before))
        step->bandSettings.push_back({band, before, after});
    // The footer of a group follows its header's field.
    if (target.type == BandType::GroupHeader && after.groupField != before.groupField) {
        for (int b = 0; b < m_layout.bands.size(); ++b) {
            const Band& footer = m_layout.bands[b];
            if (footer.type == BandType::GroupFooter
                && footer.groupField.compare(before.groupField, Qt::CaseInsensitive) == 0) {
                Band moved = settingsOf(footer);
                moved.groupField = after.groupField;
                step->bandSettings.push_back({b, settingsOf(footer), moved});
            }
        }
    }
    // No step when neither the band nor any footer changed.
    if (step->bandSettings.empty())
        return;
    push(std::move(step));
    finish(m_selection);
}

// ---------------------------------------------------------------------------------------------
// Page

void DesignDocument::changePage(const QString& what, const std::function<void(Layout&)>& change)
{
    // The change works on the page settings alone; the bands stay out of the step.
    Layout page;
    // Copying into a blank Layout keeps bands out of reach; only the page settings are read back,
    // so anything else the callback sets is ignored.
    const PageSettings before = PageSettings::of(m_layout);
    before.applyTo(page);
    change(page);
    const PageSettings after = PageSettings::of(page);
    if (after == before)
        return;
    auto step = std::make_unique<Step>();
    step->text = what;
    step->pageBefore = before;
    step->pageAfter = after;
    push(std::move(step));
    finish(m_selection);
}

// ---------------------------------------------------------------------------------------------
// Shared parts of the operations

void DesignDocument::changeSelection(const QString& what, const std::function<void(Component&)>& change)
{
    // The change runs on detached copies; the layout stays as it is until commitChanges.
    QList<Component> after;
    for (ObjectRef r : m_selection) {
        Component c = detached(object(r));
        change(c);
        after << c;
    }
    commitChanges(what, m_selection, after);
}

// refs and after are parallel lists; only objects that end up different are recorded, and nothing
// happens when none do.
void DesignDocument::commitChanges(const QString& what, const QList<ObjectRef>& refs, const QList<Component>& after)
{
    auto step = std::make_unique<Step>();
    step->text = what;
    QSet<QString> used;
    bool namesRead = false;
    for (int i = 0; i < refs.size(); ++i) {
        const Component& before = object(refs[i]);
        Component a = after[i];
        // A case-only rename of its own name passes; a new name that is empty or taken keeps the
        // old one, and each accepted name is reserved for the later items.
        if (a.name.compare(before.name, Qt::CaseInsensitive) != 0) {
            // A name stays unique in the layout.
            if (!namesRead) {
                used = usedNames(m_layout);
                namesRead = true;
            }
            if (a.name.isEmpty() || used.contains(a.name.toLower()))
                a.name = before.name;
            else
                used.insert(a.name.toLower());
        }
        // Always fitted, so a text edit resizes an auto-size label; bounds are only re-applied
        // when the geometry changed.
        fitText(a);
        if (a.left != before.left || a.top != before.top || a.width != before.width || a.height != before.height)
            keepInBand(a);
        if (!(a == before))
            step->changed.push_back({refs[i], before, std::move(a)});
    }
    if (step->changed.empty())
        return;
    push(std::move(step));
    finish(m_selection);
}

void DesignDocument::removeSelection(const QString& what)
{
    if (m_selection.isEmpty())
        return;
    QList<ObjectRef> refs = m_selection;
    // Sorted ascending, as Step::removeAll needs; finish({}) then leaves nothing selected.
    std::sort(refs.begin(), refs.end(), less);
    auto step = std::make_unique<Step>();
    step->text = what;
    for (ObjectRef r : refs)
        step->removed.push_back({r, object(r)});
    push(std::move(step));
    finish({});
}

QList<ObjectRef> DesignDocument::shiftedSelection(int band, int delta) const
{
    QList<ObjectRef> sel;
    for (ObjectRef r : m_selection) {
        // E.g. selection (2,0) and (4,1): inserting at 3 with +1 gives (2,0) and (5,1); removing
        // band 2 with -1 drops (2,0) and gives (3,1).
        if (delta < 0 && r.band == band)
            continue;
        if (r.band >= band)
            r.band += delta;
        sel << r;
    }
    return sel;
}

} // namespace report::designer
