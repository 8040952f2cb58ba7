#include "FakeInputMethodKeys.h"

#include "platform/KeyEvent.h"

// Returns the fcitx5 key table a test assigns to FakeInputMethodKeys::keys: the input method's
// name and key, modifier-flag and purpose triples, three that switch input methods, one for its
// clipboard and two for other purposes.
InputMethodKeys::Keys FakeInputMethodKeys::fcitx5Defaults()
{
    return Keys{QStringLiteral("fcitx5"),
                {
                    {KeyModel::keySpace, KeyModel::controlFlag, Purpose::switchInputMethod},
                    {KeyModel::keyShift, 0, Purpose::switchInputMethod},
                    {KeyModel::keySpace, KeyModel::commandFlag, Purpose::switchInputMethod},
                    {KeyModel::keySemicolon, KeyModel::controlFlag, Purpose::clipboard},
                    {KeyModel::keySemicolon, KeyModel::commandFlag, Purpose::other},
                    {47, KeyModel::controlFlag, Purpose::other}, // Control + .
                }};
}
