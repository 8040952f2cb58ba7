#pragma once

#include <functional>

class AudioRecorder;
class Settings;
class TextInserter;

// What the panel's views use besides the state's published fields: the preferences, the recorder
// whose levels they draw, the inserter that Apply pastes with, and the card's Cancel.
struct PanelContext {
    Settings& settings;
    AudioRecorder& audioRecorder;
    TextInserter& textInserter;
    std::function<void()> cancelRecording;
};
