#include "platform/linux/DesktopSystemSettingsOpener.h"

#include <QTest>

using Pane = SystemSettingsOpener::Pane;
using Command = DesktopSystemSettingsOpener::Command;

Q_DECLARE_METATYPE(QList<Command>)

namespace {
// Records what openLink() resolves to.
class PaneRecorder : public SystemSettingsOpener {
public:
    void open(Pane pane) override { opened.append(pane); }
    QList<Pane> opened;
};
} // namespace

// The settings links the views use and the desktop settings pages they open.
class TestPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsLinks_data();
    void settingsLinks();
    void desktopCommands_data();
    void desktopCommands();
};

void TestPlatform::settingsLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QList<Pane>>("opened");
    QTest::newRow("accessibility")
        << QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")
        << QList<Pane>{Pane::accessibility};
    QTest::newRow("microphone")
        << QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone")
        << QList<Pane>{Pane::microphone};
    QTest::newRow("sound input") << QStringLiteral(
                                        "x-apple.systempreferences:com.apple.preference.sound?input")
                                 << QList<Pane>{Pane::soundInput};
    QTest::newRow("keyboard") << QStringLiteral(
                                     "x-apple.systempreferences:com.apple.Keyboard-Settings.extension")
                              << QList<Pane>{Pane::keyboard};
    QTest::newRow("unknown link") << QStringLiteral("x-apple.systempreferences:com.apple.preference.security")
                                  << QList<Pane>{};
    QTest::newRow("file link") << QStringLiteral("file:///etc/passwd") << QList<Pane>{};
    QTest::newRow("empty") << QString() << QList<Pane>{};
}

void TestPlatform::settingsLinks()
{
    QFETCH(QString, link);
    QFETCH(QList<Pane>, opened);
    PaneRecorder recorder;
    recorder.openLink(link);
    QCOMPARE(recorder.opened, opened);
    for (const Pane pane : opened)
        QCOMPARE(SystemSettingsOpener::link(pane), link);
}

void TestPlatform::desktopCommands_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<QList<Command>>("commands");

    const auto gcc = [](const char* panel) {
        return QList<Command>{{QStringLiteral("gnome-control-center"), {QString::fromLatin1(panel)}}};
    };
    const auto plasma = [](const char* module) {
        return QList<Command>{{QStringLiteral("systemsettings"), {QString::fromLatin1(module)}},
                              {QStringLiteral("systemsettings5"), {QString::fromLatin1(module)}}};
    };
    QTest::newRow("GNOME accessibility")
        << QStringLiteral("GNOME") << Pane::accessibility << gcc("universal-access");
    QTest::newRow("Ubuntu's GNOME microphone")
        << QStringLiteral("ubuntu:GNOME") << Pane::microphone << gcc("microphone");
    QTest::newRow("GNOME sound input") << QStringLiteral("GNOME") << Pane::soundInput << gcc("sound");
    QTest::newRow("GNOME keyboard") << QStringLiteral("GNOME") << Pane::keyboard << gcc("keyboard");
    QTest::newRow("KDE accessibility")
        << QStringLiteral("KDE") << Pane::accessibility << plasma("kcm_access");
    QTest::newRow("KDE microphone") << QStringLiteral("KDE") << Pane::microphone << plasma("kcm_pulseaudio");
    QTest::newRow("KDE keyboard") << QStringLiteral("KDE") << Pane::keyboard << plasma("kcm_keyboard");
    QTest::newRow("Cinnamon sound input")
        << QStringLiteral("X-Cinnamon") << Pane::soundInput
        << QList<Command>{{QStringLiteral("cinnamon-settings"), {QStringLiteral("sound")}}};
    QTest::newRow("Xfce keyboard") << QStringLiteral("XFCE") << Pane::keyboard
                                   << QList<Command>{{QStringLiteral("xfce4-keyboard-settings"), {}}};
    QTest::newRow("Xfce has no sound page") << QStringLiteral("XFCE") << Pane::soundInput << QList<Command>{};
    QTest::newRow("unknown desktop") << QStringLiteral("openbox") << Pane::accessibility << QList<Command>{};
    QTest::newRow("no desktop") << QString() << Pane::keyboard << QList<Command>{};
    // The variable names a desktop; it is never taken as a program or an argument.
    QTest::newRow("hostile value") << QStringLiteral("$(touch /tmp/x);GNOME") << Pane::keyboard
                                   << QList<Command>{};
}

void TestPlatform::desktopCommands()
{
    QFETCH(QString, desktop);
    QFETCH(Pane, pane);
    QFETCH(QList<Command>, commands);
    const QList<Command> actual = DesktopSystemSettingsOpener::commandsFor(pane, desktop);
    QCOMPARE(actual.size(), commands.size());
    for (int i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual.at(i).program, commands.at(i).program);
        QCOMPARE(actual.at(i).arguments, commands.at(i).arguments);
    }
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
