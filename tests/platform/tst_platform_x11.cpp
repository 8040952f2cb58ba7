#include "Screenshots.h"
#include "platform/linux/CanberraSoundPlayer.h"
#include "platform/linux/FontconfigWarmUp.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/MessageBoxAlertPresenter.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11Support.h"

#include <QApplication>
#include <QCoroTask>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <X11/Xlib.h>
#undef Status // Xlib's, beside the secret store's

// The Linux platform objects against the real desktop of the test session: its X server, its
// unlocked gnome-keyring and its PulseAudio.
class TestPlatformX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First: Qt's font database must not have been filled yet.
    void fontconfigWarmUpBesideTheGuiThread();

    void accessibilityTrustedOnXvfb();
    void preparedDisplaysServeLikeOwnOnes();

    void keychainWriteReadReplaceRemove();
    void keychainReadsItemsOfOtherPrograms();
    void keychainWriteReplacesItemsOfOtherPrograms();
    void keychainKeepsServicesAndAccountsApart();

    void alertAnswers_data();
    void alertAnswers();
    void alertIsWindowModalOverItsParent();
    void alertResolvesWhenItsParentGoes();
    void alertIsWideEnoughForItsTitle_data();
    void alertIsWideEnoughForItsTitle();

    void soundsAreHeardOnTheSessionsSoundServer();
    void cuesPlayFromTheServersSampleCache();

    void gtkClipboardComesBackWhole_data();
    void gtkClipboardComesBackWhole();
};

namespace {
// secret-tool, as a user (or another program) would store and look up an item.
QString secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000))
        return QStringLiteral("<secret-tool hung>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What the session's null sink plays, read from its monitor as 8 kHz mono samples. A stream of
// silence keeps the sink running, so the monitor delivers from the start of the first cue on.
class SinkListener {
public:
    ~SinkListener()
    {
        for (QProcess* process : {&m_recorder, &m_silence}) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    bool start()
    {
        const QStringList format{QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                 QStringLiteral("--rate=8000"), QStringLiteral("--channels=1")};
        m_silence.start(QStringLiteral("pacat"), QStringList{QStringLiteral("-d"), QStringLiteral("vsink")} +
                                                     format + QStringList{QStringLiteral("/dev/zero")});
        m_recorder.start(QStringLiteral("parec"),
                         QStringList{QStringLiteral("-d"), QStringLiteral("vsink.monitor"),
                                     QStringLiteral("--latency-msec=20")} +
                             format);
        return m_silence.waitForStarted(5000) && m_recorder.waitForStarted(5000) &&
               QTest::qWaitFor([this] { return read() > 0; }, 10000); // the sink is running
    }
    // Reads what arrived; the number of samples.
    qsizetype read()
    {
        const QByteArray bytes = m_pending + m_recorder.readAllStandardOutput();
        const qsizetype count = bytes.size() / 2;
        m_pending = bytes.mid(count * 2);
        for (qsizetype i = 0; i < count; ++i) {
            const qint16 sample = qint16(quint8(bytes[2 * i]) | (quint8(bytes[2 * i + 1]) << 8));
            if (std::abs(sample) > loud) {
                m_quietRun = 0;
                m_heard = true;
            } else {
                ++m_quietRun;
            }
        }
        return count;
    }
    // True once a sound was heard since the last call.
    bool heard()
    {
        read();
        return std::exchange(m_heard, false);
    }
    // True once the latest 200 ms were silent.
    bool quiet()
    {
        read();
        return m_quietRun >= 1600;
    }

private:
    static constexpr int loud = 20;
    QProcess m_silence;
    QProcess m_recorder;
    QByteArray m_pending;
    qsizetype m_quietRun = 0;
    bool m_heard = false;
};

QMessageBox* openBox()
{
    QMessageBox* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                found = box;
        }
        return found != nullptr;
    });
    return found;
}
} // namespace

void TestPlatformX11::accessibilityTrustedOnXvfb()
{
    X11AccessibilityTrust trust;
    QVERIFY(trust.isTrusted());
}

