#include "login/SegmentedNumberField.h"

#include "foundation/Theme.h"
#include "platform/Clock.h"
#include "ui/UiStyle.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <optional>
#include <utility>

using namespace std::chrono_literals;

// The line edit under the boxes. It draws nothing at all (no frame, text, selection or caret):
// the boxes show its digits and their own caret.
class InvisibleCaretTextField : public QLineEdit {
public:
    explicit InvisibleCaretTextField(QWidget* parent) : QLineEdit(parent)
    {
        setFrame(false);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        QPalette pal = palette();
        for (auto role : {QPalette::Text, QPalette::Base, QPalette::Window, QPalette::Highlight,
                          QPalette::HighlightedText})
            pal.setColor(role, Qt::transparent);
        setPalette(pal);
        QFont tiny = font();
        tiny.setPixelSize(1);
        setFont(tiny);
        setInputMethodHints(Qt::ImhDigitsOnly);
    }

    ~InvisibleCaretTextField() override { restoreFlashTime(); }

protected:
    void paintEvent(QPaintEvent*) override {}

    // QLineEdit blinks its caret with a timer while it has the focus, repainting twice a second
    // although this one draws nothing: the sign-in window never let the program go idle. The blink
    // follows the application's caret flash time, which has no per-widget form. Only the focused
    // widget of the active window blinks, so while this one has the focus nothing else does, and
    // the flash time is set to none for that while.
    void focusInEvent(QFocusEvent* event) override
    {
        if (!m_flashTime) {
            m_flashTime = QGuiApplication::styleHints()->cursorFlashTime();
            QGuiApplication::styleHints()->setCursorFlashTime(0);
        }
        QLineEdit::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        restoreFlashTime();
    }

private:
    void restoreFlashTime()
    {
        if (m_flashTime)
            QGuiApplication::styleHints()->setCursorFlashTime(*std::exchange(m_flashTime, std::nullopt));
    }
    std::optional<int> m_flashTime;
};

// The row of boxes over the line edit. Clicks go through it to the line edit.
class CellsRow : public QWidget {
public:
    explicit CellsRow(SegmentedNumberField* field) : QWidget(field), m_field(field)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QString text = m_field->text();
        const int caret = m_field->caretIndex();
        QFont digitFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        digitFont.setPixelSize(17);
        digitFont.setWeight(QFont::DemiBold);
        p.setFont(digitFont);
        for (int i = 0; i < m_field->length(); ++i) {
            const QRectF box = m_field->cellRect(i);
            const bool isCaret = i == caret;
            QPainterPath shape;
            shape.addRoundedRect(box, 7, 7);
            p.fillPath(shape, Theme::cardBgAlt());
            // The stroke straddles the box edge, as a stroked shape does.
            QPen pen(isCaret ? Theme::brand() : Theme::border(), isCaret ? 2.0 : 1.0);
            p.strokePath(shape, pen);
            if (i < text.size()) {
                p.setPen(Theme::textPrimary());
                p.drawText(box, Qt::AlignCenter, text.mid(i, 1));
            } else if (isCaret) {
                p.fillRect(QRectF(box.center().x() - 0.75, box.center().y() - 8, 1.5, 16),
                           UiStyle::withAlpha(Theme::textPrimary(), 0.7));
            }
        }
    }

private:
    SegmentedNumberField* m_field;
};

SegmentedNumberField::SegmentedNumberField(Clock& clock, int length, QList<int> groupSizes, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_length(std::max(1, length)), m_groupSizes(std::move(groupSizes))
{
    m_field = new InvisibleCaretTextField(this);
    m_cells = new CellsRow(this);
    setFocusProxy(m_field);
    // One spare pixel above and below for the half of the box strokes that lies outside the boxes.
    setMinimumSize(rowWidth(m_length, m_groupSizes) + 2, boxHeight + 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(m_field, &QLineEdit::textEdited, this, &SegmentedNumberField::onEdited);
    // The drawn caret always stands after the last digit, so that is where input goes.
    connect(m_field, &QLineEdit::cursorPositionChanged, this, [this](int, int pos) {
        if (!m_field->hasSelectedText() && pos != m_field->text().size())
            m_field->setCursorPosition(m_field->text().size());
    });
}

SegmentedNumberField::~SegmentedNumberField() = default;

QLineEdit* SegmentedNumberField::lineEdit() const
{
    return m_field;
}

void SegmentedNumberField::setText(const QString& text)
{
    if (m_field->text() != text)
        m_field->setText(text);
    if (m_text == text)
        return;
    m_text = text;
    m_cells->update();
    Q_EMIT textChanged(m_text);
    keepFocus();
}

void SegmentedNumberField::onEdited(const QString& raw)
{
    const QString digits = filterDigits(m_entryRule ? m_entryRule(raw) : raw, m_length);
    if (digits != raw)
        m_field->setText(digits);
    if (digits != m_text) {
        m_text = digits;
        m_cells->update();
        Q_EMIT textChanged(m_text);
    }
    if (digits.size() == m_length)
        Q_EMIT submitted();
}

QString SegmentedNumberField::filterDigits(const QString& raw, int maxLength)
{
    QString out;
    for (QChar c : raw) {
        if (out.size() >= maxLength)
            break;
        if (c >= u'0' && c <= u'9')
            out.append(c);
    }
    return out;
}

int SegmentedNumberField::gapAfter(int index, const QList<int>& groupSizes)
{
    int sum = 0;
    for (int g = 0; g + 1 < groupSizes.size(); ++g) {
        sum += groupSizes[g];
        if (index + 1 == sum)
            return 14;
    }
    return 6;
}

int SegmentedNumberField::rowWidth(int length, const QList<int>& groupSizes)
{
    int width = length * boxWidth(length);
    for (int i = 0; i + 1 < length; ++i)
        width += gapAfter(i, groupSizes);
    return width;
}

QRectF SegmentedNumberField::cellRect(int index) const
{
    qreal x = (width() - rowWidth(m_length, m_groupSizes)) / 2.0;
    for (int i = 0; i < index; ++i)
        x += boxWidth(m_length) + gapAfter(i, m_groupSizes);
    return QRectF(x, (height() - boxHeight) / 2.0, boxWidth(m_length), boxHeight);
}

int SegmentedNumberField::caretIndex() const
{
    return m_text.size() < m_length ? int(m_text.size()) : -1;
}

void SegmentedNumberField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_field->setGeometry(rect());
    m_cells->setGeometry(rect());
}

void SegmentedNumberField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    grabFocus();
}

bool SegmentedNumberField::hasFocusInWindow() const
{
    return window()->focusWidget() == m_field;
}

void SegmentedNumberField::keepFocus()
{
    if (isVisible() && !hasFocusInWindow())
        grabFocus();
}

void SegmentedNumberField::grabFocus()
{
    // Once right after the current work, and again a moment later in case the window handed the
    // focus elsewhere while it settled.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                m_field->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
    m_refocus = m_clock.singleShot(80ms, this, [this] {
        if (isVisible() && !hasFocusInWindow())
            m_field->setFocus(Qt::OtherFocusReason);
    });
}
