#include "platform/linux/AtspiFocusedTextReader.h"

#include "platform/AfterFirstWindow.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>

#include <atspi/atspi-constants.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const QString registryService = QStringLiteral(ATSPI_DBUS_NAME_REGISTRY);
const QString rootPath = QStringLiteral(ATSPI_DBUS_PATH_ROOT);
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString editableTextInterface = QStringLiteral("org.a11y.atspi.EditableText");
const QString collectionInterface = QStringLiteral("org.a11y.atspi.Collection");
const QString applicationInterface = QStringLiteral("org.a11y.atspi.Application");

// Enough for any form; a search stops here rather than walk a huge document.
constexpr int maxSearchedNodes = 4000;

// An accessible object of another application: its bus name and object path.
struct ObjectRef {
    QString service;
    QString path;
};

class AtspiTextElement final : public TextElement {
public:
    explicit AtspiTextElement(ObjectRef ref) : m_ref(std::move(ref)) {}
    QString identity() const override { return m_ref.service + QLatin1Char(':') + m_ref.path; }
    const ObjectRef& ref() const { return m_ref; }

private:
    ObjectRef m_ref;
};

// The Collection interface's match rule, as the protocol lays it out: (aiia{ss}iaiiasib).
struct MatchRule {
    QList<int> states;
    int stateMatch = ATSPI_Collection_MATCH_ALL;
    QMap<QString, QString> attributes;
    int attributeMatch = ATSPI_Collection_MATCH_NONE;
    QList<int> roles;
    int roleMatch = ATSPI_Collection_MATCH_NONE;
    QStringList interfaces;
    int interfaceMatch = ATSPI_Collection_MATCH_NONE;
    bool invert = false;
};

