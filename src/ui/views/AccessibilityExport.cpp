/*
 * Exposes a host's accessibility elements to Qt's accessibility bridge, so that screen readers can
 * walk a window that has no widgets. A per-window entry in exports() ties the pieces together: the
 * constructor fills it, layout marks it stale, and the next query reads the tree again through
 * treeOf(). Qt gets a WindowInterface from factory(), and from there ElementInterface objects that
 * hold a path of child indices instead of a pointer. The entry has to exist before factory() will
 * answer for its window, and the destructor removes it.
 */
#include "ui/views/AccessibilityExport.h"

#include "ui/Window.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ViewHost.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QWindow>

#include <map>
#include <vector>

namespace ovra {

namespace {

// What one window shows: its host, the tree as last read, and the element interfaces handed to
// the bridge (registered with Qt's cache, which owns them), by their path of child indices.
struct Exported {
    // Not owned; the host has to outlive the export, since treeOf() calls into it at the next
    // query.
    ViewHost* host = nullptr;
    std::vector<AccessibilityElement> tree;
    bool stale = true;
    std::map<std::vector<int>, QAccessible::Id> elements;
};

// Main thread only, like the bridge's calls.
std::map<const QWindow*, Exported>& exports()
{
    // Entries of a std::map stay put when others come or go, so a pointer from exportOf() holds
    // until that window's own entry is erased.
    static std::map<const QWindow*, Exported> all;
    return all;
}

Exported* exportOf(const QWindow* window)
{
    auto it = exports().find(window);
    return it == exports().end() ? nullptr : &it->second;
}

const AccessibilityElement* resolve(const std::vector<AccessibilityElement>& tree, const std::vector<int>& path);

// The tree, read again when the host has laid out since; element interfaces whose path no longer
// leads anywhere are let go.
const std::vector<AccessibilityElement>& treeOf(Exported& e)
{
    if (e.stale) {
        e.tree = e.host->accessibilityTree();
        // Cleared after the read, so a layout notice that arrives while the host builds its tree
        // does not force a second read.
        e.stale = false;
        // Interfaces are kept by position, not by identity: if {0, 2} still resolves, its
        // interface stays and now speaks for whatever element sits there.
        for (auto it = e.elements.begin(); it != e.elements.end();) {
            if (resolve(e.tree, it->first)) {
                ++it;
            } else {
                QAccessible::deleteAccessibleInterface(it->second);
                it = e.elements.erase(it);
            }
        }
    }
    return e.tree;
}

// Follows the path from the top level: {0, 2} is the third child of the first top element. An
// empty path gives null, as does an index out of range. The pointer leads into the given tree and
// dies when that tree is replaced.
const AccessibilityElement* resolve(const std::vector<AccessibilityElement>& tree, const std::vector<int>& path)
{
    const std::vector<AccessibilityElement>* level = &tree;
    const AccessibilityElement* found = nullptr;
    for (int i : path) {
        if (i < 0 || size_t(i) >= level->size())
            return nullptr;
        found = &(*level)[size_t(i)];
        level = &found->children;
    }
    return found;
}

QAccessible::Role qtRole(AccessibilityRole role)
{
    switch (role) {
    case AccessibilityRole::Button: return QAccessible::Button;
    case AccessibilityRole::StaticText: return QAccessible::StaticText;
    case AccessibilityRole::Image: return QAccessible::Graphic;
    case AccessibilityRole::TextField: return QAccessible::EditableText;
    case AccessibilityRole::Toggle: return QAccessible::CheckBox;
    case AccessibilityRole::Slider: return QAccessible::Slider;
    case AccessibilityRole::Heading: return QAccessible::Heading;
    case AccessibilityRole::Link: return QAccessible::Link;
    case AccessibilityRole::ProgressIndicator: return QAccessible::ProgressBar;
    // build() leaves no element Automatic, so this case just completes the mapping.
    case AccessibilityRole::Automatic:
    case AccessibilityRole::Group: return QAccessible::Grouping;
    }
    return QAccessible::Grouping;
}

// The bridge's name for an action ("press" is its press action), and back.
QString qtActionName(const std::string& name)
{
    if (name == "press")
        return QAccessibleActionInterface::pressAction();
    return QString::fromStdString(name);
}

QAccessibleInterface* elementInterface(QWindow* window, std::vector<int> path);

// Screen rectangle of a frame in window points.
QRect onScreen(const QWindow* window, const Rect& frame)
{
    QPointF origin = window->mapToGlobal(QPointF(frame.x, frame.y));
    // Rounds outwards so that the whole frame is covered: a left edge at 10.4 with width 5.2
    // becomes 10 to 16, a width of 6.
    return QRectF(origin, QSizeF(frame.width, frame.height)).toAlignedRect();
}

QAccessibleInterface* childAtIn(QWindow* window, const std::vector<AccessibilityElement>& level,
                                const std::vector<int>& path, int x, int y)
{
    // Searched from the back, so the later sibling wins where frames overlap. One level is
    // searched; a deeper hit takes another childAt() on the result.
    for (int i = int(level.size()) - 1; i >= 0; --i)
        if (onScreen(window, level[size_t(i)].frame).contains(x, y)) {
            auto p = path;
            p.push_back(i);
            return elementInterface(window, p);
        }
    return nullptr;
}

class ElementInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ElementInterface(QWindow* window, std::vector<int> path) : window_(window), path_(std::move(path)) {}

