/*
 * Tests how SystemSettingsOpener turns settings links into panes and how
 * DesktopSystemSettingsOpener picks programs for a pane on Linux desktops. settingsLinks sends
 * links to openLink() through a recorder that only collects panes, then checks that link()
 * rebuilds the same string for each pane. desktopCommands checks the ordered candidate commands
 * that commandsFor() returns for a pane and an XDG_CURRENT_DESKTOP value.
 * opensTheFirstProgramOnPath puts small shell scripts on an otherwise empty PATH and sets or
 * unsets the desktop variable. It then checks that canOpen() agrees with whether open() starts
 * anything, and which program and arguments that is.
 */
#include "platform/linux/DesktopSystemSettingsOpener.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using Pane = SystemSettingsOpener::Pane;
using Command = DesktopSystemSettingsOpener::Command;

// The data columns hold these types, so QTest needs them registered as metatypes.
Q_DECLARE_METATYPE(QList<Command>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Records what openLink() resolves to.
class PaneRecorder : public SystemSettingsOpener {
public:
    // Records instead of launching, so an empty list after openLink() means the link named no
    // pane.
    void open(Pane pane) override { opened.append(pane); }
    // Answers true for every pane, so no pane is turned away for being unavailable.
    bool canOpen(Pane) const override { return true; }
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
    void opensTheFirstProgramOnPath_data();
    void opensTheFirstProgramOnPath();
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
    // The security pane without a Privacy_ query names no pane.
    QTest::newRow("unknown link") << QStringLiteral("x-apple.systempreferences:com.apple.preference.security")
                                  << QList<Pane>{};
    // A link outside the system-preferences scheme opens nothing.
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
    // Each expected pane's link() must equal the input exactly, so parsing and building agree.
    for (const Pane pane : opened)
        QCOMPARE(SystemSettingsOpener::link(pane), link);
}

void TestPlatform::desktopCommands_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<QList<Command>>("commands");

    // gcc gives the single GNOME candidate for a panel. plasma lists systemsettings before
    // systemsettings5 with the same module.
    const auto gcc = [](const char* panel) {
        return QList<Command>{{QStringLiteral("gnome-control-center"), {QString::fromLatin1(panel)}}};
    };
    const auto plasma = [](const char* module) {
        return QList<Command>{{QStringLiteral("systemsettings"), {QString::fromLatin1(module)}},
                              {QStringLiteral("systemsettings5"), {QString::fromLatin1(module)}}};
    };
    // Where the desktop's own program is missing, or the desktop is unknown.
    const QList<Command> volumeControls{{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}},
                                        {QStringLiteral("pavucontrol-qt"), {}}};
    QTest::newRow("GNOME accessibility")
        << QStringLiteral("GNOME") << Pane::accessibility << gcc("universal-access");
    // The value is a colon-separated list, and GNOME must be recognised even when it is not the
    // first entry.
    QTest::newRow("Ubuntu's GNOME microphone")
        << QStringLiteral("ubuntu:GNOME") << Pane::microphone << gcc("microphone") + volumeControls;
    QTest::newRow("GNOME sound input")
        << QStringLiteral("GNOME") << Pane::soundInput << gcc("sound") + volumeControls;
    QTest::newRow("GNOME keyboard") << QStringLiteral("GNOME") << Pane::keyboard << gcc("keyboard");
    QTest::newRow("KDE accessibility")
        << QStringLiteral("KDE") << Pane::accessibility << plasma("kcm_access");
    QTest::newRow("KDE microphone") << QStringLiteral("KDE") << Pane::microphone
                                    << plasma("kcm_pulseaudio") + volumeControls;
    QTest::newRow("KDE keyboard") << QStringLiteral("KDE") << Pane::keyboard << plasma("kcm_keyboard");
    QTest::newRow("Cinnamon sound input")
        << QStringLiteral("X-Cinnamon") << Pane::soundInput
        << QList<Command>{{QStringLiteral("cinnamon-settings"), {QStringLiteral("sound")}}} + volumeControls;
    QTest::newRow("Xfce keyboard") << QStringLiteral("XFCE") << Pane::keyboard
                                   << QList<Command>{{QStringLiteral("xfce4-keyboard-settings"), {}}};
    // On Xfce the generic volume controls come before its own mixer, unlike GNOME, KDE and
    // Cinnamon, where the desktop's program leads.
    QTest::newRow("Xfce sound input: its volume control, then its mixer")
        << QStringLiteral("XFCE") << Pane::soundInput
        << volumeControls + QList<Command>{{QStringLiteral("xfce4-mixer"), {}}};
    // The volume controls are only offered for sound panes, so an unknown desktop gets nothing for
    // accessibility but does get them for the microphone.
    QTest::newRow("unknown desktop") << QStringLiteral("openbox") << Pane::accessibility << QList<Command>{};
    QTest::newRow("unknown desktop's microphone")
        << QStringLiteral("openbox") << Pane::microphone << volumeControls;
    QTest::newRow("no desktop's sound input") << QString() << Pane::soundInput << volumeControls;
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
    // Comparing sizes first keeps the loop's indices valid in both lists, and then each program
    // and its arguments are compared in order.
    QCOMPARE(actual.size(), commands.size());
    for (int i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual.at(i).program, commands.at(i).program);
        QCOMPARE(actual.at(i).arguments, commands.at(i).arguments);
    }
}