QDBusArgument& operator<<(QDBusArgument& argument, const MatchRule& rule)
{
    argument.beginStructure();
    argument << rule.states << rule.stateMatch << rule.attributes << rule.attributeMatch << rule.roles
             << rule.roleMatch << rule.interfaces << rule.interfaceMatch << rule.invert;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MatchRule& rule)
{
    argument.beginStructure();
    argument >> rule.states >> rule.stateMatch >> rule.attributes >> rule.attributeMatch >> rule.roles >>
        rule.roleMatch >> rule.interfaces >> rule.interfaceMatch >> rule.invert;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(MatchRule)

namespace {

enum class Outcome {
    ok,
    failed,   // an error reply: no such object, interface or method
    noAnswer, // no reply in time, or the read ran out of time
};

struct Reply {
    Outcome outcome;
    QDBusMessage message;
    QVariant first() const { return message.arguments().value(0); }
};

// One read: its calls share the bus and a deadline.
class Session {
public:
    explicit Session(QDBusConnection bus) : m_bus(std::move(bus)) { m_started.start(); }

    QCoro::Task<Reply> call(const ObjectRef& object, const QString& interface, const QString& method,
                            const QVariantList& arguments = {})
    {
        const qint64 left = AtspiFocusedTextReader::readTimeLimit.count() - m_started.elapsed();
        if (left <= 0)
            co_return Reply{Outcome::noAnswer, {}};
        QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
        message.setArguments(arguments);
        const int timeout = int(std::min<qint64>(AtspiFocusedTextReader::callTimeout.count(), left));
        QDBusPendingCallWatcher watcher(m_bus.asyncCall(message, timeout));
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        const QDBusMessage reply = watcher.reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            co_return Reply{Outcome::ok, reply};
        const QString error = reply.errorName();
        const bool timedOut = error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                              error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
                              error == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
        co_return Reply{timedOut ? Outcome::noAnswer : Outcome::failed, reply};
    }

    QCoro::Task<Reply> property(const ObjectRef& object, const QString& interface, const QString& name)
    {
        // (Arguments are built before co_await: g++ 12 miscompiles initializer lists inside it.)
        const QVariantList arguments{interface, name};
        co_return co_await call(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"), arguments);
    }

private:
    QDBusConnection m_bus;
    QElapsedTimer m_started;
};

std::optional<QList<ObjectRef>> objectRefs(const Reply& reply)
{
    if (reply.outcome != Outcome::ok || reply.message.signature() != QLatin1String("a(so)"))
        return std::nullopt;
    QList<ObjectRef> refs;
    const QDBusArgument argument = reply.first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        ObjectRef ref;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> ref.service >> path;
        argument.endStructure();
        ref.path = path.path();
        // A null reference names no object.
        if (!ref.service.isEmpty() && ref.path != QLatin1String(ATSPI_DBUS_PATH_NULL))
            refs.append(std::move(ref));
    }
    argument.endArray();
    return refs;
}

quint64 stateBits(const Reply& reply)
{
    if (reply.outcome != Outcome::ok || reply.message.signature() != QLatin1String("au"))
        return 0;
    const QList<uint> words = qdbus_cast<QList<uint>>(reply.first());
    return (words.size() > 0 ? quint64(words[0]) : 0) | (words.size() > 1 ? quint64(words[1]) << 32 : 0);
}

constexpr quint64 bit(AtspiStateType state)
{
    return quint64(1) << state;
}

std::optional<QVariant> propertyValue(const Reply& reply)
{
    if (reply.outcome != Outcome::ok || reply.message.signature() != QLatin1String("v"))
        return std::nullopt;
    return reply.first().value<QDBusVariant>().variant();
}

// The result of a step that may meet an application that does not answer.
template <typename T> struct Step {
    bool answered = true;
    T value{};
};

// The window of `application` marked active; else, when `title` is given, its window of that
// name. (Chromium marks no window active until some assistive program has asked for its events.)
QCoro::Task<Step<std::optional<ObjectRef>>> activeWindowOf(Session& session, const ObjectRef& application,
                                                           QString title)
{
    const Reply children =
        co_await session.call(application, accessibleInterface, QStringLiteral("GetChildren"));
    if (children.outcome == Outcome::noAnswer)
        co_return {false, {}};
    const QList<ObjectRef> windows = objectRefs(children).value_or(QList<ObjectRef>{});
    for (const ObjectRef& window : windows) {
        const Reply state = co_await session.call(window, accessibleInterface, QStringLiteral("GetState"));
        if (state.outcome == Outcome::noAnswer)
            co_return {false, {}};
        if (stateBits(state) & bit(ATSPI_STATE_ACTIVE))
            co_return {true, window};
    }
    if (title.isEmpty())
        co_return {true, std::nullopt};
    for (const ObjectRef& window : windows) {
        const Reply name = co_await session.property(window, accessibleInterface, QStringLiteral("Name"));
        if (name.outcome == Outcome::noAnswer)
            co_return {false, {}};
        if (const auto value = propertyValue(name); value && value->toString() == title)
            co_return {true, window};
    }
    co_return {true, std::nullopt};
}

// Depth-first through the tree, skipping only what is neither shown nor visible: no focus can be
// there. (Containers need not be "showing": GTK 4 marks only the window so, and its fields merely
// "visible".)
QCoro::Task<Step<std::optional<ObjectRef>>> focusedBySearch(Session& session, const ObjectRef& root,
                                                            int& budget)
{
    const Reply children = co_await session.call(root, accessibleInterface, QStringLiteral("GetChildren"));
    if (children.outcome == Outcome::noAnswer)
        co_return {false, {}};
    for (const ObjectRef& child : objectRefs(children).value_or(QList<ObjectRef>{})) {
        if (budget-- <= 0)
            break;
        const Reply state = co_await session.call(child, accessibleInterface, QStringLiteral("GetState"));
        if (state.outcome == Outcome::noAnswer)
            co_return {false, {}};
        const quint64 states = stateBits(state);
        if (states & bit(ATSPI_STATE_FOCUSED))
            co_return {true, child};
        if (!(states & (bit(ATSPI_STATE_SHOWING) | bit(ATSPI_STATE_VISIBLE))))
            continue;
        const auto found = co_await focusedBySearch(session, child, budget);
        if (!found.answered || found.value)
            co_return found;
    }
    co_return {true, std::nullopt};
}

// The focused descendant of a window: through the Collection interface, one call where it is
// offered, else by searching.
QCoro::Task<Step<std::optional<ObjectRef>>> focusedIn(Session& session, const ObjectRef& window)
{
    MatchRule rule;
    rule.states = {int(bit(ATSPI_STATE_FOCUSED) & 0xffffffff), int(bit(ATSPI_STATE_FOCUSED) >> 32)};
    rule.roles = {0, 0, 0, 0};
    const QVariantList arguments{QVariant::fromValue(rule), uint(ATSPI_Collection_SORT_ORDER_CANONICAL), 1,
                                 true};
    const Reply matches =
        co_await session.call(window, collectionInterface, QStringLiteral("GetMatches"), arguments);
    if (matches.outcome == Outcome::noAnswer)
        co_return {false, {}};
    if (const auto found = objectRefs(matches)) {
        if (found->isEmpty())
            co_return {true, std::nullopt};
        co_return {true, found->first()};
    }
    int budget = maxSearchedNodes;
    co_return co_await focusedBySearch(session, window, budget);
}

QCoro::Task<ElementText> readText(Session& session, const ObjectRef& object)
{
    const Reply count = co_await session.property(object, textInterface, QStringLiteral("CharacterCount"));
    if (count.outcome == Outcome::noAnswer)
        co_return ElementText{false, std::nullopt};
    if (const auto characters = propertyValue(count)) {
        const QVariantList arguments{0, characters->toInt()};
        const Reply text = co_await session.call(object, textInterface, QStringLiteral("GetText"), arguments);
        if (text.outcome == Outcome::noAnswer)
            co_return ElementText{false, std::nullopt};
        if (text.outcome == Outcome::ok && text.message.signature() == QLatin1String("s"))
            co_return ElementText{true, text.first().toString()};
        co_return ElementText{true, std::nullopt};
    }
    // A combo box that cannot be edited offers no text; its choice is its name.
    const Reply role = co_await session.call(object, accessibleInterface, QStringLiteral("GetRole"));
    if (role.outcome == Outcome::noAnswer)
        co_return ElementText{false, std::nullopt};
    if (role.outcome != Outcome::ok || role.first().toUInt() != ATSPI_ROLE_COMBO_BOX)
        co_return ElementText{true, std::nullopt};
    const Reply name = co_await session.property(object, accessibleInterface, QStringLiteral("Name"));
    if (name.outcome == Outcome::noAnswer)
        co_return ElementText{false, std::nullopt};
    if (const auto value = propertyValue(name))
        co_return ElementText{true, value->toString()};
    co_return ElementText{true, std::nullopt};
}

// Whether a focused object is a text element we watch: a text field, text area or combo box, or
// anything else that can be edited and offers its text (a web page's editable section). Never a
// password field: AT-SPI tells one by its role alone (it has no "protected" state), which every
// toolkit gives its password fields.
QCoro::Task<Step<bool>> isAcceptedText(Session& session, const ObjectRef& object)
{
    const Reply role = co_await session.call(object, accessibleInterface, QStringLiteral("GetRole"));
    if (role.outcome == Outcome::noAnswer)
        co_return {false, false};
    const uint roleValue = role.outcome == Outcome::ok ? role.first().toUInt() : uint(ATSPI_ROLE_INVALID);
    if (roleValue == ATSPI_ROLE_PASSWORD_TEXT)
        co_return {true, false};
    if (roleValue == ATSPI_ROLE_ENTRY || roleValue == ATSPI_ROLE_TEXT || roleValue == ATSPI_ROLE_COMBO_BOX)
        co_return {true, true};
    const Reply state = co_await session.call(object, accessibleInterface, QStringLiteral("GetState"));
    if (state.outcome == Outcome::noAnswer)
        co_return {false, false};
    if (!(stateBits(state) & bit(ATSPI_STATE_EDITABLE)))
        co_return {true, false};
    const Reply interfaces =
        co_await session.call(object, accessibleInterface, QStringLiteral("GetInterfaces"));
    if (interfaces.outcome == Outcome::noAnswer)
        co_return {false, false};
    if (interfaces.outcome != Outcome::ok || interfaces.message.signature() != QLatin1String("as"))
        co_return {true, false};
    co_return {true, interfaces.first().toStringList().contains(textInterface)};
}

// The caret as an index into `value`; AT-SPI counts characters (code points), the caller UTF-16.
QCoro::Task<std::optional<qsizetype>> readCaret(Session& session, const ObjectRef& object, QString value)
{
    const Reply reply = co_await session.property(object, textInterface, QStringLiteral("CaretOffset"));
    const auto caret = propertyValue(reply);
    if (!caret)
        co_return std::nullopt;
    const int characters = caret->toInt();
    const QList<uint> points = value.toUcs4();
    if (characters < 0 || characters > points.size())
        co_return std::nullopt;
    co_return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), characters).size();
}