// The connections opened ahead on the start's thread are handed out first and work as a connection
// opened on the spot does: requests are answered and X errors reach the error trap, not the default
// handler that ends the program. Past them openDisplay() opens its own; what is left is closed, and
// the start can prepare again.
void TestPlatformX11::preparedDisplaysServeLikeOwnOnes()
{
    for (int round = 0; round < 2; ++round) {
        X11::prepareDisplays(2);
        QList<Display*> displays;
        for (int i = 0; i < 3; ++i)
            displays.append(X11::openDisplay());
        for (Display* display : std::as_const(displays)) {
            QVERIFY(display);
            QCOMPARE(displays.count(display), 1);
            QVERIFY(XInternAtom(display, "TALVORI_TEST_ATOM", False) != None);
            X11::ErrorTrap trap(display);
            XMapWindow(display, 0x7ffffff0); // no such window
            QCOMPARE(trap.check(), BadWindow);
        }
        for (Display* display : std::as_const(displays))
            X11::closeDisplay(display);
        X11::closePreparedDisplays();
        // One prepared and not taken: closed here.
        X11::prepareDisplays(1);
        X11::closePreparedDisplays();
        Display* own = X11::openDisplay();
        QVERIFY(own);
        X11::closeDisplay(own);
    }
}

void TestPlatformX11::keychainWriteReadReplaceRemove()
{
    LibsecretSecretStore store;
    const QString service = QStringLiteral("com.kova.test.roundtrip");
    const QString account = QStringLiteral("jwt");
    QCOMPARE(store.read(service, account).secret, std::nullopt);

    QCOMPARE(store.write(service, account, QStringLiteral("first-token")), SecretStore::Status::ok);
    QCOMPARE(store.read(service, account).secret, QStringLiteral("first-token"));

    const QString unicode = QStringLiteral("第二个令牌 🔑 with spaces");
    QCOMPARE(store.write(service, account, unicode), SecretStore::Status::ok);
    QCOMPARE(store.read(service, account).secret, unicode);
    // Replaced, not added beside: other programs see the one current value.
    QCOMPARE(secretTool({QStringLiteral("lookup"), QStringLiteral("service"), service,
                         QStringLiteral("account"), account}),
             unicode);

    QCOMPARE(store.remove(service, account), SecretStore::Status::ok);
    QCOMPARE(store.read(service, account).secret, std::nullopt);
    QCOMPARE(store.remove(service, account), SecretStore::Status::ok); // already gone counts as removed
}

void TestPlatformX11::keychainReadsItemsOfOtherPrograms()
{
    secretTool({QStringLiteral("store"), QStringLiteral("--label=x"), QStringLiteral("service"),
                QStringLiteral("com.kova.app"), QStringLiteral("account"), QStringLiteral("jwt")},
               QByteArrayLiteral("tok-from-secret-tool"));
    LibsecretSecretStore store;
    QCOMPARE(store.read(QStringLiteral("com.kova.app"), QStringLiteral("jwt")).secret,
             QStringLiteral("tok-from-secret-tool"));

    QCOMPARE(store.remove(QStringLiteral("com.kova.app"), QStringLiteral("jwt")), SecretStore::Status::ok);
    QCOMPARE(secretTool({QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("com.kova.app"),
                         QStringLiteral("account"), QStringLiteral("jwt")}),
             QString());
}

void TestPlatformX11::keychainWriteReplacesItemsOfOtherPrograms()
{
    const QString service = QStringLiteral("com.kova.test.foreign");
    secretTool({QStringLiteral("store"), QStringLiteral("--label=x"), QStringLiteral("service"), service,
                QStringLiteral("account"), QStringLiteral("jwt")},
               QByteArrayLiteral("old"));
    LibsecretSecretStore store;
    QCOMPARE(store.write(service, QStringLiteral("jwt"), QStringLiteral("new")), SecretStore::Status::ok);
    // Read many times: with two items left a look-up could answer with either.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(store.read(service, QStringLiteral("jwt")).secret, QStringLiteral("new"));
    QCOMPARE(secretTool({QStringLiteral("lookup"), QStringLiteral("service"), service,
                         QStringLiteral("account"), QStringLiteral("jwt")}),
             QStringLiteral("new"));
    QCOMPARE(store.remove(service, QStringLiteral("jwt")), SecretStore::Status::ok);
}