void TestPlatform::opensTheFirstProgramOnPath_data()
{
    QTest::addColumn<std::optional<QString>>("desktop"); // $XDG_CURRENT_DESKTOP; none: unset
    QTest::addColumn<QStringList>("installed");          // stand-ins on PATH, nothing else there
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<std::optional<QString>>("started"); // program and arguments; none: nothing

    // unset and nothing are both empty optionals: the first removes XDG_CURRENT_DESKTOP, the
    // second expects no program to start.
    const std::optional<QString> xfce(QStringLiteral("XFCE")), gnome(QStringLiteral("GNOME")), unset;
    const std::optional<QString> nothing;
    // With both installed, pavucontrol --tab=4 wins because Xfce lists the volume controls before
    // its mixer.
    QTest::newRow("Xfce: the volume control")
        << xfce << QStringList{"pavucontrol", "xfce4-mixer"} << Pane::soundInput
        << std::optional<QString>("pavucontrol --tab=4");
    QTest::newRow("Xfce: its mixer") << xfce << QStringList{"xfce4-mixer"} << Pane::microphone
                                     << std::optional<QString>("xfce4-mixer");
    QTest::newRow("openbox: the volume control") << unset << QStringList{"pavucontrol"} << Pane::soundInput
                                                 << std::optional<QString>("pavucontrol --tab=4");
    QTest::newRow("openbox: the Qt volume control")
        << unset << QStringList{"pavucontrol-qt"} << Pane::microphone
        << std::optional<QString>("pavucontrol-qt");
    // gnome-control-center sound is chosen ahead of an installed pavucontrol, because GNOME's own
    // page is listed first.
    QTest::newRow("GNOME: its own page first")
        << gnome << QStringList{"gnome-control-center", "pavucontrol"} << Pane::soundInput
        << std::optional<QString>("gnome-control-center sound");
    QTest::newRow("GNOME without its settings program")
        << gnome << QStringList{"pavucontrol"} << Pane::soundInput
        << std::optional<QString>("pavucontrol --tab=4");
    QTest::newRow("openbox: nothing installed") << unset << QStringList{} << Pane::soundInput << nothing;
    QTest::newRow("a volume control is no accessibility page")
        << unset << QStringList{"pavucontrol"} << Pane::accessibility << nothing;
    // gnome-control-center is not among Xfce's candidates, so having it on PATH starts nothing.
    QTest::newRow("another desktop's program is not used")
        << xfce << QStringList{"gnome-control-center"} << Pane::soundInput << nothing;
}

// Stand-ins on PATH that log how they were started show what a settings button starts, and that
// canOpen() answers for it beforehand.
void TestPlatform::opensTheFirstProgramOnPath()
{
    QFETCH(std::optional<QString>, desktop);
    QFETCH(QStringList, installed);
    QFETCH(Pane, pane);
    QFETCH(std::optional<QString>, started);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString log = bin.filePath(QStringLiteral("started.log"));
    for (const QString& program : std::as_const(installed)) {
        QFile standIn(bin.filePath(program));
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        // Each script logs its own path and arguments to a .part file and renames it into place,
        // so the log only ever appears complete. /bin/mv is named absolutely because PATH will
        // hold only this directory.
        standIn.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" > '%1.part' && /bin/mv '%1.part' '%1'\n")
                          .arg(log)
                          .toUtf8());
        standIn.close();
        // Owner execute permission lets a PATH lookup take the file as a program.
        QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Whether the variable was set is kept apart from its value, so the guard can restore an unset
    // variable as unset rather than as empty.
    const QByteArray oldPath = qgetenv("PATH"), oldDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    const bool hadDesktop = qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", oldPath);
        if (hadDesktop)
            qputenv("XDG_CURRENT_DESKTOP", oldDesktop);
        else
            qunsetenv("XDG_CURRENT_DESKTOP");
    });
    // Only the scripts written above can be found, so the program started shows exactly which
    // candidate won.
    qputenv("PATH", QFile::encodeName(bin.path()));
    if (desktop)
        qputenv("XDG_CURRENT_DESKTOP", desktop->toUtf8());
    else
        qunsetenv("XDG_CURRENT_DESKTOP");

    DesktopSystemSettingsOpener opener;
    // canOpen() must be true exactly when some program is expected to start.
    QCOMPARE(opener.canOpen(pane), started.has_value());
    // When nothing can start, open() is expected to warn with a message beginning "No settings
    // program".
    if (!started)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^No settings program")));
    opener.open(pane);
    if (!started)
        return; // nothing was started: open() said so in the log
    // Started by its absolute path, with the fixed arguments.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // $0 is the absolute path the script was run by, so for the first row the log reads the bin
    // path, then "/pavucontrol --tab=4". trimmed() drops echo's newline.
    QCOMPARE(QString::fromUtf8(written.readAll()).trimmed(), bin.path() + QLatin1Char('/') + *started);
}

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
