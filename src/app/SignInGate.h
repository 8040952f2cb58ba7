#pragma once

// What the dictation flow asks before a recording starts: whether somebody is signed in. The flow
// knows nothing else of the account.
class SignInGate {
public:
    virtual ~SignInGate() = default;

    // True when a recording may start. Otherwise asks the user to sign in and returns false.
    virtual bool admitsRecording() = 0;
};