// The first selected range of an element, in characters; nullopt when nothing is selected or
// the element did not say.
QCoro::Task<std::optional<std::pair<int, int>>> readSelection(Session& session, const ObjectRef& object)
{
    const Reply count = co_await session.call(object, textInterface, QStringLiteral("GetNSelections"));
    if (count.outcome != Outcome::ok || count.message.signature() != QLatin1String("i") ||
        count.first().toInt() <= 0)
        co_return std::nullopt;
    const QVariantList arguments{0};
    const Reply range =
        co_await session.call(object, textInterface, QStringLiteral("GetSelection"), arguments);
    if (range.outcome != Outcome::ok || range.message.signature() != QLatin1String("ii"))
        co_return std::nullopt;
    const int start = range.message.arguments().value(0).toInt();
    const int end = range.message.arguments().value(1).toInt();
    if (start == end)
        co_return std::nullopt;
    co_return std::pair{std::min(start, end), std::max(start, end)};
}

// The characters [range.first, range.second) of value; AT-SPI counts code points.
std::optional<QString> characters(const QString& value, std::pair<int, int> range)
{
    const QList<uint> points = value.toUcs4();
    if (range.first < 0 || range.second > points.size())
        return std::nullopt;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + range.first,
                             range.second - range.first);
}

struct FocusedRequest {
    quint32 activeProcess = 0;
    QString activeTitle; // the active window's title

