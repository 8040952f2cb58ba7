#include "DesktopAccessibility.h"
#include "DesktopHelpers.h"
#include "FakeAccessibilityTrust.h"
#include "FakeKeySynthesizer.h"
#include "TaskOutcome.h"
#include "TextFieldClient.h"
#include "foundation/TextInserter.h"
#include "platform/SystemClock.h"
#include "platform/linux/AtspiFocusedTextReader.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11ActiveWindow.h"

#include <QTest>

// The field's program, driven through TextFieldClient.
enum class Field {
    qt6, // the Qt 6 line edit of qt_text_field.cpp
    gtk3 // the GTK 3 entry of gtk3_text_field.py
};
Q_DECLARE_METATYPE(Field)

// A paste that never arrives (no program answers the chord here) is put into the field through
// the accessibility layer, in fields of each toolkit, whose EditableText interfaces count the
// inserted text's length differently: the field must then hold exactly the text.
class TestTextInserterAtspiX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lostPasteIsPutInDirectly_data();
    void lostPasteIsPutInDirectly();

private:
    // The focused field's text through the accessibility layer; nullopt when nothing readable is
    // focused.
    std::optional<QString> focusedValue();

    SystemClock m_clock;
    FakeKeySynthesizer m_keys; // posts nothing: every paste is lost
    QtClipboard m_clipboard;
    FakeAccessibilityTrust m_trust;
    AtspiFocusedTextReader m_focusedText;
    X11ActiveWindow m_active;
    TextInserter m_inserter{m_clipboard, m_keys, m_trust, m_focusedText, m_active, m_clock};
};

std::optional<QString> TestTextInserterAtspiX11::focusedValue()
{
    std::optional<FocusedText> found;
    QObject context;
    m_focusedText.readFocused(&context, [&](const FocusedText& text) { found = text; });
    if (!runUntil([&] { return found.has_value(); }) || !found->element)
        return std::nullopt;
    return found->value;
}

void TestTextInserterAtspiX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs inside the desktop session");
    QVERIFY(enableAccessibility());
    QVERIFY(m_focusedText.isAvailable());
}

void TestTextInserterAtspiX11::lostPasteIsPutInDirectly_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<bool>("selected"); // the field's text is selected, else the caret is at its end
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString before = QStringLiteral("Dear Bob, ");
    const QString chinese = QStringLiteral("你好，世界");
    const QString mixed = QStringLiteral("Grüße 👋 à bientôt");
    for (const auto& [name, field] :
         {std::pair{"Qt 6 line edit", Field::qt6}, std::pair{"GTK 3 entry", Field::gtk3}}) {
        QTest::addRow("%s, ASCII at the caret", name)
            << field << false << QStringLiteral("thanks") << before + QStringLiteral("thanks");
        QTest::addRow("%s, Chinese at the caret", name) << field << false << chinese << before + chinese;
        QTest::addRow("%s, Chinese over a selection", name) << field << true << chinese << chinese;
        QTest::addRow("%s, accents and an emoji at the caret", name)
            << field << false << mixed << before + mixed;
    }
}

void TestTextInserterAtspiX11::lostPasteIsPutInDirectly()
{
    QFETCH(Field, field);
    QFETCH(bool, selected);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    TextFieldClient client;
    if (field == Field::qt6)
        QVERIFY(client.start(QStringLiteral(QT_TEXT_FIELD), {}));
    else
        QVERIFY(client.start(QStringLiteral("/usr/bin/python3"),
                             {qEnvironmentVariable("TALVORI_SOURCE_DIR") +
                              QStringLiteral("/tests/foundation/gtk3_text_field.py")}));
    const QString before = QStringLiteral("Dear Bob, ");
    QCOMPARE(client.ask("select " + before.toUtf8()), QByteArray("OK"));
    if (!selected)
        QVERIFY(xdotool({"key", "End"}));
    // The program registers with the accessibility bus on its own time.
    QVERIFY(QTest::qWaitFor([&] { return focusedValue() == before; }, 20'000));
    m_clipboard.setText(QStringLiteral("the user's clipboard"));
    m_keys.posted.clear();

    // As the flow does: the clipboard and the field are read while the service works.
    m_inserter.prepareInsertion();
    runUntil([] { return false; }, 300);
    const auto insertion = start(m_inserter.insert(text));
    QVERIFY(runUntil([&] { return insertion->done; }));
    QVERIFY2(!insertion->error, qPrintable(errorText(insertion)));
    QCOMPARE(m_keys.posted, QList<KeySynthesizer::Chord>{KeySynthesizer::Chord::paste});

    // The program's own text, byte for byte.
    QCOMPARE(client.text(), expected);
    QCOMPARE(m_clipboard.text(), QStringLiteral("the user's clipboard"));
}

QTEST_MAIN(TestTextInserterAtspiX11)
#include "tst_text_inserter_atspi_x11.moc"
