/*
 * Builds a vertical layout holding a title over a smaller detail label. The labels are children of
 * `owner`, but the layout has no parent, so the caller must add it to a layout or widget itself.
 */
#include "dashboard/SettingsRowTexts.h"

#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QVBoxLayout>

QVBoxLayout* SettingsRowTexts::make(const QString& title, const QString& detail, QWidget* owner,
                                    bool wrapDetail)
{
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        new PlainTextLabel(title, UiStyle::systemFont(12, QFont::Medium), Theme::textPrimary(), owner));
    auto* second = new PlainTextLabel(detail, UiStyle::systemFont(11), Theme::textSecondary(), owner);
    second->setWordWrap(wrapDetail);
    texts->addWidget(second);
    return texts;
}