    quint32 ownProcess = 0;
    std::shared_ptr<QHash<QString, quint32>> processes;
};

QCoro::Task<FocusedText> findFocused(Session& session, FocusedRequest request)
{
    const ObjectRef registry{registryService, rootPath};
    const Reply listing = co_await session.call(registry, accessibleInterface, QStringLiteral("GetChildren"));
    if (listing.outcome == Outcome::noAnswer)
        co_return FocusedText{false, {}, {}, {}, {}};
    const QList<ObjectRef> applications = objectRefs(listing).value_or(QList<ObjectRef>{});

    // The process of each application, from the bus itself, which answers for hung ones too.
    const ObjectRef bus{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
    QHash<QString, quint32> known;
    for (const ObjectRef& application : applications) {
        quint32 process = request.processes->value(application.service, 0);
        if (!process) {
            const QVariantList arguments{application.service};
            const Reply reply =
                co_await session.call(bus, QStringLiteral("org.freedesktop.DBus"),
                                      QStringLiteral("GetConnectionUnixProcessID"), arguments);
            if (reply.outcome == Outcome::ok)
                process = reply.first().toUInt();
        }
        known.insert(application.service, process);
    }
    *request.processes = known; // forget applications that have gone

    // Our own windows are never searched: when one of them is active, nothing is focused for us.
    if (request.activeProcess && request.activeProcess == request.ownProcess)
        co_return FocusedText{};
    QList<ObjectRef> others;   // every application but ours
    QList<ObjectRef> ofActive; // those of the active window's process
    for (const ObjectRef& application : applications) {
        const quint32 process = known.value(application.service);
        if (process == request.ownProcess)
            continue;
        others.append(application);
        if (request.activeProcess && process == request.activeProcess)
            ofActive.append(application);
    }
    const QList<ObjectRef> asked = ofActive.isEmpty() ? others : ofActive;

    bool answered = true;
    // Only the active window's own program is looked for by the window's title.
    const QString title = ofActive.isEmpty() ? QString() : request.activeTitle;
    for (const ObjectRef& application : asked) {
        const auto window = co_await activeWindowOf(session, application, title);
        if (!window.answered) {
            answered = false;
            continue;
        }
        if (!window.value)
            continue;
        const auto focused = co_await focusedIn(session, *window.value);
        if (!focused.answered) {
            answered = false;
            continue;
        }
        if (!focused.value)
            continue; // a window still marked active by an application that lost the focus
        const Step<bool> accepted = co_await isAcceptedText(session, *focused.value);
        if (!accepted.answered)
            co_return FocusedText{false, {}, {}, {}, {}};
        if (!accepted.value)
            co_return FocusedText{};
        FocusedText found;
        found.element = std::make_shared<AtspiTextElement>(*focused.value);
        const ElementText text = co_await readText(session, *focused.value);
        if (!text.answered)
            co_return FocusedText{false, {}, {}, {}, {}};
        found.value = text.value;
        if (text.value) {
            found.caret = co_await readCaret(session, *focused.value, *text.value);
            if (const auto range = co_await readSelection(session, *focused.value))
                found.selection = characters(*text.value, *range);
        }
        co_return found;
    }
    co_return FocusedText{answered, {}, {}, {}, {}};
}

template <typename Handler, typename Result>
void deliver(const QPointer<QObject>& context, Handler handler, Result result)
{
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context.data(), [handler = std::move(handler), result = std::move(result)] { handler(result); },
        Qt::QueuedConnection);
}

