#include "dashboard/DictionaryList.h"

#include "dashboard/DictionaryRow.h"
#include "dashboard/RowInsertAnimation.h"
#include "foundation/Theme.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <utility>

DictionaryList::DictionaryList(QWidget* parent) : QWidget(parent), m_insert(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("wordList"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_insert->setStartValue(0);
    connect(m_insert, &QVariantAnimation::valueChanged, this, [this] { updateComingRows(); });
    connect(m_insert, &QAbstractAnimation::finished, this, [this] {
        updateComingRows();
        m_coming.clear();
    });
}

int DictionaryList::rowPitch()
{
    return DictionaryRow::height() + 1;
}

int DictionaryList::contentHeight() const
{
    return m_words.isEmpty() ? 0 : rowCount() * rowPitch() - 1;
}

QSize DictionaryList::sizeHint() const
{
    return {0, contentHeight()};
}

QSize DictionaryList::minimumSizeHint() const
{
    return sizeHint();
}

QRect DictionaryList::rowRect(int row) const
{
    return {0, row * rowPitch(), width(), DictionaryRow::height()};
}

QRect DictionaryList::deleteButtonRect(int row) const
{
    return DictionaryRow::deleteButtonRect(rowRect(row));
}

int DictionaryList::rowAt(const QPoint& position) const
{
    if (position.y() < 0 || position.x() < 0 || position.x() >= width())
        return -1;
    const int row = position.y() / rowPitch();
    if (row >= rowCount() || position.y() - row * rowPitch() >= DictionaryRow::height())
        return -1;
    return row;
}

QString DictionaryList::shownText(int row) const
{
    const QString& word = m_words.at(row);
    return DictionaryRow::shownText(word, DictionaryRow::wordRect(rowRect(row)).width());
}

qreal DictionaryList::insertProgress(int row) const
{
    const auto coming = m_coming.find(row);
    if (coming == m_coming.end())
        return 1;
    const int duration = int(RowInsertAnimation::duration.count());
    const qreal linear =
        qBound(0.0, qreal(m_insert->currentValue().toInt() - coming->second) / duration, 1.0);
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(linear);
}

void DictionaryList::setWords(const QStringList& words, bool animate)
{
    const QStringList before = std::exchange(m_words, words);
    // Rows of an earlier change are in place at once, as rows built anew would be.
    m_insert->stop();
    m_coming.clear();
    if (animate && words.size() > before.size()) {
        int last = 0;
        for (int i = 0; i < rowCount(); ++i) {
            if (i < before.size() && before.at(i) == words.at(i))
                continue;
            last = int(RowInsertAnimation::delay(i).count());
            m_coming.emplace(i, last);
        }
        if (!m_coming.empty()) {
            const int total = last + int(RowInsertAnimation::duration.count());
            m_insert->setEndValue(total);
            m_insert->setDuration(total);
            m_insert->start();
        }
    }
    if (m_hovered >= rowCount())
        m_hovered = -1;
    m_pressed = -1;
    updateGeometry();
    update();
}

void DictionaryList::paintEvent(QPaintEvent* event)
{
    if (m_words.isEmpty())
        return;
    QPainter p(this);
    const QRect exposed = event->rect();
    const int first = std::max(0, exposed.top() / rowPitch());
    const int last = std::min(rowCount() - 1, exposed.bottom() / rowPitch());
    const int wordWidth = DictionaryRow::wordRect(rowRect(0)).width();
    for (int row = first; row <= last; ++row) {
        const QRect rect = rowRect(row);
        if (row + 1 < rowCount())
            p.fillRect(QRect(0, rect.bottom() + 1, width(), 1), Theme::border());
        const qreal progress = insertProgress(row);
        if (progress <= 0)
            continue;
        const QString& word = m_words.at(row);
        p.save();
        // A row rises inside its own bounds, as its content would inside its padding.
        p.setClipRect(rect);
        p.setOpacity(progress);
        p.translate(0, qRound(RowInsertAnimation::rise * (1 - progress)));
        DictionaryRow::paint(p, rect, word, DictionaryRow::shownText(word, wordWidth), row == m_hovered);
        p.restore();
    }
}

void DictionaryList::updateRow(int row)
{
    if (row >= 0 && row < rowCount())
        update(rowRect(row).adjusted(0, 0, 0, RowInsertAnimation::rise));
}

void DictionaryList::updateComingRows()
{
    if (m_coming.empty())
        return;
    const QRect first = rowRect(m_coming.begin()->first);
    const QRect last = rowRect(m_coming.rbegin()->first);
    update(first.united(last).adjusted(0, 0, 0, RowInsertAnimation::rise));
}

void DictionaryList::setHovered(int row)
{
    if (row == m_hovered)
        return;
    updateRow(std::exchange(m_hovered, row));
    updateRow(row);
}

void DictionaryList::updateCursor(const QPoint& position)
{
    const int row = rowAt(position);
    if (row >= 0 && deleteButtonRect(row).contains(position))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void DictionaryList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    setHovered(rowAt(position));
    updateCursor(position);
    QWidget::mouseMoveEvent(event);
}

void DictionaryList::mousePressEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const int row = rowAt(position);
    m_pressed =
        event->button() == Qt::LeftButton && row >= 0 && deleteButtonRect(row).contains(position) ? row : -1;
    QWidget::mousePressEvent(event);
}

void DictionaryList::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const int pressed = std::exchange(m_pressed, -1);
    if (event->button() == Qt::LeftButton && pressed >= 0 && rowAt(position) == pressed &&
        deleteButtonRect(pressed).contains(position))
        Q_EMIT deleteRequested(m_words.at(pressed));
    QWidget::mouseReleaseEvent(event);
}

void DictionaryList::leaveEvent(QEvent* event)
{
    setHovered(-1);
    unsetCursor();
    QWidget::leaveEvent(event);
}
