/*
 * Gives each insertion failure kind its user-facing message, passed through loc.
 */
#include "foundation/TextInsertionError.h"

#include "foundation/L10n.h"

QString TextInsertionError::description() const
{
    switch (m_kind) {
    case Kind::noAccessibilityPermission:
        return loc(
            QStringLiteral("Accessibility permission required. Please enable in System Settings → Privacy & "
                           "Security → Accessibility"));
    case Kind::busy:
        return loc(QStringLiteral("另一次插入正在进行中，请稍后再试"));
    // The message says the text is on the clipboard because insert leaves it there before throwing
    // notInserted.
    case Kind::notInserted:
        return loc(QStringLiteral("The text could not be inserted at the cursor. It is on the clipboard: "
                                  "paste it with Ctrl+V."));
    }
    // An out-of-range kind gets an empty description.
    return {};
}