QCoro::Task<void> runReadFocused(QDBusConnection bus, FocusedRequest request, QPointer<QObject> context,
                                 FocusedTextReader::FocusedTextHandler handler)
{
    FocusedText result{false, {}, {}, {}, {}};
    if (bus.isConnected()) {
        try {
            Session session(bus);
            result = co_await findFocused(session, std::move(request));
        } catch (...) {
            logFailure(lcFlow, "Reading the focused field", std::current_exception());
        }
    } else {
        result = FocusedText{};
    }
    deliver(context, std::move(handler), std::move(result));
}

QCoro::Task<void> runReadValue(QDBusConnection bus, ObjectRef object, QPointer<QObject> context,
                               FocusedTextReader::ElementTextHandler handler)
{
    ElementText result{false, std::nullopt};
    if (bus.isConnected() && !object.service.isEmpty()) {
        try {
            Session session(bus);
            // A destroyed element may still answer, with an empty text.
            const Reply state =
                co_await session.call(object, accessibleInterface, QStringLiteral("GetState"));
            if (state.outcome == Outcome::noAnswer)
                result = ElementText{false, std::nullopt};
            else if (stateBits(state) & bit(ATSPI_STATE_DEFUNCT))
                result = ElementText{};
            else
                result = co_await readText(session, object);
        } catch (...) {
            logFailure(lcFlow, "Reading a field's text", std::current_exception());
        }
    } else {
        result = ElementText{};
    }
    deliver(context, std::move(handler), std::move(result));
}

// The length InsertText is given for text. The ATK toolkits (GTK, the browsers) take the text's
// length in bytes; Qt takes it in UTF-16 units, and cuts or pads the text to that many, so that
// bytes would leave characters of no value after anything beyond ASCII.
QCoro::Task<int> insertedLength(Session& session, const ObjectRef& object, QString text)
{
    const ObjectRef application{object.service, rootPath};
    const Reply toolkit =
        co_await session.property(application, applicationInterface, QStringLiteral("ToolkitName"));
    if (const auto name = propertyValue(toolkit); name && name->toString() == QLatin1String("Qt"))
        co_return int(text.size());
    co_return int(text.toUtf8().size());
}

// Replaces the selection of an element with text, or puts text in at its caret, as a paste does.
QCoro::Task<bool> insertInto(Session& session, ObjectRef object, QString text)
{
    int position = -1;
    if (const auto selection = co_await readSelection(session, object)) {
        const QVariantList range{selection->first, selection->second};
        const Reply deleted =
            co_await session.call(object, editableTextInterface, QStringLiteral("DeleteText"), range);
        if (deleted.outcome != Outcome::ok || !deleted.first().toBool())
            co_return false;
        position = selection->first;
    } else {
        const auto caret =
            propertyValue(co_await session.property(object, textInterface, QStringLiteral("CaretOffset")));
        if (!caret)
            co_return false;
        position = caret->toInt();
    }
    const int length = co_await insertedLength(session, object, text);
    const QVariantList arguments{position, text, length};
    const Reply inserted =
        co_await session.call(object, editableTextInterface, QStringLiteral("InsertText"), arguments);
    const bool taken = inserted.outcome == Outcome::ok && inserted.first().toBool();
    co_return taken;
}

