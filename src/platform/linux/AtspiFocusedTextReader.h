#pragma once

#include "platform/FocusedTextReader.h"

// FocusedTextReader over AT-SPI (libatspi). The focused element is found by searching the
// active window of every other application, since focus events do not arrive for applications
// that started before us.
class AtspiFocusedTextReader final : public FocusedTextReader {
public:
    AtspiFocusedTextReader();
    ~AtspiFocusedTextReader() override;

    TextElementRef focusedTextElement() override;
    std::optional<QString> readValue(const TextElement& element) override;
    std::optional<qsizetype> caretOffset(const TextElement& element) override;

    // False when the accessibility bus could not be reached; every read then finds nothing.
    bool isAvailable() const { return m_available; }

private:
    bool m_available = false;
};
