/*
 * Maps each settings page to one fixed link string and back by a linear search of the four-entry
 * table, so link() and paneForLink() are inverses for every Pane listed; openLink and canOpenLink
 * translate a link first and hand the page to the virtual open and canOpen.
 */
#include "platform/SystemSettingsOpener.h"

#include <array>
#include <utility>

namespace {
using Pane = SystemSettingsOpener::Pane;
constexpr std::array<std::pair<Pane, const char*>, 4> kLinks{{
    {Pane::accessibility, "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
    {Pane::microphone, "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
    {Pane::soundInput, "x-apple.systempreferences:com.apple.preference.sound?input"},
    {Pane::keyboard, "x-apple.systempreferences:com.apple.Keyboard-Settings.extension"},
}};
} // namespace

QString SystemSettingsOpener::link(Pane pane)
{
    for (const auto& [p, text] : kLinks) {
        if (p == pane)
            return QString::fromLatin1(text);
    }
    // A Pane missing from kLinks gives an empty string.
    return {};
}

std::optional<SystemSettingsOpener::Pane> SystemSettingsOpener::paneForLink(const QString& link)
{
    for (const auto& [pane, text] : kLinks) {
        if (link == QLatin1String(text))
            return pane;
    }
    return std::nullopt;
}

void SystemSettingsOpener::openLink(const QString& link)
{
    if (const auto pane = paneForLink(link))
        open(*pane);
}

bool SystemSettingsOpener::canOpenLink(const QString& link) const
{
    const auto pane = paneForLink(link);
    // An unknown link is false without asking canOpen.
    return pane && canOpen(*pane);
}
