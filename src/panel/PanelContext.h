#pragma once

#include <functional>

class AppState;
class AudioRecorder;
class Settings;
class TextInserter;

// The state object's collaborators that the panel's views use besides its published fields: the
// preferences, the recorder whose levels they draw, the inserter that Apply pastes with, and the
// state object's cancelRecording() for the card's Cancel button.
struct PanelContext {
    Settings& settings;
    AudioRecorder& audioRecorder;
    TextInserter& textInserter;
    std::function<void()> cancelRecording;
};

// How the panel manager finds the context of a state object (installed once by the application).
using PanelContextProvider = std::function<PanelContext(AppState&)>;
