#pragma once

#include <QString>
#include <optional>

// Opens a page of the desktop's own settings. Where the desktop has no such page, nothing opens,
// and canOpen() says so beforehand: a view then shows in words what to do instead of a button.
class SystemSettingsOpener {
public:
    enum class Pane { accessibility, microphone, soundInput, keyboard };

    virtual ~SystemSettingsOpener() = default;
    virtual void open(Pane pane) = 0;
    // Whether open() finds something to open for the page here.
    virtual bool canOpen(Pane pane) const = 0;

    // The program's settings links ("x-apple.systempreferences:..."), as the views name them.
    static QString link(Pane pane);
    static std::optional<Pane> paneForLink(const QString& link);
    // Opens the page a link names; an unknown link opens nothing.
    void openLink(const QString& link);
    // Whether openLink() would open something; false for an unknown link.
    bool canOpenLink(const QString& link) const;
};