void TestPlatformX11::keychainKeepsServicesAndAccountsApart()
{
    LibsecretSecretStore store;
    const QString a = QStringLiteral("com.kova.test.a");
    const QString b = QStringLiteral("com.kova.test.b");
    QCOMPARE(store.write(a, QStringLiteral("jwt"), QStringLiteral("a-jwt")), SecretStore::Status::ok);
    QCOMPARE(store.write(a, QStringLiteral("refresh"), QStringLiteral("a-refresh")), SecretStore::Status::ok);
    QCOMPARE(store.write(b, QStringLiteral("jwt"), QStringLiteral("b-jwt")), SecretStore::Status::ok);
    QCOMPARE(store.remove(a, QStringLiteral("jwt")), SecretStore::Status::ok);
    QCOMPARE(store.read(a, QStringLiteral("jwt")).secret, std::nullopt);
    QCOMPARE(store.read(a, QStringLiteral("refresh")).secret, QStringLiteral("a-refresh"));
    QCOMPARE(store.read(b, QStringLiteral("jwt")).secret, QStringLiteral("b-jwt"));
    store.remove(a, QStringLiteral("refresh"));
    store.remove(b, QStringLiteral("jwt"));
}

void TestPlatformX11::alertAnswers_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("click"); // index to click; -1: press Escape
    QTest::addColumn<int>("expected");
    const QStringList two{QStringLiteral("打开系统设置"), QStringLiteral("稍后再说")};
    QTest::newRow("first button") << two << 0 << 0;
    QTest::newRow("second button") << two << 1 << 1;
    QTest::newRow("escape answers with the last") << two << -1 << 1;
    QTest::newRow("single button") << QStringList{QStringLiteral("好")} << 0 << 0;
    QTest::newRow("no button given: one OK") << QStringList{} << 0 << 0;
}

void TestPlatformX11::alertAnswers()
{
    QFETCH(QStringList, buttons);
    QFETCH(int, click);
    QFETCH(int, expected);

    MessageBoxAlertPresenter presenter([] { return nullptr; });
    AlertRequest request;
    request.style = AlertRequest::Style::Warning;
    request.title = QStringLiteral("需要无障碍权限");
    request.text = QStringLiteral("<b>not markup</b>");
    request.buttons = buttons;
    request.floating = true;
    auto task = presenter.present(request);

    QMessageBox* box = openBox();
    QVERIFY(box);
    QCOMPARE(box->text(), request.title);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    const QList<QAbstractButton*> shown = box->buttons();
    QCOMPARE(shown.size(), std::max<qsizetype>(1, buttons.size()));
    if (click < 0) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        QAbstractButton* target = nullptr;
        for (QAbstractButton* button : shown) {
            if (buttons.isEmpty() || button->text() == buttons.at(click))
                target = button;
        }
        QVERIFY(target);
        target->click();
    }
    QCOMPARE(QCoro::waitFor(std::move(task)), expected);
}

void TestPlatformX11::alertIsWindowModalOverItsParent()
{
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    MessageBoxAlertPresenter presenter([&] { return &parent; });
    AlertRequest request;
    request.title = QStringLiteral("t");
    request.buttons = {QStringLiteral("好")};
    auto task = presenter.present(request);
    QMessageBox* box = openBox();
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->parentWidget(), &parent);
    box->buttons().first()->click();
    QCOMPARE(QCoro::waitFor(std::move(task)), 0);
}

void TestPlatformX11::alertResolvesWhenItsParentGoes()
{
    auto* parent = new QWidget;
    parent->show();
    MessageBoxAlertPresenter presenter([&] { return parent; });
    AlertRequest request;
    request.title = QStringLiteral("t");
    auto task = presenter.present(request);
    QVERIFY(openBox());
    delete parent; // the window it was shown over closes unanswered
    QCOMPARE(QCoro::waitFor(std::move(task)), -1);
}

