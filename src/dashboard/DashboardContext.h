#pragma once

#include <QString>
#include <functional>

class AccessibilityTrust;
class AuthStore;
class Clipboard;
class Clock;
class HotkeyManager;
class KeyEventMonitor;
class KovaAPI;
class Settings;
class ShortcutClashes;
class SystemSettingsOpener;
class TranscriptionHistory;
class UrlOpener;

// What the main window and its pages work with: the application's preferences, shortcut manager
// and account, the platform parts they use, and the actions that reach other windows. The
// application fills it once; tests fill it with fakes. Every page gets the same context.
struct DashboardContext {
    Settings& settings;
    // Paused by the shortcut recorder while it captures keys.
    HotkeyManager& hotkeyManager;
    // What a shortcut takes from the input method or another program; the defaults that take nothing.
    ShortcutClashes& shortcutClashes;
    // The program's one key source: the recorder captures from it (it sees our windows too).
    KeyEventMonitor& keyEventMonitor;
    AuthStore& authStore;
    // The service: the usage list and the problem report call it.
    KovaAPI& api;
    AccessibilityTrust& accessibilityTrust;
    SystemSettingsOpener& systemSettingsOpener;
    // Opens http and https addresses only.
    UrlOpener& urlOpener;
    Clock& clock;
    Clipboard& clipboard;
    TranscriptionHistory& history;

    // Asks the service for the account record; returns at once, failures change nothing.
    std::function<void()> refreshAccount;
    // Opens a page of the web site, signed in when possible ("/account/").
    std::function<void(const QString& path)> openWebPage;
    std::function<void()> showWizard;
    // Signs out, closes the main window and shows the login window, in that order.
    std::function<void()> logOutToLogin;
};
