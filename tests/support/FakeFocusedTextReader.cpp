#include "FakeFocusedTextReader.h"

TextElementRef FakeFocusedTextReader::focusedTextElement()
{
    ++focusQueries;
    if (focused && focused->gone)
        return nullptr;
    return focused;
}

std::optional<QString> FakeFocusedTextReader::readValue(const TextElement& element)
{
    const auto& fake = static_cast<const FakeTextElement&>(element);
    if (fake.gone)
        return std::nullopt;
    return fake.value;
}

std::optional<qsizetype> FakeFocusedTextReader::caretOffset(const TextElement& element)
{
    const auto& fake = static_cast<const FakeTextElement&>(element);
    if (fake.gone)
        return std::nullopt;
    if (fake.caret)
        return fake.caret;
    if (fake.caretAtEnd)
        return fake.value.size();
    return std::nullopt;
}