void TestPlatformX11::alertIsWideEnoughForItsTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("screenshot");
    QTest::newRow("short Chinese title")
        << QStringLiteral("版本过旧，需要立即升级")
        << QStringLiteral("当前版本 1.0.0 已不再支持。请立即下载最新版 1.2.0 继续使用。")
        << QStringLiteral("alert-forced-upgrade.png");
    QTest::newRow("long English title")
        << QStringLiteral("Talvori needs to be updated before it can be used again")
        << QStringLiteral("This version is no longer supported.") << QStringLiteral("alert-long-title.png");
    QTest::newRow("one letter, no text")
        << QStringLiteral("t") << QString() << QStringLiteral("alert-one-letter.png");
}

void TestPlatformX11::alertIsWideEnoughForItsTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, screenshot);
    MessageBoxAlertPresenter presenter([] { return nullptr; });
    AlertRequest request;
    request.style = AlertRequest::Style::Critical;
    request.title = title;
    request.text = text;
    request.buttons = {QStringLiteral("下载新版"), QStringLiteral("退出应用")};
    request.floating = true;
    auto task = presenter.present(request);
    QMessageBox* box = openBox();
    QVERIFY(box);
    QVERIFY(QTest::qWaitForWindowExposed(box));

    // The title bar shows the title (in bold, as title bars do) beside the window's icon and
    // three buttons of some 20 px each.
    QFont bold = box->font();
    bold.setBold(true);
    const int titleBarNeeds = QFontMetrics(bold).horizontalAdvance(title) + 4 * 24;
    QVERIFY2(box->width() >= titleBarNeeds,
             qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(titleBarNeeds)));
    // Every text of the box reads whole at the box's width.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        QVERIFY2(label->height() >= label->heightForWidth(label->width()) || !label->wordWrap(),
                 qPrintable(label->text()));
        QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
    }
    QVERIFY(saveScreenshot(box, screenshot));
    box->buttons().constLast()->click();
    QCOMPARE(QCoro::waitFor(std::move(task)), 1);
}

void TestPlatformX11::soundsAreHeardOnTheSessionsSoundServer()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    SinkListener sink;
    QVERIFY(sink.start());
    CanberraSoundPlayer player;
    // Names without a sound play nothing and leave the player working for those that follow.
    player.play(QStringLiteral("NoSuchSound"));
    player.play(QString());
    for (const char* name : {"Tink", "Funk", "Blow", "Funk"}) {
        QVERIFY2(QTest::qWaitFor([&] { return sink.quiet(); }, 10000), name); // the previous cue is over
        (void)sink.heard();
        player.play(QString::fromLatin1(name));
        QVERIFY2(QTest::qWaitFor([&] { return sink.heard(); }, 10000), name);
    }
}

void TestPlatformX11::cuesPlayFromTheServersSampleCache()
{
    // Decoded and uploaded once, each cue afterwards is one request to the server: its sound stays
    // in the server's sample cache under its event's name.
    const auto cached = [] {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("list"), QStringLiteral("samples"), QStringLiteral("short")});
        return pactl.waitForFinished(10000) ? QString::fromUtf8(pactl.readAllStandardOutput()) : QString();
    };
    SinkListener sink;
    QVERIFY(sink.start());
    CanberraSoundPlayer player;
    for (const char* name : {"Funk", "Tink", "Blow"}) {
        QVERIFY2(QTest::qWaitFor([&] { return sink.quiet(); }, 10000), name);
        (void)sink.heard();
        player.play(QString::fromLatin1(name));
        QVERIFY2(QTest::qWaitFor([&] { return sink.heard(); }, 10000), name);
        const QString event = CanberraSoundPlayer::eventIdFor(QString::fromLatin1(name));
        QVERIFY2(cached().contains(event), qPrintable(event + QStringLiteral(": ") + cached()));
    }
}

