/*
 * Plays a one-off entrance animation on a list row. A sequential group first pauses for a time
 * that grows with the row's position, then fades a value from 0 to 1. That value drives the row's
 * opacity effect and, when the layout has room, shifts the row's top and bottom margins together,
 * so the content rises while the row's height stays the same. The group belongs to the row and
 * deletes itself when stopped; when it finishes, it restores the margins and removes the effect.
 */
#include "dashboard/RowInsertAnimation.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPauseAnimation>
#include <QPointer>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <QWidget>

std::chrono::milliseconds RowInsertAnimation::delay(int position)
{
    // For example, position 4 waits 100 ms. A negative position waits 0 ms, and any position past
    // 30 waits 750 ms.
    return delayPerPosition * qBound(0, position, maxDelayedPositions);
}

QAbstractAnimation* RowInsertAnimation::start(QWidget* row, int position)
{
    auto* effect = new QGraphicsOpacityEffect(row);
    effect->setOpacity(0);
    row->setGraphicsEffect(effect);

    QLayout* layout = row->layout();
    const QMargins base = layout ? layout->contentsMargins() : QMargins();
    // Taking 6 px from a smaller bottom margin would make it negative, so such a row only fades.
    const bool moves = layout && base.bottom() >= rise;

    auto* group = new QSequentialAnimationGroup(row);
    group->addPause(int(delay(position).count()));
    auto* fade = new QVariantAnimation(group);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(int(duration.count()));
    fade->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(fade);

    QPointer<QGraphicsOpacityEffect> guardedEffect(effect);
    auto apply = [guardedEffect, layout, base, moves](qreal progress) {
        if (guardedEffect)
            guardedEffect->setOpacity(progress);
        if (moves) {
            const int offset = qRound(rise * (1 - progress));
            layout->setContentsMargins(base.left(), base.top() + offset, base.right(),
                                       base.bottom() - offset);
        }
    };
    apply(0);
    QObject::connect(fade, &QVariantAnimation::valueChanged, row,
                     [apply](const QVariant& value) { apply(value.toReal()); });
    QObject::connect(group, &QAbstractAnimation::finished, row, [row, apply] {
        apply(1);
        // No effect is left behind: an opacity effect makes every later repaint an off-screen one.
        row->setGraphicsEffect(nullptr);
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
    return group;
}