    const std::vector<int>& path() const { return path_; }
    const QWindow* owner() const { return window_; }

    bool isValid() const override { return element() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return window_; }

    QAccessibleInterface* parent() const override
    {
        // A top element's parent is the window, which Qt looks up by its QObject. Deeper paths
        // drop their last index, so {0, 2} has the parent {0}.
        if (path_.size() <= 1)
            return QAccessible::queryAccessibleInterface(window_);
        return elementInterface(window_, {path_.begin(), path_.end() - 1});
    }
    QAccessibleInterface* child(int index) const override
    {
        const AccessibilityElement* e = element();
        if (!e || index < 0 || size_t(index) >= e->children.size())
            return nullptr;
        auto p = path_;
        p.push_back(index);
        return elementInterface(window_, p);
    }
    int childCount() const override
    {
        const AccessibilityElement* e = element();
        return e ? int(e->children.size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Works on paths alone, without reading the tree: for the parent {0}, the child {0, 2}
        // gives 2. The length test comes first because std::equal reads as many entries from the
        // child's path as this one has.
        auto* c = dynamic_cast<const ElementInterface*>(child);
        if (!c || c->window_ != window_ || c->path_.size() != path_.size() + 1 ||
            !std::equal(path_.begin(), path_.end(), c->path_.begin()))
            return -1;
        return c->path_.back();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const AccessibilityElement* e = element();
        return e ? childAtIn(window_, e->children, path_, x, y) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        const AccessibilityElement* e = element();
        if (!e)
            return {};
        switch (t) {
        case QAccessible::Name: return QString::fromStdString(e->label);
        case QAccessible::Value: return QString::fromStdString(e->value);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const AccessibilityElement* e = element();
        return e ? onScreen(window_, e->frame) : QRect();
    }
    QAccessible::Role role() const override
    {
        const AccessibilityElement* e = element();
        return e ? qtRole(e->role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const AccessibilityElement* e = element();
        if (!e) {
            s.invalid = true;
            return s;
        }
        switch (e->role) {
        // Falls through on purpose: a toggle is checkable and also focusable like the controls
        // below.
        case AccessibilityRole::Toggle: s.checkable = true; [[fallthrough]];
        case AccessibilityRole::Button:
        case AccessibilityRole::Link:
        case AccessibilityRole::Slider: s.focusable = true; break;
        case AccessibilityRole::TextField:
            s.focusable = true;
            s.editable = true;
            break;
        default: break;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the action part lies at another address than the
        // object, and Qt uses the returned void pointer as that type unchecked.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (const AccessibilityElement* e = element())
            for (const AccessibilityAction& a : e->actions)
                names << qtActionName(a.name);
        return names;
    }
    void doAction(const QString& name) override
    {
        const AccessibilityElement* e = element();
        if (!e)
            return;
        for (const AccessibilityAction& a : e->actions)
            if (qtActionName(a.name) == name && a.perform) {
                auto perform = a.perform; // the tree may be read again while it runs
                perform();
                return;
            }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Looked up afresh on each call, because a new read replaces the whole tree and would leave a
    // stored pointer dangling. Callers use the result at once and do not keep it.
    const AccessibilityElement* element() const
    {
        Exported* e = exportOf(window_);
        return e ? resolve(treeOf(*e), path_) : nullptr;
    }

    QWindow* window_;
    std::vector<int> path_;
};

QAccessibleInterface* elementInterface(QWindow* window, std::vector<int> path)
{
    Exported* e = exportOf(window);
    // Goes before the lookup in elements, since treeOf() may erase entries from that map.
    if (!e || !resolve(treeOf(*e), path))
        return nullptr;
    // The same path gives the same interface for as long as Qt still knows its id; otherwise a new
    // one is made and its id overwrites the old entry.
    if (auto it = e->elements.find(path); it != e->elements.end())
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second))
            return known;
    auto* made = new ElementInterface(window, path);
    // Registering by hand is needed because object() is null, so Qt has no QObject under which to
    // find or cache the interface.
    e->elements[path] = QAccessible::registerAccessibleInterface(made);
    return made;
}

// The window: its title, and the host's top elements as its children.
class WindowInterface final : public QAccessibleObject {
public:
    explicit WindowInterface(QWindow* window) : QAccessibleObject(window) {}

    QWindow* window() const override { return static_cast<QWindow*>(object()); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    // No range check is needed here: elementInterface() returns null for an index that resolves to
    // nothing.
    QAccessibleInterface* child(int index) const override { return elementInterface(window(), {index}); }
    int childCount() const override
    {
        // Qt caches this interface with its window, so it can outlive the export; the window then
        // reports no children.
        Exported* e = exportOf(window());
        return e ? int(treeOf(*e).size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        auto* c = dynamic_cast<const ElementInterface*>(child);
        return c && c->owner() == window() && c->path().size() == 1 ? c->path()[0] : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        Exported* e = exportOf(window());
        return e ? childAtIn(window(), treeOf(*e), {}, x, y) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? window()->title() : QString();
    }
    QRect rect() const override { return window()->geometry(); }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.active = window()->isActive();
        s.invisible = !window()->isVisible();
        return s;
    }
};

// Null for anything but an exported window, which leaves the object to Qt's other factories.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* window = qobject_cast<QWindow*>(object);
    return window && exportOf(window) ? new WindowInterface(window) : nullptr;
}

} // namespace

std::unique_ptr<AccessibilityExport> AccessibilityExport::forWindow(ViewHost& host, Window& window)
{
    auto* qt = dynamic_cast<QWindow*>(&window.native());
    // Null when the native window is not a QWindow, so callers have to allow for having no export.
    return qt ? std::make_unique<AccessibilityExport>(host, *qt) : nullptr;
}

AccessibilityExport::AccessibilityExport(ViewHost& host, QWindow& window) : window_(window)
{
    // Runs once per process, however many windows are exported, so the factory is not installed
    // again for each.
    static bool installed = [] {
        QAccessible::installFactory(factory);
        // Asking makes the platform start its bridge (Qt starts it lazily; with no widgets
        // nothing else asks), which joins the registry when assistive tools are on.
        QAccessible::isActive();
        return true;
    }();
    (void)installed;
    Exported& e = exports()[&window];
    e.host = &host;
    e.stale = true;
    // Just marks the tree; reading waits for the next query, so ten layouts between two queries
    // cost one read. The window pointer is captured and the entry looked up again, so a notice
    // without an entry does nothing.
    laidOut_ = host.afterLayout([w = &window] {
        if (Exported* e = exportOf(w))
            e->stale = true;
    });
}

AccessibilityExport::~AccessibilityExport()
{
    // Disconnected first, so no layout notice arrives during the teardown. The interfaces go next,
    // while the entry still holds their ids, and the entry goes last.
    laidOut_.disconnect();
    if (Exported* e = exportOf(&window_)) {
        for (auto& [path, id] : e->elements)
            QAccessible::deleteAccessibleInterface(id);
        exports().erase(&window_);
    }
}

} // namespace ovra