void TestPlatformX11::gtkClipboardComesBackWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Latin-1") << QStringLiteral("café au lait, naïve résumé");
    QTest::newRow("lines and tabs") << QStringLiteral("first line\n\tsecond line");
    QTest::newRow("Chinese and an emoji") << QStringLiteral("你好世界 🎤 dictation");
}

void TestPlatformX11::gtkClipboardComesBackWhole()
{
    // The snapshot asks the other program only for what the text does not already give; what the
    // restore offers afterwards is still every target it offered, byte for byte.
    QFETCH(QString, text);
    QProcess gtk;
    const auto end = qScopeGuard([&gtk] {
        gtk.kill();
        gtk.waitForFinished(3000);
    });
    gtk.start(QStringLiteral("/usr/bin/python3"), {qEnvironmentVariable("TALVORI_SOURCE_DIR") +
                                                   QStringLiteral("/tests/platform/gtk_clipboard.py")});
    const auto ask = [&gtk](const QByteArray& command) {
        if (!command.isEmpty())
            gtk.write(command + '\n');
        if (!QTest::qWaitFor([&] { return gtk.canReadLine(); }, 10000))
            return QByteArray("<no answer>");
        return gtk.readLine().trimmed();
    };
    QCOMPARE(ask({}), QByteArray("READY"));
    QCOMPARE(ask("own " + text.toUtf8().toHex()), QByteArray("OK"));
    const QByteArray before = ask("dump");
    QVERIFY2(before.contains("COMPOUND_TEXT=") && before.contains("text/plain;charset=utf-8="), before);

    QtClipboard clipboard;
    // GTK's text target ends its lines the MIME way, with a carriage return.
    QVERIFY(QTest::qWaitFor(
        [&] { return clipboard.text().value_or(QString()).remove(QLatin1Char('\r')) == text; }, 5000));
    const Clipboard::Snapshot snapshot = clipboard.snapshot();
    clipboard.clear();
    clipboard.setText(QStringLiteral("our dictated text"));
    clipboard.restore(snapshot);

    const QByteArray after = ask("dump");
    const auto entries = [](const QByteArray& dump) { return dump.mid(5).split(' '); };
    const auto targets = [](const QList<QByteArray>& entries) {
        QList<QByteArray> names;
        for (const QByteArray& entry : entries)
            names << entry.left(entry.indexOf('='));
        return names;
    };
    QCOMPARE(targets(entries(after)), targets(entries(before)));
    // "text/plain", STRING and TEXT are each toolkit's own rendering of the text (GTK escapes
    // what is not ASCII, Qt writes UTF-8 and Latin-1); everything else is the same bytes.
    for (const QByteArray& entry : entries(before))
        if (!entry.startsWith("STRING=") && !entry.startsWith("TEXT=") && !entry.startsWith("text/plain="))
            QVERIFY2(entries(after).contains(entry), entry + " / " + after);
}

// The warm-up and Qt's font database ask fontconfig at the same time, as they do when the program
// starts: neither hangs nor crashes (the sanitizer build sees a use after free), and the Chinese
// text is measured with the same fonts as once the warm-up is over.
void TestPlatformX11::fontconfigWarmUpBesideTheGuiThread()
{
    const QString text = QStringLiteral("登录 Talvori");
    FontconfigWarmUp warmUp;
    const QStringList families = QFontDatabase::families();
    const qreal width = QFontMetricsF(QFont()).horizontalAdvance(text);
    warmUp.finish();

    QVERIFY(!families.isEmpty());
    QVERIFY(width > 0);
    QFont bold;
    bold.setBold(true);
    QVERIFY(QFontMetricsF(bold).horizontalAdvance(text) > 0);
    QCOMPARE(QFontMetricsF(QFont()).horizontalAdvance(text), width);
    // Another one after the first is gone, as a second start in the same process would.
    {
        FontconfigWarmUp again;
    }
    QCOMPARE(QFontDatabase::families(), families);
}

QTEST_MAIN(TestPlatformX11)
#include "tst_platform_x11.moc"
