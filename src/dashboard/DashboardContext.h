#pragma once

class AccessibilityTrust;
class AuthStore;
class Clipboard;
class Clock;
class HotkeyManager;
class KeyEventMonitor;
class KovaAPI;
class Settings;
class SettingsSync;
class ShortcutClashes;
class SystemSettingsOpener;
class TranscriptionHistory;
class UrlOpener;
class WebHandoff;

// What the main window and its pages work with: the application's preferences, shortcut manager
// and account, the service and the platform parts they use. The application fills it once; tests
// fill it with fakes. Every page gets the same context. What reaches other windows (the setup
// wizard, the sign-out) a page asks for with a signal of its own, which MainView passes on.
struct DashboardContext {
    Settings& settings;
    // The account's copy of the preferences: the page tells when the account refused them.
    SettingsSync& settingsSync;
    // Paused by the shortcut recorder while it captures keys.
    HotkeyManager& hotkeyManager;
    // What a shortcut takes from the input method or another program; the defaults that take nothing.
    ShortcutClashes& shortcutClashes;
    // The program's one key source: the recorder captures from it (it sees our windows too).
    KeyEventMonitor& keyEventMonitor;
    AuthStore& authStore;
    // The service: the usage list and the problem report call it, the window refreshes the account.
    KovaAPI& api;
    AccessibilityTrust& accessibilityTrust;
    SystemSettingsOpener& systemSettingsOpener;
    // Opens http and https addresses only.
    UrlOpener& urlOpener;
    // Opens a page of the web site, signed in when possible ("/account/").
    WebHandoff& webHandoff;
    Clock& clock;
    Clipboard& clipboard;
    TranscriptionHistory& history;
};