QCoro::Task<void> runInsertText(QDBusConnection bus, ObjectRef object, QString text,
                                QPointer<QObject> context, FocusedTextReader::InsertedHandler handler)
{
    bool inserted = false;
    if (bus.isConnected() && !object.service.isEmpty()) {
        try {
            Session session(bus);
            inserted = co_await insertInto(session, std::move(object), std::move(text));
        } catch (...) {
            logFailure(lcFlow, "Inserting into a field", std::current_exception());
        }
    }
    deliver(context, std::move(handler), inserted);
}

quint32 cardinalProperty(Display* display, Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    quint32 result = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1 && data)
        result = quint32(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return result;
}

QString windowTitle(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        format == 8 && data)
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
    if (data)
        XFree(data);
    return title;
}

} // namespace

AtspiFocusedTextReader::AtspiFocusedTextReader(QObject* parent)
    : QObject(parent), m_display(X11::openDisplay()),
      m_connectionName(QStringLiteral("talvori-accessibility-%1").arg(quintptr(this))),
      m_processes(std::make_shared<QHash<QString, quint32>>())
{
    qDBusRegisterMetaType<MatchRule>();
    // Finding and joining the bus takes a few round trips: not before the first window.
    AfterFirstWindow::run(this, [this] { connection(); });
}

QDBusConnection AtspiFocusedTextReader::connection() const
{
    if (!m_busTried) {
        m_busTried = true;
        const QString address = accessibilityBusAddress();
        if (!address.isEmpty())
            QDBusConnection::connectToBus(address, m_connectionName);
    }
    return QDBusConnection(m_connectionName);
}

bool AtspiFocusedTextReader::isAvailable() const
{
    return connection().isConnected();
}

AtspiFocusedTextReader::~AtspiFocusedTextReader()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    X11::closeDisplay(m_display);
}

QString AtspiFocusedTextReader::accessibilityBusAddress() const
{
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    // The bus launcher publishes the address on the root window, and on the session bus.
    if (m_display) {
        X11::ErrorTrap trap(m_display);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom property = XInternAtom(m_display, "AT_SPI_BUS", False);
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), property, 0, 1024, False, XA_STRING,
                               &type, &format, &count, &after, &data) == Success &&
            type == XA_STRING && format == 8 && data)
            address = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
        if (data)
            XFree(data);
        if (!address.isEmpty())
            return address;
    }
    const QDBusMessage request =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(request, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return reply.arguments().value(0).toString();
    return {};
}

quint32 AtspiFocusedTextReader::activeWindowProcess(QString* title)
{
    if (!m_display)
        m_display = X11::openDisplay(); // it can fail for a moment on a loaded machine
    if (!m_display)
        return 0;
    X11::ErrorTrap trap(m_display);
    const Window root = DefaultRootWindow(m_display);
    Window window = X11::windowProperty(m_display, root, "_NET_ACTIVE_WINDOW");
    if (!window) {
        int revert = 0;
        XGetInputFocus(m_display, &window, &revert);
        if (window == PointerRoot || window == None)
            return 0;
    }
    // The focus may rest on a child window: the process is named on the top-level one.
    const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    for (int depth = 0; window && window != root && depth < 16; ++depth) {
        if (const quint32 process = cardinalProperty(m_display, window, pidAtom)) {
            *title = windowTitle(m_display, window);
            return trap.check() == 0 ? process : 0;
        }
        Window parent = 0, rootReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        window = parent;
    }
    return 0;
}

void AtspiFocusedTextReader::readFocused(QObject* context, FocusedTextHandler handler)
{
    FocusedRequest request;
    request.activeProcess = activeWindowProcess(&request.activeTitle);
    request.ownProcess = quint32(getpid());
    request.processes = m_processes;
    runReadFocused(connection(), std::move(request), context, std::move(handler));
}

void AtspiFocusedTextReader::readValue(const TextElementRef& element, QObject* context,
                                       ElementTextHandler handler)
{
    const auto* atspiElement = dynamic_cast<const AtspiTextElement*>(element.get());
    runReadValue(connection(), atspiElement ? atspiElement->ref() : ObjectRef{}, context, std::move(handler));
}

void AtspiFocusedTextReader::insertText(const TextElementRef& element, const QString& text, QObject* context,
                                        InsertedHandler handler)
{
    const auto* atspiElement = dynamic_cast<const AtspiTextElement*>(element.get());
    runInsertText(connection(), atspiElement ? atspiElement->ref() : ObjectRef{}, text, context,
                  std::move(handler));
}
